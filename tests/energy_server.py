"""A local HTTPS energy server for the energy tests: the plug-in test server (plugin_server.py),
which also stands in for the session client's authentication and session servers and takes the
energy log uploads.

Usage: energy_server.py --cert PEM --key PEM --table FILE --record FILE
Binds a free port on 127.0.0.1, prints it on the first line of stdout, and serves until it is
terminated.

  GET  /authd/auth/device/<serial>?...  200, a device token for <serial> (expires in 2033)
  GET  /info/session/token              200, a session id of 38 characters
  POST any path                         the status that the table (JSON, read at every request)
                                        gives under "POST", 201 when it gives none
  anything else                         as plugin_server.py answers it

Every request is appended to the record file as one JSON line {"method", "path", "session"} (the
"BruloSession" header), and for a POST also "json", the value of the multipart field "json".
"""
import argparse
import base64
import email.parser
import http.server
import json
import os
import ssl
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import plugin_server  # noqa: E402

SESSION_ID = "0123456789abcdef0123456789abcdef012345"


class Handler(plugin_server.Handler):
    def record(self, **extra):
        line = {"method": self.command, "path": self.path, "session": self.headers.get("BruloSession")}
        line.update(extra)
        with open(plugin_server.ARGS.record, "a") as rec:
            rec.write(json.dumps(line) + "\n")

    def reply(self, status, body):
        data = body.encode()
        self.send_response(status)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def do_GET(self):
        if self.path.startswith("/authd/auth/device/"):
            self.record()
            serial = self.path.split("/")[4].split("?")[0]
            identity = base64.b64encode(json.dumps({"PK_Device": serial, "PK_Account": 7,
                                                    "Expires": 2000000000}).encode()).decode()
            self.reply(200, json.dumps({"Identity": identity, "IdentitySignature": "sig"}))
        elif self.path == "/info/session/token":
            self.record()
            self.reply(200, SESSION_ID)
        else:
            super().do_GET()

    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        head = b"Content-Type: " + self.headers.get("Content-Type", "").encode() + b"\r\n\r\n"
        msg = email.parser.BytesParser().parsebytes(head + body)
        field = None
        if msg.is_multipart():
            for part in msg.get_payload():
                if part.get_param("name", header="content-disposition") == "json":
                    field = (part.get_payload(decode=True) or b"").decode()
        self.record(json=field)
        with open(plugin_server.ARGS.table) as f:
            status = json.load(f).get("POST", 201)
        self.reply(status, "")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--cert", required=True)
    ap.add_argument("--key", required=True)
    ap.add_argument("--table", required=True)
    ap.add_argument("--record", required=True)
    plugin_server.ARGS = ap.parse_args()
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(plugin_server.ARGS.cert, plugin_server.ARGS.key)
    server.socket = ctx.wrap_socket(server.socket, server_side=True)
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
