#!/usr/bin/env python3
"""RFC 2047 words through email.header.
  words.py decode FILE   each line of FILE is header text; prints the hex of its decoded UTF-8
  words.py encode FILE   each line is "charset hex-of-utf8-text"; prints the encoded header text"""
import sys
from email.header import Header, decode_header, make_header


def main():
    mode, path = sys.argv[1], sys.argv[2]
    with open(path, encoding="ascii") as f:
        lines = f.read().split("\n")
    for line in lines:
        if not line:
            continue
        if mode == "decode":
            print(str(make_header(decode_header(line))).encode("utf-8").hex())
        else:
            cs, text = line.split(" ")
            text = bytes.fromhex(text).decode("utf-8")
            try:
                h = Header(text, charset=cs, maxlinelen=60)
            except UnicodeEncodeError:  # text the charset cannot hold goes as utf-8
                h = Header(text, charset="utf-8", maxlinelen=60)
            # Python labels Big5 words with its codec's name, "big5_tw", which is no registered
            # charset name; the registered one is "Big5".
            print(h.encode().replace("\n", " ").replace("=?big5_tw?", "=?big5?"))


if __name__ == "__main__":
    main()
