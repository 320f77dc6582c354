#!/usr/bin/python3
"""A throw-away SMTP server for the mail tests (aiosmtpd on 127.0.0.1).

  smtp_server.py make-cert CERT KEY
      Writes a self-signed certificate for 127.0.0.1 and localhost (PEM).

  smtp_server.py serve OUTDIR [--starttls CERT KEY] [--auth USER PASSWORD] [--refuse ADDR]... [--hang-data]
      Listens on a free port of 127.0.0.1, prints "PORT <n>" on stdout when
      ready and serves until killed. --starttls offers STARTTLS with the
      certificate; --auth offers AUTH (also in clear, so a client that sends
      credentials without TLS is caught) and requires it before MAIL. --refuse
      answers 550 to RCPT TO of that address (repeatable) and takes the others;
      --hang-data takes the whole message and never gives its final answer.

For each message accepted, numbered from 1, it writes OUTDIR/<n>.eml (the
bytes as received) and OUTDIR/<n>.json, parsed by Python's own email package:
mail_from, rcpt_tos, tls, authenticated (login or null), headers (list of
[name, raw value]), header_block, subject (decoded), from, to, body (the
decoded text/plain part) and attachments ([{filename, content_type,
base64}]). Each AUTH attempt appends one JSON line to OUTDIR/auth.jsonl:
mechanism, login, password_ok, tls. Files are complete before the server
answers 250, so a client that got its answer can read them at once.
"""

import asyncio
import base64
import datetime
import email
import email.policy
import ipaddress
import json
import os
import signal
import socket
import ssl
import sys
import logging
import warnings

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword


def write_atomic(path, data):
    tmp = path + ".tmp"
    with open(tmp, "wb") as f:
        f.write(data)
    os.replace(tmp, path)


def make_cert(cert_path, key_path):
    from cryptography import x509
    from cryptography.hazmat.primitives import hashes, serialization
    from cryptography.hazmat.primitives.asymmetric import ec
    from cryptography.x509.oid import NameOID

    key = ec.generate_private_key(ec.SECP256R1())
    name = x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, "localhost")])
    now = datetime.datetime.now(datetime.timezone.utc)
    cert = (
        x509.CertificateBuilder()
        .subject_name(name)
        .issuer_name(name)
        .public_key(key.public_key())
        .serial_number(x509.random_serial_number())
        .not_valid_before(now - datetime.timedelta(days=1))
        .not_valid_after(now + datetime.timedelta(days=2))
        .add_extension(
            x509.SubjectAlternativeName(
                [x509.DNSName("localhost"), x509.IPAddress(ipaddress.ip_address("127.0.0.1"))]
            ),
            critical=False,
        )
        .sign(key, hashes.SHA256())
    )
    write_atomic(cert_path, cert.public_bytes(serialization.Encoding.PEM))
    write_atomic(
        key_path,
        key.private_bytes(
            serialization.Encoding.PEM,
            serialization.PrivateFormat.PKCS8,
            serialization.NoEncryption(),
        ),
    )


class Recorder:
    def __init__(self, outdir, refused=(), hang_data=False):
        self.outdir = outdir
        self.count = 0
        self.refused = set(refused)
        self.hang_data = hang_data

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address in self.refused:
            return "550 5.1.1 Mailbox unavailable"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        if self.hang_data:
            await asyncio.sleep(3600)
        self.count += 1
        raw = envelope.original_content or envelope.content
        if isinstance(raw, str):
            raw = raw.encode("utf-8", "surrogateescape")
        msg = email.message_from_bytes(raw, policy=email.policy.default)
        header_block = raw.split(b"\r\n\r\n", 1)[0].decode("utf-8", "replace")
        body_part = msg.get_body(preferencelist=("plain",))
        attachments = []
        for part in msg.iter_attachments():
            attachments.append(
                {
                    "filename": part.get_filename(),
                    "content_type": part.get_content_type(),
                    "base64": base64.b64encode(part.get_payload(decode=True) or b"").decode(),
                }
            )
        record = {
            "mail_from": envelope.mail_from,
            "rcpt_tos": list(envelope.rcpt_tos),
            "tls": session.ssl is not None,
            "authenticated": (
                session.auth_data.login.decode("utf-8", "replace")
                if session.authenticated and isinstance(session.auth_data, LoginPassword)
                else None
            ),
            "headers": [[k, str(v)] for k, v in msg.items()],
            "header_block": header_block,
            "subject": str(msg["subject"]) if msg["subject"] is not None else None,
            "from": str(msg["from"]) if msg["from"] is not None else None,
            "to": str(msg["to"]) if msg["to"] is not None else None,
            "body": body_part.get_content() if body_part is not None else None,
            "attachments": attachments,
        }
        base = os.path.join(self.outdir, str(self.count))
        write_atomic(base + ".eml", raw)
        write_atomic(base + ".json", json.dumps(record, ensure_ascii=False).encode("utf-8"))
        return "250 OK"


def serve(outdir, tls_files, credentials, refused=(), hang_data=False):
    # The tests provoke refused handshakes and AUTH offered in clear on
    # purpose; aiosmtpd's warnings about them are noise here.
    logging.getLogger("mail.log").setLevel(logging.CRITICAL)
    warnings.simplefilter("ignore")
    loop = asyncio.new_event_loop()
    asyncio.set_event_loop(loop)
    recorder = Recorder(outdir, refused, hang_data)

    tls_context = None
    if tls_files:
        tls_context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        tls_context.load_cert_chain(*tls_files)

    def authenticator(server, session, envelope, mechanism, auth_data):
        ok = False
        login = None
        if isinstance(auth_data, LoginPassword):
            login = auth_data.login.decode("utf-8", "replace")
            ok = credentials is not None and (
                auth_data.login.decode("utf-8", "replace") == credentials[0]
                and auth_data.password.decode("utf-8", "replace") == credentials[1]
            )
        line = json.dumps(
            {"mechanism": mechanism, "login": login, "password_ok": ok,
             "tls": session.ssl is not None}
        )
        with open(os.path.join(outdir, "auth.jsonl"), "a") as f:
            f.write(line + "\n")
        return AuthResult(success=ok, auth_data=auth_data if ok else None)

    def factory():
        return SMTP(
            recorder,
            hostname="localhost",
            tls_context=tls_context,
            auth_required=credentials is not None,
            auth_require_tls=False,
            authenticator=authenticator if credentials is not None else None,
            loop=loop,
        )

    sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    sock.bind(("127.0.0.1", 0))
    sock.listen(16)
    server = loop.run_until_complete(loop.create_server(factory, sock=sock))
    loop.add_signal_handler(signal.SIGTERM, loop.stop)
    print("PORT %d" % sock.getsockname()[1], flush=True)
    try:
        loop.run_forever()
    finally:
        server.close()


def main(argv):
    if len(argv) == 4 and argv[1] == "make-cert":
        make_cert(argv[2], argv[3])
        return 0
    if len(argv) >= 3 and argv[1] == "serve":
        outdir = argv[2]
        tls_files = None
        credentials = None
        refused = []
        hang_data = False
        rest = argv[3:]
        while rest:
            if rest[0] == "--hang-data":
                hang_data = True
                rest = rest[1:]
                continue
            if rest[0] == "--refuse" and len(rest) >= 2:
                refused.append(rest[1])
                rest = rest[2:]
                continue
            if rest[0] == "--starttls" and len(rest) >= 3:
                tls_files = (rest[1], rest[2])
                rest = rest[3:]
            elif rest[0] == "--auth" and len(rest) >= 3:
                credentials = (rest[1], rest[2])
                rest = rest[3:]
            else:
                print(__doc__, file=sys.stderr)
                return 2
        serve(outdir, tls_files, credentials, refused, hang_data)
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
