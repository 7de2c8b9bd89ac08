"""Python's smtplib beside our SMTP client: sends every .eml file of a directory (sorted by name)
on one session to 127.0.0.1:PORT, the files read before the clock starts, and prints the seconds
from connecting to QUIT's answer.

    python3 smtp_python.py PORT DIR FROM TO
"""
import os
import smtplib
import sys
import time


def main():
    port, directory, sender, rcpt = sys.argv[1:5]
    names = sorted(n for n in os.listdir(directory) if n.endswith(".eml"))
    messages = []
    for n in names:
        with open(os.path.join(directory, n), "rb") as f:
            messages.append(f.read())
    start = time.perf_counter()
    smtp = smtplib.SMTP("127.0.0.1", int(port))
    for m in messages:
        smtp.sendmail(sender, [rcpt], m)
    smtp.quit()
    print("%.6f" % (time.perf_counter() - start))


if __name__ == "__main__":
    main()
