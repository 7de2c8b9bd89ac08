#!/usr/bin/env python3
"""Prints what Python's email package reads from a message file, one fact per line:
  DEFECT <part index> <defect class>      (for every defect of any part)
  H <name> <hex of the decoded value>     (subject, from, to, cc, for the top)
  P <index> <content type> <charset or -> <filename hex or -> <hex of the decoded payload>
for every leaf part in walk() order. Text bodies are given as UTF-8 (get_content()); attachments,
text ones included, and all other payloads as their decoded bytes."""
import email
import sys
from email import policy


def hx(s):
    if isinstance(s, str):
        s = s.encode("utf-8")
    return s.hex()


def main():
    with open(sys.argv[1], "rb") as f:
        msg = email.message_from_binary_file(f, policy=policy.default)
    for i, part in enumerate(msg.walk()):
        for d in part.defects:
            print("DEFECT", i, type(d).__name__)
    for name in ("subject", "from", "to", "cc"):
        v = msg[name]
        if v is not None:
            print("H", name, hx(str(v)))
    leaf = 0
    for part in msg.walk():
        if part.is_multipart():
            continue
        ctype = part.get_content_type()
        cs = part.get_content_charset() or "-"
        fn = part.get_filename()
        if ctype.startswith("text/") and part.get_content_disposition() != "attachment":
            payload = part.get_content()
        else:
            payload = part.get_payload(decode=True) or b""
        print("P", leaf, ctype, cs, hx(fn) if fn else "-", hx(payload))
        leaf += 1


if __name__ == "__main__":
    main()
