"""A local HTTPS stand-in for the maker's cloud: the plug-in test server (plugin_server.py), which
also stands in for the session client's authentication and session servers and takes the event,
device, energy and job uploads.

Usage: cloud_server.py --cert PEM --key PEM --table FILE --record FILE
Binds a free port on 127.0.0.1, prints it on the first line of stdout, and serves until it is
terminated.

The table (JSON, read again at every request) may hold:
  "POST"      the status of a POST that no script answers (201 when absent), with an empty body
  "answers"   a script by path (without the query): {"/event/event/event": [[401, ""], [200, "..."]]}
              each request of that path, GET or POST, takes the next answer; the last one repeats
  "identity"  members added to the device token (e.g. "Server_Device": "127.0.0.1:PORT")
  "session"   the status of the session request (200 when absent)

  GET  /authd/auth/device/<serial>?...  200, a device token for <serial> (expires in 2033)
  GET  /info/session/token              a session id of 38 characters: SESSION_ID the first time,
                                        then a new one at every request (so a renewal shows)
  anything else                         as plugin_server.py answers it

Every request is appended to the record file as one JSON line {"method", "path" (with its query),
"session"} (the "BruloSession" header), and for a POST also "json", the value of the multipart
field "json".
"""
import base64
import email.parser
import json
import os
import sys
import threading
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import plugin_server  # noqa: E402

SESSION_ID = "0123456789abcdef0123456789abcdef012345"

LOCK = threading.Lock()
COUNTS = {}


def table():
    with open(plugin_server.ARGS.table) as f:
        return json.load(f)


def scripted(path):
    """The next scripted answer (status, body) for the path, or None."""
    script = table().get("answers", {}).get(path)
    if not script:
        return None
    with LOCK:
        n = COUNTS.get(path, 0)
        COUNTS[path] = n + 1
    status, body = script[min(n, len(script) - 1)]
    return status, body


class Handler(plugin_server.Handler):
    def record(self, **extra):
        line = {"method": self.command, "path": self.path, "session": self.headers.get("BruloSession")}
        line.update(extra)
        with LOCK, open(plugin_server.ARGS.record, "a") as rec:
            rec.write(json.dumps(line) + "\n")

    def do_GET(self):
        path = urllib.parse.urlsplit(self.path).path
        if path.startswith("/authd/auth/device/"):
            self.record()
            serial = path.split("/")[4]
            token = {"PK_Device": serial, "PK_Account": 7, "Expires": 2000000000}
            token.update(table().get("identity", {}))
            identity = base64.b64encode(json.dumps(token).encode()).decode()
            self.reply(200, json.dumps({"Identity": identity, "IdentitySignature": "sig"}))
        elif path == "/info/session/token":
            self.record()
            with LOCK:
                n = COUNTS.get(path, 0)
                COUNTS[path] = n + 1
            status = table().get("session", 200)
            self.reply(status, SESSION_ID if n == 0 else "%038d" % n)
        else:
            answer = scripted(path)
            if answer is None:
                super().do_GET()
                return
            self.record()
            self.reply(*answer)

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
        answer = scripted(urllib.parse.urlsplit(self.path).path)
        if answer is None:
            answer = (table().get("POST", 201), "")
        self.reply(*answer)


class CloudServer(plugin_server.PluginServer):
    """This server as a process for the end-to-end tests, with its own test CA."""

    def __init__(self, table):
        super().__init__(table, script=os.path.abspath(__file__))

    def records(self):
        with open(self.record_path) as f:
            return [json.loads(line) for line in f if line.strip()]

    def configure_cloud(self, root, serial=35007001):
        """Makes the engine under root a provisioned controller whose authentication, session,
        event (both), device and plug-in servers are this one, trusting its CA."""
        host = "127.0.0.1:%d" % self.port
        self.trust(root, host)
        with open(root + "/etc/vesk/servers.conf", "w") as f:
            f.write("Server_AuthD=%s\nServer_Event=%s\nServer_Event_Alt=%s\n" % (host, host, host))
        for name, value in (("PK_AccessPoint", serial), ("PK_Account", 7), ("HW_Key", "hw-key")):
            with open(root + "/etc/vesk/" + name, "w") as f:
                f.write("%s\n" % value)


if __name__ == "__main__":
    sys.exit(plugin_server.main(Handler))
