"""Test SMTP servers on loopback, one per kind, for the native SMTP tests.

server.py STATE_DIR NAME=PORT ...   with NAME one of
  tls          implicit TLS, AUTH PLAIN LOGIN, 8BITMIME, SMTPUTF8
  starttls     STARTTLS required before MAIL and AUTH, AUTH PLAIN LOGIN
  plain        no TLS, AUTH PLAIN LOGIN, 8BITMIME, SMTPUTF8
  plain7bit    no TLS, AUTH PLAIN LOGIN, no 8BITMIME, no SMTPUTF8
  loginonly    no TLS, AUTH LOGIN
  xoauth2only  no TLS, AUTH XOAUTH2 (bob with the token "ya29.test-token", and
               every "USER TOKEN" line of STATE_DIR/tokens, which tests may
               append to while the server runs)
  noauth       no TLS, no AUTH offered
  selfsigned   implicit TLS with a self-signed certificate
Users: alice/secret, and every page-* user with "secret" (the page tests'
fresh Dovecot users, who sign in to both servers with one credential). STATE_DIR holds ca.pem, server.pem/key (CA-signed, for
localhost) and self.pem/key; every accepted message is appended to
received.jsonl as {"server", "mail_from", "mail_options", "rcpt_tos",
"content" (base64)}; every connection adds a line to connections.log. A
recipient whose local part begins with "reject-" is refused with a 550, one
with "tempfail-" with a 421 and one with "badauth-" with a 535; a message to
one with "slow-" is answered after 1 s.
Runs until killed.
"""
import asyncio
import base64
import json
import os
import signal
import ssl
import sys
import threading

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword

USERS = {b"alice": b"secret"}
TOKENS = {"bob": "ya29.test-token"}


def authenticator(server, session, envelope, mechanism, auth_data):
    if isinstance(auth_data, LoginPassword):
        if USERS.get(auth_data.login) == auth_data.password:
            return AuthResult(success=True)
        if auth_data.login.startswith(b"page-") and auth_data.password == b"secret":
            return AuthResult(success=True)
    return AuthResult(success=False, handled=False)


class Handler:
    def __init__(self, name, record_path, lock):
        self.name = name
        self.record_path = record_path
        self.lock = lock

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        local = address.split("@")[0].lower()
        if local.startswith("reject-"):
            return "550 5.1.1 <%s>: Recipient address rejected: User unknown" % address
        if local.startswith("tempfail-"):
            return "421 4.7.0 Try again later"
        if local.startswith("badauth-"):
            return "535 5.7.8 Authentication credentials invalid"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        if any(a.split("@")[0].lower().startswith("slow-") for a in envelope.rcpt_tos):
            await asyncio.sleep(1)
        entry = {
            "server": self.name,
            "mail_from": envelope.mail_from,
            "mail_options": envelope.mail_options,
            "rcpt_tos": envelope.rcpt_tos,
            "content": base64.b64encode(envelope.original_content).decode(),
        }
        with self.lock:
            with open(self.record_path, "a") as out:
                out.write(json.dumps(entry) + "\n")
        return "250 OK"


def issued_tokens(directory):
    try:
        with open(os.path.join(directory, "tokens"), encoding="utf-8") as lines:
            return {tuple(line.split()) for line in lines if len(line.split()) == 2}
    except FileNotFoundError:
        return set()


class OAuthHandler(Handler):
    async def auth_XOAUTH2(self, server, args):
        if len(args) < 2:
            return AuthResult(success=False, handled=False)
        try:
            text = base64.b64decode(args[1], validate=True).decode()
            fields = dict(p.split("=", 1) for p in text.split("\x01") if p)
            user, token = fields["user"], fields["auth"].removeprefix("Bearer ")
        except Exception:
            return AuthResult(success=False, handled=False)
        return AuthResult(success=TOKENS.get(user) == token or (user, token) in issued_tokens(self.directory),
                          handled=False)


class Controlled(Controller):
    def __init__(self, handler, port, smtp_options, ssl_context=None, connections_path=None):
        self.smtp_options = smtp_options
        self.connections_path = connections_path
        super().__init__(handler, hostname="127.0.0.1", port=port, ssl_context=ssl_context)

    def factory(self):
        # Called once per accepted connection.
        if self.connections_path:
            with open(self.connections_path, "a") as out:
                out.write(self.handler.name + "\n")
        return SMTP(self.handler, **self.smtp_options)


def tls_context(directory, stem):
    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain(os.path.join(directory, stem + ".pem"), os.path.join(directory, stem + ".key"))
    return context


def main():
    directory = sys.argv[1]
    record_path = os.path.join(directory, "received.jsonl")
    lock = threading.Lock()
    common = {"authenticator": authenticator, "auth_require_tls": False, "hostname": "test.invalid"}
    controllers = []
    for spec in sys.argv[2:]:
        name, port = spec.split("=")
        port = int(port)
        handler = (OAuthHandler if name == "xoauth2only" else Handler)(name, record_path, lock)
        handler.directory = directory
        options = dict(common)
        implicit = None
        if name in ("tls", "selfsigned"):
            implicit = tls_context(directory, "server" if name == "tls" else "self")
            options["enable_SMTPUTF8"] = True
        elif name == "starttls":
            options.update(tls_context=tls_context(directory, "server"), require_starttls=True,
                           auth_require_tls=True, enable_SMTPUTF8=True)
        elif name == "plain":
            options["enable_SMTPUTF8"] = True
        elif name == "plain7bit":
            options["decode_data"] = True  # the server then announces no 8BITMIME
        elif name == "loginonly":
            options["auth_exclude_mechanism"] = ["PLAIN"]
        elif name == "xoauth2only":
            options["auth_exclude_mechanism"] = ["PLAIN", "LOGIN"]
        elif name == "noauth":
            options["auth_require_tls"] = True  # without TLS the server offers no AUTH
        else:
            raise SystemExit("unknown server kind " + name)
        controller = Controlled(handler, port, options, implicit, os.path.join(directory, "connections.log"))
        controller.start()
        controllers.append(controller)
    with open(os.path.join(directory, "ready"), "w") as out:
        out.write("ready\n")
    stop = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: stop.set())
    signal.signal(signal.SIGINT, lambda *_: stop.set())
    stop.wait()
    for controller in controllers:
        controller.stop()


if __name__ == "__main__":
    main()
