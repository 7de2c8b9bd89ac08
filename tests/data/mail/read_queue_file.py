"""Reads a queue file with Python's email package and prints what a queue service would see, one
item a line: each header field as "field NAME: VALUE" (in order, encoded words decoded),
"defects N" for the message and its parts, the plain body as "body TEXT", and each attachment as
"attachment NAME SIZE".

    python3 read_queue_file.py FILE
"""
import email
import email.policy
import sys


def main():
    with open(sys.argv[1], "rb") as f:
        message = email.message_from_binary_file(f, policy=email.policy.default)
    for name, value in message.items():
        print("field %s: %s" % (name, str(value)))
    defects = sum(len(part.defects) for part in message.walk())
    print("defects %d" % defects)
    body = message.get_body(preferencelist=("plain",))
    if body is not None:
        print("body %s" % body.get_content().strip())
    for part in message.iter_attachments():
        print("attachment %s %d" % (part.get_filename(), len(part.get_content())))


if __name__ == "__main__":
    main()
