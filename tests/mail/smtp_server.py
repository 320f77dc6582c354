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

  smtp_server.py serve-slow OUTDIR --rate BYTES_PER_SECOND [--stop-after BYTES]
      A plain SMTP server, no TLS and no AUTH, that reads the message's data
      no faster than the rate, through a small receive buffer: what a slow
      line does to a client, whose data then waits in its own send queue.
      With --stop-after it stops reading the data after that many bytes and
      never answers: a line that stalls for good.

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
import time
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
        authenticated = (
            session.auth_data.login.decode("utf-8", "replace")
            if session.authenticated and isinstance(session.auth_data, LoginPassword)
            else None
        )
        store_message(self.outdir, self.count, envelope.mail_from, envelope.rcpt_tos, raw,
                      session.ssl is not None, authenticated)
        return "250 OK"


def store_message(outdir, count, mail_from, rcpt_tos, raw, tls, authenticated):
    """Writes OUTDIR/<count>.eml and OUTDIR/<count>.json (see the top)."""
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
        "mail_from": mail_from,
        "rcpt_tos": list(rcpt_tos),
        "tls": tls,
        "authenticated": authenticated,
        "headers": [[k, str(v)] for k, v in msg.items()],
        "header_block": header_block,
        "subject": str(msg["subject"]) if msg["subject"] is not None else None,
        "from": str(msg["from"]) if msg["from"] is not None else None,
        "to": str(msg["to"]) if msg["to"] is not None else None,
        "body": body_part.get_content() if body_part is not None else None,
        "attachments": attachments,
    }
    base = os.path.join(outdir, str(count))
    write_atomic(base + ".eml", raw)
    write_atomic(base + ".json", json.dumps(record, ensure_ascii=False).encode("utf-8"))


def serve_slow(outdir, rate, stop_after=None):
    """The plain SMTP dialogue, one connection at a time; the data read at
    most `rate` bytes a second through a receive buffer of a few KB."""
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    # Set before listening: the accepted connections take it, and the
    # client's data waits on its side instead of in ours.
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
    listener.bind(("127.0.0.1", 0))
    listener.listen(4)
    print("PORT %d" % listener.getsockname()[1], flush=True)
    stored = [0]
    while True:
        conn, _ = listener.accept()
        with conn:
            slow_dialogue(conn, outdir, rate, stop_after, stored)


def slow_dialogue(conn, outdir, rate, stop_after, stored):
    pending = b""

    def line():
        nonlocal pending
        while b"\r\n" not in pending:
            chunk = conn.recv(4096)
            if not chunk:
                return None
            pending += chunk
        text, pending = pending.split(b"\r\n", 1)
        return text

    conn.sendall(b"220 localhost ESMTP lento\r\n")
    mail_from, rcpt_tos = None, []
    while True:
        command = line()
        if command is None:
            return
        verb = command[:4].upper()
        if verb in (b"EHLO", b"HELO"):
            conn.sendall(b"250 localhost\r\n")
        elif verb == b"MAIL":
            mail_from = command.split(b":", 1)[1].strip().strip(b"<>").decode()
            rcpt_tos = []
            conn.sendall(b"250 OK\r\n")
        elif verb == b"RCPT":
            rcpt_tos.append(command.split(b":", 1)[1].strip().strip(b"<>").decode())
            conn.sendall(b"250 OK\r\n")
        elif verb == b"DATA":
            conn.sendall(b"354 End data with <CR><LF>.<CR><LF>\r\n")
            data, started = pending, time.monotonic()
            pending = b""
            while not data.endswith(b"\r\n.\r\n"):
                if stop_after is not None and len(data) >= stop_after:
                    time.sleep(3600)
                # No faster than the rate: wait until the bytes read so far are due.
                due = started + len(data) / rate
                if due > time.monotonic():
                    time.sleep(due - time.monotonic())
                chunk = conn.recv(1024)
                if not chunk:
                    return
                data += chunk
            lines = data[:-5].split(b"\r\n")
            raw = b"\r\n".join(l[1:] if l.startswith(b".") else l for l in lines) + b"\r\n"
            stored[0] += 1
            store_message(outdir, stored[0], mail_from, rcpt_tos, raw, False, None)
            conn.sendall(b"250 OK\r\n")
        elif verb == b"QUIT":
            conn.sendall(b"221 Bye\r\n")
            return
        else:
            conn.sendall(b"250 OK\r\n")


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
    if len(argv) in (5, 7) and argv[1] == "serve-slow" and argv[3] == "--rate":
        stop_after = None
        if len(argv) == 7:
            if argv[5] != "--stop-after":
                print(__doc__, file=sys.stderr)
                return 2
            stop_after = int(argv[6])
        serve_slow(argv[2], float(argv[4]), stop_after)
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
