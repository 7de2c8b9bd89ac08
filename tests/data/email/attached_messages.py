#!/usr/bin/python3
"""Writes e-mails that carry whole messages (message/rfc822 parts) into the directory given, each
as NAME.eml, and beside each NAME.facts with what a reader should find in it, one fact a line:

  M <subject hex> <filename hex>    each attached message, in order, as counted at the top: the
                                    message/rfc822 children of a multipart/mixed or multipart/report
                                    node (not searched deeper), those below any other node
  N <count>                         after each M line: the attached messages of that message
  L <media type> <payload hex>      each leaf part in tree order, descending into attached
                                    messages; text payloads with CR removed and trailing line
                                    breaks dropped

Hex is of the UTF-8 text (or the decoded bytes), "-" for empty.
"""
import os
import sys
from email import policy
from email.message import EmailMessage
from email.parser import BytesParser


def hexof(b):
    return b.hex() if b else "-"


def simple(subject, body, sender="alice@example.com"):
    m = EmailMessage()
    m["From"] = sender
    m["To"] = "bob@example.com"
    m["Subject"] = subject
    m.set_content(body)
    return m


def attach_message(outer, inner, filename=None):
    part = EmailMessage()
    kwargs = {"disposition": "attachment"}
    if filename:
        kwargs["filename"] = filename
    part.set_content(inner, **kwargs)
    outer.attach(part)


def forward():
    m = simple("Fwd: Quarterly figures", "See the message below.\n")
    m.make_mixed()
    inner = simple("Quarterly figures", "The figures are attached.\n", "carol@example.com")
    inner.add_attachment(bytes(range(256)) * 3, maintype="application",
                         subtype="octet-stream", filename="figures.bin")
    attach_message(m, inner, "figures.eml")
    return m


def bounce():
    m = EmailMessage()
    m["From"] = "MAILER-DAEMON@example.com"
    m["To"] = "alice@example.com"
    m["Subject"] = "Undelivered Mail Returned to Sender"
    m.set_content("The mail could not be delivered.\n")
    m.make_mixed()
    m.replace_header("Content-Type", m["Content-Type"].replace("multipart/mixed",
                                                                 "multipart/report"))
    m.set_param("report-type", "delivery-status")
    status = EmailMessage()
    status.set_content("Final-Recipient: rfc822; bob@example.com\nAction: failed\n",
                       subtype="plain")
    m.attach(status)
    attach_message(m, simple("Gr\u00fc\u00dfe aus K\u00f6ln", "Hallo!\n"), "returned.eml")
    return m


def digest():
    m = EmailMessage()
    m["From"] = "list@example.com"
    m["To"] = "bob@example.com"
    m["Subject"] = "Digest, Vol 1"
    m.make_mixed()
    m.replace_header("Content-Type", m["Content-Type"].replace("multipart/mixed",
                                                                 "multipart/digest"))
    for i in range(3):
        inner = simple("Issue %d" % i, "Text of issue %d.\n" % i)
        if i == 1:
            inner.add_alternative("<p>Issue 1 in HTML</p>\n", subtype="html")
        attach_message(m, inner, "issue%d.eml" % i)
    return m


def nested():
    m = simple("Fwd: Fwd: lunch", "Forwarding once more.\n")
    m.make_mixed()
    middle = simple("Fwd: lunch", "Forwarding.\n")
    middle.make_mixed()
    attach_message(middle, simple("lunch", "Noon?\n"), "lunch.eml")
    attach_message(m, middle)
    return m


def attached(msg):
    t = msg.get_content_type()
    if t == "message/rfc822":
        return [msg]
    if t in ("multipart/mixed", "multipart/report"):
        return [p for p in msg.get_payload() if p.get_content_type() == "message/rfc822"]
    if msg.is_multipart():
        return [m for p in msg.get_payload() for m in attached(p)]
    return []


def leaves(msg):
    t = msg.get_content_type()
    if t == "message/rfc822":
        return leaves(msg.get_payload()[0])
    if t.startswith("multipart/"):
        return [leaf for p in msg.get_payload() for leaf in leaves(p)]
    return [msg]


def payload(part):
    data = part.get_payload(decode=True) or b""
    if part.get_content_maintype() == "text":
        data = data.replace(b"\r", b"").rstrip(b"\n")
    return data


def main(outdir):
    for name, build in (("forward", forward), ("bounce", bounce), ("digest", digest),
                        ("nested", nested)):
        raw = build().as_bytes(policy=policy.SMTP)
        with open(os.path.join(outdir, name + ".eml"), "wb") as f:
            f.write(raw)
        msg = BytesParser(policy=policy.default).parsebytes(raw)
        lines = []
        for part in attached(msg):
            inner = part.get_payload()[0]
            subject = str(inner["Subject"] or "").encode("utf-8")
            filename = (part.get_filename() or "").encode("utf-8")
            lines.append("M %s %s" % (hexof(subject), hexof(filename)))
            lines.append("N %d" % len(attached(inner)))
        for leaf in leaves(msg):
            lines.append("L %s %s" % (leaf.get_content_type(), hexof(payload(leaf))))
        with open(os.path.join(outdir, name + ".facts"), "w") as f:
            f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main(sys.argv[1])
