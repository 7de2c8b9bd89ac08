"""An SMTP server for the tests, on aiosmtpd: STARTTLS with the test PKI's certificate, AUTH PLAIN,
LOGIN and CRAM-MD5 for one user, recipients whose local part starts with "refuse" refused, and
every accepted message stored as a file in a Maildir-like directory. With TLS_PORT it also listens there with implicit TLS (the connection is TLS from its
first byte). Started by the tests through ServerProcess (which stops its process group); runs
until SIGTERM.

    python3 smtp_server.py PORT CERT KEY MAIL_DIR USER PASSWORD [TLS_PORT]

Run it with Debian's /usr/bin/python3 (python3-aiosmtpd), not another python on PATH.
"""
import hmac
import os
import secrets
import signal
import ssl
import sys
import threading

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult, LoginPassword, MISSING


def main():
    port, cert, key, mail_dir, user, password = sys.argv[1:7]
    tls_port = sys.argv[7] if len(sys.argv) > 7 else None
    os.makedirs(mail_dir, exist_ok=True)
    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.minimum_version = ssl.TLSVersion.TLSv1_2
    context.load_cert_chain(cert, key)
    counter = iter(range(1, 1 << 30))

    class Store:
        async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
            # Recipients whose local part starts with "refuse" (any case) are refused, so tests
            # can see what a refused RCPT TO does.
            if address.split("@")[0].lower().startswith("refuse"):
                return "550 5.1.1 Recipient refused"
            envelope.rcpt_tos.append(address)
            return "250 OK"

        async def handle_DATA(self, server, session, envelope):
            name = os.path.join(mail_dir, "msg-%06d.eml" % next(counter))
            with open(name + ".tmp", "wb") as f:
                f.write(("X-Envelope-From: %s\r\n" % envelope.mail_from).encode())
                for rcpt in envelope.rcpt_tos:
                    f.write(("X-Envelope-To: %s\r\n" % rcpt).encode())
                f.write(envelope.original_content)
            os.rename(name + ".tmp", name)
            return "250 OK message accepted"

        async def auth_CRAM__MD5(self, server, args):
            # RFC 2195: a fresh challenge, answered with "user hex(HMAC-MD5(password, challenge))".
            challenge = "<%s.%d@localhost>" % (secrets.token_hex(8), os.getpid())
            answer = await server.challenge_auth(challenge)
            if answer is MISSING:
                return AuthResult(success=False, handled=False)
            name, _, digest = answer.decode("latin-1").rpartition(" ")
            want = hmac.new(password.encode(), challenge.encode(), "md5").hexdigest()
            return AuthResult(success=name == user and hmac.compare_digest(digest, want),
                              handled=False)

    def authenticator(server, session, envelope, mechanism, auth_data):
        ok = (isinstance(auth_data, LoginPassword) and auth_data.login.decode() == user
              and auth_data.password.decode() == password)
        # handled=False: aiosmtpd itself answers a refusal with 535.
        return AuthResult(success=ok, handled=False)

    controller = Controller(Store(), hostname="127.0.0.1", port=int(port),
                            tls_context=context, require_starttls=False,
                            authenticator=authenticator, auth_require_tls=False,
                            server_hostname="localhost")
    controllers = [controller]
    if tls_port:
        controllers.append(Controller(Store(), hostname="127.0.0.1", port=int(tls_port),
                                      ssl_context=context, authenticator=authenticator,
                                      auth_require_tls=False, server_hostname="localhost"))
    done = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: done.set())
    signal.signal(signal.SIGINT, lambda *_: done.set())
    for c in controllers:
        c.start()
    print("smtp_server: listening on 127.0.0.1:%s" % port, flush=True)
    done.wait()
    for c in controllers:
        c.stop()


if __name__ == "__main__":
    main()
