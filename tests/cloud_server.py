"""A local HTTPS stand-in for the maker's cloud: the plug-in test server (plugin_server.py), which
also stands in for the session client's authentication and session servers and takes the event,
device, energy and job uploads.

Usage: cloud_server.py --cert PEM --key PEM --table FILE --record FILE [--journal FILE]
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

Recording mode, for the cloud-storage library's tests: with --journal FILE every request of any
method is also appended to FILE whole, as one JSON line {"method", "path" (with its query),
"headers" (the header lines "Name: value" in their order), "body64" (the raw body, base64; a
chunked body is de-chunked), "dropped" (true when the connection was dropped)}. In any mode the
table's "script" answers requests by "METHOD /path" or "/path" (without the query, the first
form first): {"PUT /dav/x": [{"status": 201, "headers": [["ETag", "ab"]], "body": "..."},
{"drop_after": 10}]}; each request takes the next answer, the last one repeats. An answer holds
"status" (200 when absent), "headers", "body" (text) or "body64"; "drop_after": N reads N bytes
of the body and drops the connection without answering. A body that the client cuts short
(chunked without its last chunk, or shorter than its Content-Length) is journalled as dropped
and not answered.
"""
import base64
import email.parser
import json
import os
import socket
import sys
import tempfile
import threading
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import plugin_server  # noqa: E402

SESSION_ID = "0123456789abcdef0123456789abcdef012345"

LOCK = threading.Lock()
COUNTS = {}
JOURNAL = None  # the --journal file, or None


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


def script_answer(method, path):
    """The next answer of the table's "script" for the request, or None."""
    script = table().get("script", {})
    for key in (method + " " + path, path):
        answers = script.get(key)
        if answers:
            with LOCK:
                n = COUNTS.get("script:" + key, 0)
                COUNTS["script:" + key] = n + 1
            return answers[min(n, len(answers) - 1)]
    return None


class Handler(plugin_server.Handler):
    body = None  # the raw body, once read
    truncated = False  # the client went away before the body's end

    def read_body(self, limit=None):
        """The raw body (by Content-Length, or de-chunked), at most `limit` bytes when given."""
        if self.body is not None:
            return self.body
        self.truncated = False
        try:
            data = self.read_raw_body(limit)
        except (OSError, ValueError):  # the TLS stream ended without its close, or bad chunking
            self.truncated = True
            data = b""
        self.body = bytes(data)
        return self.body

    def read_raw_body(self, limit):
        data = bytearray()  # grows in place: a large chunked body is read in linear time
        if "chunked" in self.headers.get("Transfer-Encoding", "").lower():
            while limit is None or len(data) < limit:
                line = self.rfile.readline()
                if not line.endswith(b"\n"):  # the client went away inside the body
                    self.truncated = True
                    break
                size = int(line.split(b";")[0].strip() or b"0", 16)
                if size == 0:
                    while self.rfile.readline().strip():  # trailer lines up to the blank one
                        pass
                    break
                chunk = self.rfile.read(size if limit is None else min(size, limit - len(data)))
                data += chunk
                if len(chunk) == size:
                    self.rfile.readline()
                elif limit is None:
                    self.truncated = True
                    break
        else:
            length = int(self.headers.get("Content-Length", "0") or "0")
            want = length if limit is None else min(length, limit)
            data = self.rfile.read(want)
            self.truncated = len(data) < want
        return data

    def journal(self, body, dropped):
        if not JOURNAL:
            return
        line = {"method": self.command, "path": self.path,
                "headers": ["%s: %s" % (k, v) for k, v in self.headers.items()],
                "body64": base64.b64encode(body).decode(), "dropped": dropped}
        with LOCK, open(JOURNAL, "a") as j:
            j.write(json.dumps(line) + "\n")

    def send_json(self, status, obj, headers=()):
        """Answers with the JSON of obj (an empty body for None) and the extra headers."""
        data = json.dumps(obj).encode() if obj is not None else b""
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        if data:
            self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        if data and status not in (204, 304):
            self.wfile.write(data)

    def form_fields(self, body):
        """The parts of a multipart/form-data body, in order, as (name, bytes)."""
        head = b"Content-Type: " + self.headers.get("Content-Type", "").encode() + b"\r\n\r\n"
        msg = email.parser.BytesParser().parsebytes(head + body)
        if not msg.is_multipart():
            return []
        return [(part.get_param("name", header="content-disposition"), part.get_payload(decode=True) or b"")
                for part in msg.get_payload()]

    def answer_script(self, answer):
        if "body64" in answer:
            data = base64.b64decode(answer["body64"])
        else:
            data = answer.get("body", "").encode()
        status = answer.get("status", 200)
        self.send_response(status)
        headers = answer.get("headers", [])
        for name, value in headers:
            self.send_header(name, value)
        if not any(name.lower() == "content-length" for name, _ in headers):
            self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        if self.command != "HEAD" and status not in (204, 304):
            self.wfile.write(data)

    def drop_connection(self):
        """Ends the connection without an answer."""
        self.close_connection = True
        try:
            self.connection.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass

    def own(self):
        """A stand-in built on this server answers its own routes here first; True when it did."""
        return False

    def whole(self):
        """Takes the request whole: the scripted answer or drop, and the journal. True when it was
        answered (or dropped) here; otherwise the method's own handling goes on."""
        self.body = None  # a kept-alive connection brings the next request to the same handler
        answer = script_answer(self.command, urllib.parse.urlsplit(self.path).path)
        drop = answer.get("drop_after") if answer else None
        body = self.read_body(drop)
        # A body cut short by the client is recorded as dropped and never answered or stored.
        self.journal(body, drop is not None or self.truncated)
        if drop is not None or self.truncated:
            self.drop_connection()
            return True
        if answer is not None:
            self.answer_script(answer)
            return True
        return False

    def do_other(self):
        if not self.own() and not self.whole():
            self.reply(404, "not found")

    do_PUT = do_DELETE = do_PATCH = do_HEAD = do_OPTIONS = do_other
    do_MKCOL = do_PROPFIND = do_PROPPATCH = do_MOVE = do_COPY = do_other

    def __getattr__(self, name):
        """Any other method name (a client may send any token as its method) is taken whole too."""
        if name.startswith("do_"):
            return self.do_other
        raise AttributeError(name)

    def record(self, **extra):
        line = {"method": self.command, "path": self.path, "session": self.headers.get("BruloSession")}
        line.update(extra)
        with LOCK, open(plugin_server.ARGS.record, "a") as rec:
            rec.write(json.dumps(line) + "\n")

    def do_GET(self):
        if self.own() or self.whole():
            return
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
        if self.own() or self.whole():
            return
        field = None
        for name, value in self.form_fields(self.read_body()):
            if name == "json":
                field = value.decode()
        self.record(json=field)
        answer = scripted(urllib.parse.urlsplit(self.path).path)
        if answer is None:
            answer = (table().get("POST", 201), "")
        self.reply(*answer)


class CloudServer(plugin_server.PluginServer):
    """This server as a process for the end-to-end tests, with its own test CA."""

    def __init__(self, table, journal=False, script=None, args=()):
        """With journal, the server records every request whole (journal()). `script` runs a
        stand-in built on this server instead (tests/peers/...), with its own `args`."""
        self.journal_path = None
        args = list(args)
        if journal:
            fd, self.journal_path = tempfile.mkstemp(prefix="hx_cloud_journal_", suffix=".jsonl")
            os.close(fd)
            args += ["--journal", self.journal_path]
        super().__init__(table, script=script or os.path.abspath(__file__), args=args)

    def records(self):
        with open(self.record_path) as f:
            return [json.loads(line) for line in f if line.strip()]

    def journal(self):
        """The requests recorded whole, in order, each with "body" (bytes) decoded."""
        if not self.journal_path or not os.path.exists(self.journal_path):
            return []
        with open(self.journal_path) as f:
            entries = [json.loads(line) for line in f if line.strip()]
        for e in entries:
            e["body"] = base64.b64decode(e["body64"])
        return entries

    def close(self):
        super().close()
        if self.journal_path and os.path.exists(self.journal_path):
            os.unlink(self.journal_path)

    def configure_cloud(self, root, serial=35007001, media_storage=False):
        """Makes the engine under root a provisioned controller whose authentication, session,
        event (both), device and plug-in servers are this one, trusting its CA; with
        media_storage, its media storage server too."""
        host = "127.0.0.1:%d" % self.port
        self.trust(root, host)
        with open(root + "/etc/vesk/servers.conf", "w") as f:
            f.write("Server_AuthD=%s\nServer_Event=%s\nServer_Event_Alt=%s\n" % (host, host, host))
            if media_storage:
                f.write("Server_Storage=%s\n" % host)
        for name, value in (("PK_AccessPoint", serial), ("PK_Account", 7), ("HW_Key", "hw-key")):
            with open(root + "/etc/vesk/" + name, "w") as f:
                f.write("%s\n" % value)


def take_arg(name):
    """Removes `name VALUE` from the command line and gives VALUE (None when absent)."""
    if name not in sys.argv:
        return None
    i = sys.argv.index(name)
    value = sys.argv[i + 1]
    del sys.argv[i:i + 2]
    return value


def serve(handler):
    """Serves with handler (this server's or a stand-in's built on it), --journal taken here."""
    global JOURNAL
    JOURNAL = take_arg("--journal")
    if JOURNAL:
        open(JOURNAL, "a").close()
    return plugin_server.main(handler)


if __name__ == "__main__":
    sys.exit(serve(Handler))
