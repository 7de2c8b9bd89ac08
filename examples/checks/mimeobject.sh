#!/usr/bin/env bash
# Runs example_mimeobject with a recipient certificate made here, has Python's email read the
# message it wrote (no defects, three parts, the attachment byte for byte) and openssl decrypt
# the encrypted copy back to that message.
source "$(dirname "$0")/common.sh"
require python3 python3
require openssl openssl
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/key.pem" -out "$work/cert.pem" \
    -days 2 -subj "/CN=Bob/emailAddress=bob@example.net" 2>/dev/null
"$example" "$input" "$work" "$work/cert.pem"
python3 - "$work/message.eml" "$input" <<'PY'
import sys
from email import policy
from email.parser import BytesParser
with open(sys.argv[1], "rb") as f:
    msg = BytesParser(policy=policy.default).parse(f)
defects = list(msg.defects) + [d for p in msg.walk() for d in p.defects]
assert not defects, defects
assert msg["subject"] == "Rapport för december", msg["subject"]
parts = list(msg.iter_parts())
assert [p.get_content_type() for p in parts] == ["text/plain", "application/octet-stream",
                                                 "text/html"], [p.get_content_type() for p in parts]
assert parts[0].get_content().rstrip("\r\n") == "Hej Bob, här är rapporten."
with open(sys.argv[2], "rb") as f:
    source = f.read()
attached = parts[1].get_payload(decode=True)
assert attached == source
assert parts[1].get_filename() == "mimeobject.cpp", parts[1].get_filename()
assert "här är" in parts[2].get_content()
print("Python's email reads the message: no defects, three parts, the attachment intact")
PY
openssl cms -decrypt -recip "$work/cert.pem" -inkey "$work/key.pem" -in "$work/encrypted.eml" \
    -out "$work/decrypted.eml"
cmp "$work/decrypted.eml" "$work/message.eml"
echo "openssl decrypts the encrypted copy to the message"
