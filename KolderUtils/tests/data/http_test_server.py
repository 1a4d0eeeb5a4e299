"""A small HTTP(S) server on 127.0.0.1 for the HTTP client tests.

Usage: http_test_server.py [--cert PEM --key PEM] [--host ADDRESS]
Binds a free port, prints it on the first line of stdout, and serves until it is terminated.

  GET  /hello     200, the 11 bytes "hello\\0world"
  GET  /headers   200, every request header as "Name: value\\n"
  GET  /auth      200 "auth ok" with Basic credentials user:secret, else 401 asking for Basic
  GET  /to-file   302 to a file:// URL
  POST /form      200, a JSON array describing each multipart part
  GET  /redirect  302 to /hello with the 10-byte body "redirected"
  GET  /goto?to=URL[&auth=basic|digest]  302 to URL (percent-decoded); with auth, only once the
                  credentials of /auth or /digest came (else 401 asking for them)
  GET  /empty     200 with no body
  GET  /digest    200 "digest ok" with Digest credentials user:secret (MD5, qop auth), else 401
  GET  /silent    reads the request, never answers (the connection stays open for 60 s)
  any  /echo      200, JSON {"method", "headers", "body_size"}
  GET  /files/NAME  200, the file NAME (a bare name) of the folder --files names
  anything else   404 "not found"

With --behaviour FILE --record FILE it also stands in for the cloud's authentication and session
servers: GET /authd/..., /autha/... and /info/session/token are answered with the status and body
that FILE (JSON, read at each request) gives under "auth" and "session" ([status, body]), and each
such request is appended to the record file as one JSON line {"path", "headers"}.
"""
import argparse
import base64
import email.parser
import hashlib
import os
import re
import time
import http.server
import urllib.parse
import json
import ssl
import sys


ARGS = None


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, fmt, *args):  # keep the test output quiet
        pass

    def reply(self, code, body, headers=()):
        self.send_response(code)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def do_HEAD(self):
        self.do_GET()

    def echo(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        text = json.dumps({"method": self.command, "headers": dict(self.headers.items()),
                           "body_size": len(body)})
        self.reply(200, text.encode(), [("Content-Type", "application/json")])

    def do_PUT(self):
        if self.path == "/echo":
            self.echo()
        else:
            self.reply(404, b"not found")

    do_DELETE = do_PUT

    def digest(self, answer=(200, b"digest ok", ())):
        nonce = "c0ffee" + os.urandom(4).hex()
        challenge = 'Digest realm="test", qop="auth", nonce="%s", algorithm=MD5' % nonce
        auth = self.headers.get("Authorization", "")
        if auth.startswith("Digest "):
            f = dict(re.findall(r'(\w+)="?([^",]*)"?', auth[7:]))
            md5 = lambda t: hashlib.md5(t.encode()).hexdigest()
            ha1 = md5("%s:test:secret" % f.get("username", ""))
            ha2 = md5("GET:%s" % f.get("uri", ""))
            want = md5(":".join([ha1, f.get("nonce", ""), f.get("nc", ""), f.get("cnonce", ""),
                                 f.get("qop", ""), ha2]))
            if f.get("username") == "user" and f.get("response") == want:
                self.reply(*answer)
                return
        self.reply(401, b"no", [("WWW-Authenticate", challenge)])

    def basic(self, answer=(200, b"auth ok", ())):
        expected = "Basic " + base64.b64encode(b"user:secret").decode()
        if self.headers.get("Authorization") == expected:
            self.reply(*answer)
        else:
            self.reply(401, b"no", [("WWW-Authenticate", 'Basic realm="test"')])

    def goto(self):
        query = urllib.parse.parse_qs(urllib.parse.urlsplit(self.path).query)
        answer = (302, b"", [("Location", query.get("to", [""])[0])])
        auth = query.get("auth", [""])[0]
        if auth == "basic":
            self.basic(answer)
        elif auth == "digest":
            self.digest(answer)
        else:
            self.reply(*answer)

    def cloud(self, kind):
        with open(ARGS.record, "a") as rec:
            rec.write(json.dumps({"path": self.path, "headers": dict(self.headers.items())}) + "\n")
        with open(ARGS.behaviour) as f:
            status, body = json.load(f)[kind]
        self.reply(status, body.encode())

    def do_GET(self):
        if ARGS.behaviour and self.path.startswith(("/authd/", "/autha/")):
            self.cloud("auth")
        elif ARGS.behaviour and self.path == "/info/session/token":
            self.cloud("session")
        elif self.path == "/hello":
            self.reply(200, b"hello\x00world", [("Content-Type", "application/octet-stream")])
        elif self.path == "/headers":
            text = "".join("%s: %s\n" % (k, v) for k, v in self.headers.items())
            self.reply(200, text.encode())
        elif self.path == "/auth":
            self.basic()
        elif self.path.startswith("/goto?"):
            self.goto()
        elif self.path == "/redirect":
            self.reply(302, b"redirected", [("Location", "/hello")])
        elif self.path == "/empty":
            self.reply(200, b"")
        elif self.path == "/digest":
            self.digest()
        elif self.path == "/silent":
            time.sleep(60)
        elif self.path == "/echo":
            self.echo()
        elif ARGS.files and self.path.startswith("/files/"):
            name = self.path[len("/files/"):]
            path = os.path.join(ARGS.files, name)
            if not name or "/" in name or name.startswith(".") or not os.path.isfile(path):
                self.reply(404, b"not found")
            else:
                with open(path, "rb") as f:
                    self.reply(200, f.read(), [("Content-Type", "application/octet-stream")])
        elif self.path == "/to-file":
            self.reply(302, b"", [("Location", "file:///etc/hostname")])
        else:
            self.reply(404, b"not found")

    def do_POST(self):
        if self.path == "/echo":
            self.echo()
            return
        body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        if self.path != "/form":
            self.reply(404, b"not found")
            return
        head = b"Content-Type: " + self.headers.get("Content-Type", "").encode() + b"\r\n\r\n"
        msg = email.parser.BytesParser().parsebytes(head + body)
        parts = []
        if msg.is_multipart():
            for part in msg.get_payload():
                data = part.get_payload(decode=True) or b""
                parts.append({
                    "name": part.get_param("name", header="content-disposition"),
                    "filename": part.get_filename(),
                    "content_type": part.get("Content-Type"),
                    "size": len(data),
                    "hex": data.hex(),
                })
        self.reply(200, json.dumps(parts).encode(), [("Content-Type", "application/json")])


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--cert")
    ap.add_argument("--key")
    ap.add_argument("--behaviour")
    ap.add_argument("--record")
    ap.add_argument("--files")
    ap.add_argument("--host", default="127.0.0.1")
    global ARGS
    ARGS = ap.parse_args()
    serve(Handler, ARGS.cert, ARGS.key, ARGS.host)


def serve(handler, cert=None, key=None, host="127.0.0.1"):
    """Serves with handler on a free port of host (127.0.0.1), a thread per request, on TLS with
    cert and key when a cert is given; prints the port on the first line of stdout, for the one who
    started the script, and serves until terminated. The tests' own server scripts share it."""
    server = http.server.ThreadingHTTPServer((host, 0), handler)
    server.daemon_threads = True
    if cert:
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(cert, key)
        server.socket = ctx.wrap_socket(server.socket, server_side=True)
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
