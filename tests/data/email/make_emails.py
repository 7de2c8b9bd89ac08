#!/usr/bin/env python3
"""Writes messages built with Python's email package into a directory, each as NAME.eml beside
NAME.facts, which lists what a reader must find:
  TO / CC <address> <hex of the display name>
  FROM <address> <hex of the display name>
  SUBJECT <hex>
  PLAIN <hex of the text, line ends as LF> / HTML <hex, LF>
  ATT <hex of the file name> <content type> <hex of the bytes>"""
import os
import sys
from email import policy
from email.headerregistry import Address
from email.message import EmailMessage

PNG = bytes(range(256)) * 3 + b"\x00\x00\xff"


def facts_of(msg, name, plain, html, atts):
    lines = []
    for field in ("to", "cc"):
        for a in (msg[field].addresses if msg[field] else ()):
            lines.append("%s %s %s" % (field.upper(), a.addr_spec, a.display_name.encode().hex()))
    f = msg["from"].addresses[0]
    lines.append("FROM %s %s" % (f.addr_spec, f.display_name.encode().hex()))
    lines.append("SUBJECT %s" % str(msg["subject"]).encode().hex())
    if plain is not None:
        lines.append("PLAIN " + plain.encode().hex())
    if html is not None:
        lines.append("HTML " + html.encode().hex())
    for fn, ct, data in atts:
        lines.append("ATT %s %s %s" % (fn.encode().hex(), ct, data.hex()))
    return "\n".join(lines) + "\n"


def build(name, subject, plain, html, atts, related, cte_policy):
    msg = EmailMessage(policy=cte_policy)
    msg["Subject"] = subject
    msg["From"] = Address("Zoë Sender", addr_spec="zoe@example.org")
    msg["To"] = [Address("Ann Ärger", addr_spec="ann@example.com"), Address("", addr_spec="bob@example.com")]
    msg["Cc"] = Address("Carl", addr_spec="carl@example.net")
    if plain is not None:
        msg.set_content(plain)
    if html is not None:
        if plain is None:
            msg.set_content(html, subtype="html")
        else:
            msg.add_alternative(html, subtype="html")
    if related:
        html_part = msg.get_payload()[-1] if msg.is_multipart() else msg
        html_part.add_related(PNG, "image", "png", cid="<logo@example>")
    for fn, ct, data in atts:
        main, sub = ct.split("/")
        msg.add_attachment(data, maintype=main, subtype=sub, filename=fn)
    return msg


def main():
    out = sys.argv[1]
    cases = [
        ("plain", "Hello", "Just text.\nSecond line.\n", None, [], False, policy.SMTP),
        ("latin", "Grüße aus Köln", "Grüße, café\n", None, [], False, policy.SMTP),
        ("alt", "Alternatives ✓", "plain part\n", "<p>html part ✓</p>\n", [], False, policy.SMTP),
        ("full", "Everything", "see attachments\n", "<p>logo <img src=\"cid:logo@example\"></p>\n",
         [("report.pdf", "application/pdf", b"%PDF-1.4\n" + bytes(range(256))),
          ("naïve résumé.txt", "application/octet-stream", b"plain bytes\r\n\x00\x01")],
         True, policy.SMTP),
        ("lf8bit", "8bit body", "Ünïcödé body\n", None,
         [("data.bin", "application/octet-stream", PNG)], False,
         policy.default.clone(cte_type="8bit")),
    ]
    for name, subject, plain, html, atts, related, pol in cases:
        msg = build(name, subject, plain, html, atts, related, pol)
        with open(os.path.join(out, name + ".eml"), "wb") as f:
            f.write(msg.as_bytes(policy=pol))
        with open(os.path.join(out, name + ".facts"), "w") as f:
            f.write(facts_of(msg, name, plain, html, atts))


if __name__ == "__main__":
    main()
