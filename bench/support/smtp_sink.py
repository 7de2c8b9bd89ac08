"""An SMTP server on aiosmtpd for the SMTP benchmark: takes every message on 127.0.0.1:PORT and
throws it away, so that the clients measured beside each other meet the same server and no disk.
Prints one "session" line per EHLO (to check that a client keeps one session for many messages).
Runs until SIGTERM or SIGKILL (the benchmark stops its process group).

    python3 smtp_sink.py PORT
"""
import signal
import sys
import threading

from aiosmtpd.controller import Controller


class Sink:
    async def handle_EHLO(self, server, session, envelope, hostname, responses):
        session.host_name = hostname
        print("session", flush=True)
        return responses

    async def handle_DATA(self, server, session, envelope):
        return "250 OK"


def main():
    controller = Controller(Sink(), hostname="127.0.0.1", port=int(sys.argv[1]),
                            data_size_limit=64 * 1024 * 1024)
    done = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: done.set())
    controller.start()
    print("listening", flush=True)
    done.wait()
    controller.stop()


if __name__ == "__main__":
    main()
