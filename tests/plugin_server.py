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
A body given as {"base64": text} is answered as the bytes it encodes (binary files).
Every request is appended to the record file as one JSON line {"path": path with query, "t": the
time it arrived, CLOCK_MONOTONIC seconds}.

Imported, it gives the end-to-end tests `PluginServer`: this server as a process, with a test CA of
its own, and the settings that make an engine root trust it and send its requests there.
"""
import argparse
import base64
import http.server
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import urllib.parse

# The HTTP client tests' server script, for its serve().
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "KolderUtils", "tests", "data"))
import http_test_server  # noqa: E402

ARGS = None


def openssl(*args):
    subprocess.run(["openssl"] + list(args), check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


class PluginServer:
    """The server on 127.0.0.1 with a certificate of its own test CA (`script`: another server
    script of the same arguments, e.g. cloud_server.py; `args`: more arguments for it)."""

    def __init__(self, table, script=None, args=()):
        self.dir = tempfile.mkdtemp(prefix="hx_plugsrv_")
        d = self.dir
        openssl("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
                d + "/ca.key", "-out", d + "/ca.pem", "-days", "2", "-subj", "/CN=Plugin Test CA", "-addext",
                "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign")
        with open(d + "/srv.ext", "w") as f:
            # bkt.localhost: an object store's virtual-hosted bucket on this server.
            f.write("subjectAltName=IP:127.0.0.1,DNS:localhost,DNS:bkt.localhost\n"
                    "basicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n")
        openssl("req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
                d + "/srv.key", "-out", d + "/srv.csr", "-subj", "/CN=plugins")
        openssl("x509", "-req", "-in", d + "/srv.csr", "-CA", d + "/ca.pem", "-CAkey", d + "/ca.key",
                "-CAcreateserial", "-out", d + "/srv.pem", "-days", "2", "-extfile", d + "/srv.ext")
        self.table_path = d + "/table.json"
        self.record_path = d + "/record.jsonl"
        self.set_table(table)
        open(self.record_path, "w").close()
        self.proc = subprocess.Popen([sys.executable, script or __file__, "--cert", d + "/srv.pem", "--key", d + "/srv.key",
                                      "--table", self.table_path, "--record", self.record_path] + list(args),
                                     stdout=subprocess.PIPE, text=True)
        self.port = int(self.proc.stdout.readline())

    def set_table(self, table):
        with open(self.table_path, "w") as f:
            json.dump(table, f)

    def requests(self):
        with open(self.record_path) as f:
            return [json.loads(line)["path"] for line in f if line.strip()]

    def trust(self, root, primary, more=""):
        """Makes the engine under root trust this server's CA, with `primary` as its plug-in host
        and this server as the alternate; `more` adds settings to the same file."""
        with open(root + "/etc/vesk/test_ca.pem", "w") as f:
            f.write(open(self.dir + "/ca.pem").read())
        with open(root + "/etc/vesk/vesk.conf", "a") as f:
            f.write("CA_FILE=/etc/vesk/test_ca.pem\nPluginServer=%s\nPluginServer2=127.0.0.1:%d\n%s"
                    % (primary, self.port, more))

    def configure(self, root):
        """Trusts the CA, names a dead primary plug-in host, so every request also tries the
        alternate, and this server as the provisioning host."""
        self.trust(root, "127.0.0.1:1", "ProvisionServer=127.0.0.1:%d\n" % self.port)
        with open(root + "/etc/vesk/HW_Key", "w") as f:
            f.write("key&with=odd chars\n")

    def close(self):
        self.proc.terminate()
        self.proc.wait(timeout=10)
        shutil.rmtree(self.dir, ignore_errors=True)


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
            self.reply(404, "not found")
        elif isinstance(body, dict) and list(body) == ["base64"]:
            self.reply(200, base64.b64decode(body["base64"]))
        else:
            self.reply(200, body if isinstance(body, str) else json.dumps(body))

    def reply(self, status, body):
        data = body if isinstance(body, bytes) else body.encode()
        self.send_response(status)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)


def main(handler=None):
    """Serves with `handler` (this server's own when None; cloud_server.py passes its own)."""
    ap = argparse.ArgumentParser()
    ap.add_argument("--cert", required=True)
    ap.add_argument("--key", required=True)
    ap.add_argument("--table", required=True)
    ap.add_argument("--record", required=True)
    global ARGS
    ARGS = ap.parse_args()
    http_test_server.serve(handler or Handler, ARGS.cert, ARGS.key)


if __name__ == "__main__":
    sys.exit(main())
