#!/usr/bin/env bash
# Runs example_email and has Python's email package read the file it saved: no defects, the
# sender, recipients and subject decoded, the plain body and its HTML alternative, and the
# attached source file byte for byte.
source "$(dirname "$0")/common.sh"
require python3 python3
"$example" "$input" "$work" >/dev/null
python3 - "$work/email.eml" "$input" <<'PY'
import sys
from email import policy
from email.parser import BytesParser
with open(sys.argv[1], "rb") as f:
    msg = BytesParser(policy=policy.default).parse(f)
defects = list(msg.defects) + [d for p in msg.walk() for d in p.defects]
assert not defects, defects
assert msg["subject"] == "Räkning för december", msg["subject"]
assert msg["from"].addresses[0].display_name == "Anna Svensson"
assert [a.addr_spec for a in msg["to"].addresses] == ["bob@example.net", "carol@example.net"]
types = [p.get_content_type() for p in msg.walk()]
assert types[:4] == ["multipart/mixed", "multipart/alternative", "text/plain", "text/html"], types
assert len(types) == 5, types
plain = msg.get_body(("plain",))
assert plain.get_content_charset() == "iso-8859-1", plain.get_content_charset()
assert plain.get_content().replace("\r\n", "\n") == "Hej Bob,\nhär är räkningen för december.\n"
assert "<b>räkningen</b>" in msg.get_body(("html",)).get_content()
att = list(msg.iter_attachments())
assert [a.get_filename() for a in att] == ["email.cpp"], [a.get_filename() for a in att]
with open(sys.argv[2], "rb") as f:
    source = f.read()
# The source is sent as text (quoted-printable), whose line breaks are CRLF on the wire.
assert att[0].get_payload(decode=True).replace(b"\r\n", b"\n") == source
print("Python's email reads the saved e-mail: no defects,", len(types), "parts, subject",
      msg["subject"])
PY
