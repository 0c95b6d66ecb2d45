"""A local SMTP sink for the mail tests.

Listens on 127.0.0.1 on a free port, prints that port on the first line of standard output,
and appends one JSON object per received message to the output file: the envelope, the
greeting, whether the session ran over TLS, the login and mechanism used, the raw message
and its subject, addresses and body as Python's mail parser decodes them. With --refuse-data
it refuses every message after DATA with that reply instead, and keeps none.
Runs until it gets SIGTERM.
"""

import argparse
import base64
import errno
import json
import signal
import socket
import ssl
import logging
import threading
from email import message_from_bytes, policy

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def describe_part(part):
    described = {
        "content_type": part.get_content_type(),
        "charset": part.get_content_charset(),
        "filename": part.get_filename(),
        "disposition": part.get_content_disposition(),
    }
    content = part.get_content()
    if isinstance(content, str):
        described["body"] = content.replace("\r\n", "\n")
    else:
        described["data_base64"] = base64.b64encode(content).decode("ascii")
    return described


class Handler:
    def __init__(self, out_path, refusal):
        self.out_path = out_path
        self.refusal = refusal

    async def handle_DATA(self, server, session, envelope):
        if self.refusal:
            return self.refusal
        msg = message_from_bytes(envelope.original_content, policy=policy.default)
        record = {
            "mail_from": envelope.mail_from,
            "rcpt_tos": envelope.rcpt_tos,
            "greeting": session.host_name,
            "tls": server.transport.get_extra_info("ssl_object") is not None,
            "login": session.auth_data,
            "mechanism": getattr(session, "mechanism", None),
            "raw": envelope.original_content.decode("utf-8", "replace"),
            "subject": str(msg["subject"]),
            "from": str(msg["from"]),
            "to": str(msg["to"]),
            "content_type": msg.get_content_type(),
            "charset": msg.get_content_charset(),
        }
        if msg.is_multipart():
            # Each part in order: text decoded, other content as base64 of its bytes.
            record["parts"] = [describe_part(part) for part in msg.iter_parts()]
            record["body"] = next((p["body"] for p in record["parts"] if "body" in p), "")
        else:
            record["body"] = msg.get_content().replace("\r\n", "\n")
        with open(self.out_path, "a", encoding="utf-8") as out:
            out.write(json.dumps(record) + "\n")
        return "250 OK"


def make_authenticator(user, password):
    def authenticate(server, session, envelope, mechanism, auth_data):
        session.mechanism = mechanism
        ok = auth_data.login.decode() == user and auth_data.password.decode() == password
        if not ok:
            return AuthResult(success=False, handled=False)
        return AuthResult(success=True, auth_data=auth_data.login.decode())

    return authenticate


def main():
    # aiosmtpd warns about its own legacy login field on every login.
    logging.getLogger("mail.log").setLevel(logging.ERROR)
    parser = argparse.ArgumentParser()
    parser.add_argument("--mode", choices=["plain", "starttls", "tls"], default="plain")
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--user", default="")
    parser.add_argument("--password", default="")
    parser.add_argument("--exclude-mechanism", action="append", default=[])
    parser.add_argument("--out", required=True)
    parser.add_argument("--refuse-data", default="")
    args = parser.parse_args()

    kwargs = {
        "authenticator": make_authenticator(args.user, args.password),
        # Under implicit TLS the server cannot tell that the session is secure.
        "auth_require_tls": args.mode == "starttls",
        "auth_exclude_mechanism": args.exclude_mechanism,
    }
    if args.mode != "plain":
        context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        context.load_cert_chain(args.cert, args.key)
        if args.mode == "starttls":
            kwargs.update(tls_context=context, require_starttls=True)
        else:
            kwargs.update(ssl_context=context)

    # Another process may take the free port before the sink binds it: try another one.
    for attempt in range(20):
        port = free_port()
        controller = Controller(Handler(args.out, args.refuse_data), hostname="127.0.0.1", port=port, **kwargs)
        try:
            controller.start()
            break
        except OSError as e:
            if e.errno != errno.EADDRINUSE or attempt == 19:
                raise
    print(port, flush=True)

    stop = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: stop.set())
    stop.wait()
    controller.stop()


if __name__ == "__main__":
    main()
