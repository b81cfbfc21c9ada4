#!/usr/bin/env python3
"""Test peer of the mail tests: an SMTP server on 127.0.0.1 that keeps what it receives.

  smtp_sink.py --out DIR [--mode plain|starttls|tls] [--cert PEM --key PEM] [--auth USER:PASS]
               [--silent]

Prints its ephemeral port on the first line of standard output. Each mail received is written
to DIR as msg-NNNN.json: envelope sender, recipients, the data as sent (latin-1 text) and the
login name used. "starttls" offers and requires STARTTLS, "tls" speaks TLS from the start.
With --auth the server requires a login (allowed without TLS in plain mode). --silent accepts
connections and never answers.
"""
import argparse
import asyncio
import itertools
import json
import os
import ssl
import sys

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword


class Sink:
    def __init__(self, out):
        self.out = out
        self.counter = itertools.count(1)

    async def handle_DATA(self, server, session, envelope):
        record = {
            "mail_from": envelope.mail_from,
            "rcpt_tos": envelope.rcpt_tos,
            "data": envelope.content.decode("latin-1"),
            "login": session.auth_data.decode() if isinstance(session.auth_data, bytes) else None,
        }
        name = os.path.join(self.out, "msg-%04d.json" % next(self.counter))
        with open(name + ".tmp", "w") as f:
            json.dump(record, f)
        os.rename(name + ".tmp", name)
        return "250 OK"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--out", required=True)
    parser.add_argument("--mode", default="plain", choices=["plain", "starttls", "tls"])
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--auth")
    parser.add_argument("--silent", action="store_true")
    args = parser.parse_args()

    context = None
    if args.mode != "plain":
        context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        context.load_cert_chain(args.cert, args.key)

    def authenticator(server, session, envelope, mechanism, auth_data):
        if not args.auth or not isinstance(auth_data, LoginPassword):
            return AuthResult(success=False, handled=False)
        user, password = args.auth.split(":", 1)
        ok = auth_data.login.decode() == user and auth_data.password.decode() == password
        return AuthResult(success=ok, handled=False, auth_data=auth_data.login if ok else None)

    sink = Sink(args.out)

    def factory():
        return SMTP(sink, hostname="sink.test",
                    tls_context=context if args.mode == "starttls" else None,
                    require_starttls=args.mode == "starttls",
                    authenticator=authenticator if args.auth else None,
                    auth_required=bool(args.auth),
                    auth_require_tls=args.mode != "plain")

    class Silent(asyncio.Protocol):
        pass

    loop = asyncio.new_event_loop()
    asyncio.set_event_loop(loop)
    server = loop.run_until_complete(loop.create_server(
        Silent if args.silent else factory, "127.0.0.1", 0,
        ssl=context if args.mode == "tls" else None))
    print(server.sockets[0].getsockname()[1], flush=True)
    loop.run_forever()


if __name__ == "__main__":
    sys.exit(main())
