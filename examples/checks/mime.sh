#!/usr/bin/env bash
# Runs example_mime and has Python's email package read the message it wrote: no defects, the
# subject decoded, three parts with the bodies the example put in, and no header line smuggled in
# through a field value.
source "$(dirname "$0")/common.sh"
require python3 python3
"$example" "$input" "$work" >/dev/null
python3 - "$work/message.eml" <<'PY'
import sys
from email import policy
from email.parser import BytesParser
with open(sys.argv[1], "rb") as f:
    msg = BytesParser(policy=policy.default).parse(f)
defects = list(msg.defects) + [d for p in msg.walk() for d in p.defects]
assert not defects, defects
assert msg["subject"] == "Räkning för december", msg["subject"]
assert msg["bcc"] is None and "Bcc" not in msg.keys(), msg.keys()
parts = list(msg.iter_parts())
assert [p.get_content_type() for p in parts] == ["text/plain", "application/octet-stream", "text/plain"]
assert parts[0].get_content().rstrip("\r\n") == "Hej Bob, här är räkningen."
assert parts[1].get_content() == bytes(range(10))
assert parts[2].get_content().rstrip("\r\n") == "Betalas senast 31 januari."
print("Python's email reads the message back: no defects, three parts, subject", msg["subject"])
PY
