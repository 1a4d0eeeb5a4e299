"""A stand-in peer controller for the end-to-end tests: answers the peer requests on port 3480 from
files in a folder, so a test can change the answers between steps, and records each request.

    python3 quelo_peer.py DIR

Files read on every request (absent: an empty 404): DIR/status (answer of id=status), DIR/sud,
DIR/action, DIR/master_registering; DIR/delay holds seconds to wait before a status answer. Each
request's path and query is appended to DIR/requests.log with the time, one line each. DIR/ready
appears once the port is bound. The server stops by itself after DIR/stop appears or 600 s.
"""
import http.server
import os
import sys
import threading
import time
import urllib.parse

DIR = sys.argv[1]


def read(name):
    try:
        with open(os.path.join(DIR, name), "rb") as f:
            return f.read()
    except FileNotFoundError:
        return None


class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        with open(os.path.join(DIR, "requests.log"), "a") as f:
            f.write("%.3f %s\n" % (time.time(), self.path))
        query = urllib.parse.parse_qs(urllib.parse.urlsplit(self.path).query)
        request = (query.get("id") or [""])[0]
        if request == "status":
            delay = read("delay")
            if delay:
                time.sleep(min(float(delay), 10))
        body = read(request) if request in ("status", "sud", "action", "master_registering") else None
        self.send_response(200 if body is not None else 404)
        self.send_header("Content-Length", str(len(body or b"")))
        self.end_headers()
        self.wfile.write(body or b"")

    def log_message(self, *args):
        pass


server = http.server.ThreadingHTTPServer(("0.0.0.0", 3480), Handler)
server.daemon_threads = True
threading.Thread(target=server.serve_forever, daemon=True).start()
open(os.path.join(DIR, "ready"), "w").close()
end = time.monotonic() + 600
while time.monotonic() < end and not os.path.exists(os.path.join(DIR, "stop")):
    time.sleep(0.2)
server.shutdown()
