#!/usr/bin/env bash
# Runs example_emailmodel and has Python's email package read the message it wrote: no defects, the
# subject and sender decoded, the plain and HTML bodies, the related image and the attachment
# byte for byte, and no Bcc recipient in the text.
source "$(dirname "$0")/common.sh"
require python3 python3
"$example" "$input" "$work" >/dev/null
python3 - "$work/email.eml" <<'PY'
import sys
from email import policy
from email.parser import BytesParser
with open(sys.argv[1], "rb") as f:
    raw = f.read()
msg = BytesParser(policy=policy.default).parsebytes(raw)
defects = [d for p in msg.walk() for d in p.defects]
assert not defects, defects
assert b"archive@example.org" not in raw
assert msg["subject"] == "Räkning för december", msg["subject"]
assert msg["from"].addresses[0].display_name == "Anna Svensson"
assert [a.addr_spec for a in msg["to"].addresses] == ["bob@example.net"]
types = [p.get_content_type() for p in msg.walk()]
assert types == ["multipart/mixed", "multipart/related", "multipart/alternative", "text/plain",
                 "text/html", "image/png", "application/pdf"], types
plain = msg.get_body(("plain",)).get_content()
assert plain.rstrip("\r\n") == "Hej Bob, här är räkningen.", plain
assert "räkningen" in msg.get_body(("html",)).get_content()
png = [p for p in msg.walk() if p.get_content_type() == "image/png"][0]
assert png["Content-ID"] == "<logo>"
assert png.get_content() == b"\x89PNG\r\n\x1a\n" + bytes(range(64))
att = list(msg.iter_attachments())
assert [a.get_filename() for a in att] == ["invoice.pdf"], att
assert att[0].get_content() == b"%PDF-1.4\n\x01\x02\x03\n%%EOF\n"
print("Python's email reads the e-mail back: no defects,", len(types), "parts, subject", msg["subject"])
PY
