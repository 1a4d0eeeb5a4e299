"""A local HTTPS server standing in for the maker's plug-in, provisioning and session servers, for
the end-to-end tests and the engine's unit tests.

Usage: plugin_server.py --cert PEM --key PEM --table FILE --record FILE
Binds a free port on 127.0.0.1, prints it on the first line of stdout, and serves until it is
terminated.

The table (JSON, read again at every request) maps a key to the body that is answered with 200;
a request whose key is not in the table gets 404. Keys:
  "/get_plugin_json2.php:<plugin>"      the plug-in record
  "/get_plugin_version2.php:<plugin>"   the current-version answer
  "/get_remote_version.php:<remote>"    the current layout version
  "/get_remote_json.php:<remote>"       the layout
  "/plugins/..."                        a file, by its whole path
  "/ProvisionPC.php:<MacAddress>"       the identity of a controller
  "/provision_user.php:<PK_AccessPoint>" the server list
  any other path, without its query     e.g. "/info/session/token"
The member "delays" maps such keys to seconds the answer is held back (a slow server).
Every request is appended to the record file as one JSON line {"path": path with query, "t": the
time it arrived, CLOCK_MONOTONIC seconds}.
"""
import argparse
import http.server
import json
import ssl
import sys
import time
import urllib.parse

ARGS = None


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, fmt, *args):
        pass

    def do_GET(self):
        with open(ARGS.record, "a") as rec:
            rec.write(json.dumps({"path": self.path, "t": time.monotonic()}) + "\n")
        url = urllib.parse.urlsplit(self.path)
        key = url.path
        if url.path.endswith(".php"):
            query = urllib.parse.parse_qsl(url.query, keep_blank_values=True)
            key += ":" + (query[0][1] if query else "")
        with open(ARGS.table) as f:
            table = json.load(f)
        body = table.get(key)
        time.sleep(table.get("delays", {}).get(key, 0))
        if body is None:
            self.send_response(404)
            self.send_header("Content-Length", "9")
            self.end_headers()
            self.wfile.write(b"not found")
            return
        if not isinstance(body, str):
            body = json.dumps(body)
        data = body.encode()
        self.send_response(200)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--cert", required=True)
    ap.add_argument("--key", required=True)
    ap.add_argument("--table", required=True)
    ap.add_argument("--record", required=True)
    global ARGS
    ARGS = ap.parse_args()
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(ARGS.cert, ARGS.key)
    server.socket = ctx.wrap_socket(server.socket, server_side=True)
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
