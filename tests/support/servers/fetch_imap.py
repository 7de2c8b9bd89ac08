"""Fetches every message of a user's INBOX over IMAPS on 127.0.0.1 with Python's imaplib, the
server's certificate checked against the CA given, and writes each as OUT_DIR/msg-N.eml exactly
as the server returned it (RFC822 text). Used by the end-to-end mail tests.

    python3 fetch_imap.py PORT USER PASSWORD CA_FILE OUT_DIR
"""
import imaplib
import os
import ssl
import sys


def main():
    port, user, password, ca_file, out_dir = sys.argv[1:6]
    context = ssl.create_default_context(cafile=ca_file)
    with imaplib.IMAP4_SSL("localhost", int(port), ssl_context=context) as imap:
        imap.login(user, password)
        imap.select("INBOX", readonly=True)
        status, data = imap.search(None, "ALL")
        if status != "OK":
            sys.exit("SEARCH failed: %r" % (data,))
        for number in data[0].split():
            status, parts = imap.fetch(number, "(BODY.PEEK[])")
            if status != "OK":
                sys.exit("FETCH failed: %r" % (parts,))
            body = parts[0][1]
            with open(os.path.join(out_dir, "msg-%s.eml" % number.decode()), "wb") as f:
                f.write(body)


if __name__ == "__main__":
    main()
