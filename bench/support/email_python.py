# Times Python's email package on the e-mail benchmark's inputs: for one message file, loading
# (parse with policy.default, every leaf payload decoded), rendering (as_bytes with CRLF) and a
# copy (render, then parse again); for a bundle file of messages separated by NUL bytes, loading
# each message and reading its plain body and attachments. Prints median seconds.
import statistics
import sys
import time
from email import policy
from email.parser import BytesParser


def load(data):
    msg = BytesParser(policy=policy.default).parsebytes(data)
    for part in msg.walk():
        if not part.is_multipart():
            part.get_payload(decode=True)
    return msg


def main():
    mode, path, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
    data = open(path, "rb").read()
    if mode == "message":
        loads, renders, clones = [], [], []
        for _ in range(runs):
            t0 = time.perf_counter()
            msg = load(data)
            t1 = time.perf_counter()
            out = msg.as_bytes(policy=policy.SMTP)
            t2 = time.perf_counter()
            load(msg.as_bytes(policy=policy.SMTP))
            t3 = time.perf_counter()
            loads.append(t1 - t0)
            renders.append(t2 - t1)
            clones.append(t3 - t2)
        print(statistics.median(loads), statistics.median(renders), statistics.median(clones))
    else:
        messages = data.split(b"\0")
        times = []
        for _ in range(runs):
            t0 = time.perf_counter()
            for m in messages:
                msg = BytesParser(policy=policy.default).parsebytes(m)
                body = msg.get_body(("plain",))
                if body is not None:
                    body.get_content()
                for a in msg.iter_attachments():
                    a.get_filename()
            times.append(time.perf_counter() - t0)
        print(statistics.median(times))


if __name__ == "__main__":
    main()
