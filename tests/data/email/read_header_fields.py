#!/usr/bin/env python3
"""Prints what Python's email package reads from the header of a message file, one fact per line:
  DEFECT <where> <defect class>            (the message's and each named field's defects)
  H <name> <hex of the decoded value>      (unstructured fields)
  A <name> <index> <hex of the display name or -> <address>   (address fields)
  C <name> <charsets of its encoded words, comma-separated, or ->
for each field named after the file: "subject" or "x-note" as text, "from", "to", "cc",
"reply-to" as addresses. Fields the message lacks print nothing."""
import email
import sys
from email import policy
from email.header import decode_header

ADDRESS_FIELDS = ("from", "to", "cc", "reply-to", "bcc")


def hx(s):
    return s.encode("utf-8").hex() if s else "-"


def main():
    with open(sys.argv[1], "rb") as f:
        data = f.read()
    msg = email.message_from_bytes(data, policy=policy.default)
    raw = email.message_from_bytes(data, policy=policy.compat32)
    for d in msg.defects:
        print("DEFECT message", type(d).__name__)
    for name in sys.argv[2:]:
        value = msg[name]
        if value is None:
            continue
        for d in value.defects:
            print("DEFECT", name, type(d).__name__)
        if name in ADDRESS_FIELDS:
            for i, a in enumerate(value.addresses):
                print("A", name, i, hx(a.display_name), a.addr_spec)
        else:
            print("H", name, hx(str(value)))
        charsets = sorted({(cs or "").lower() for _, cs in decode_header(raw[name]) if cs})
        print("C", name, ",".join(charsets) if charsets else "-")


if __name__ == "__main__":
    main()
