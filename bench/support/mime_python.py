# Times Python's email package on one message file: parsing with policy.default and decoding
# every leaf payload (as our parser stores decoded bodies), and writing the parsed message back
# with CRLF line ends. Prints the median seconds of each over the given number of runs.
import statistics
import sys
import time
from email import policy
from email.parser import BytesParser

data = open(sys.argv[1], 'rb').read()
runs = int(sys.argv[2])
parse_times, render_times = [], []
for _ in range(runs):
    t0 = time.perf_counter()
    msg = BytesParser(policy=policy.default).parsebytes(data)
    for part in msg.walk():
        if not part.is_multipart():
            part.get_payload(decode=True)
    t1 = time.perf_counter()
    msg.as_bytes(policy=policy.SMTP)
    t2 = time.perf_counter()
    parse_times.append(t1 - t0)
    render_times.append(t2 - t1)
print(statistics.median(parse_times), statistics.median(render_times))
