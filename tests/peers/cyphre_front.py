"""A local HTTPS stand-in for the Cyphre storage service, for the cloud-storage library's tests: a
real WebDAV server (Apache 2 with mod_dav and mod_dav_fs, basic authentication, on a loopback port
of its own) behind this thin front, which forwards every /dav/ request to it and adds what only
the service does. It is also the media service (it serves everything tests/cloud_server.py serves,
with the same table, record, journal and "script"), so one journal shows the order of all
requests of an upload.

Usage: cyphre_front.py --cert PEM --key PEM --table FILE --record FILE [--journal FILE]
                       --dav-dir DIR --dav-user USER --dav-password PW

DIR/dav is the WebDAV tree (DIR also holds Apache's configuration and logs); USER/PW is the one
account Apache accepts. The front stops Apache when it is terminated.

What the front adds to the WebDAV requests (paths with doubled slashes are taken as single):
  PUT with "X-Cyphre-Create-Parent: true"   the missing parent collections are made first (MKCOL)
  PUT answered 201 or 204                   "X-Public-Link: /dav/<path>" and a hexadecimal ETag
  PUT with "X-Cyphre-Make-Room: ..."        when the table holds "deleted" (a list of paths below
                                            /dav/), those files are deleted and the list comes
                                            back base64-encoded in "X-Cyphre-Deleted-JSON"
  POST /jobs                                a transcoding job: the multipart form's part names and
                                            values ("file" as its byte count) are recorded in
                                            order as {"path": "/jobs", "form": [[name, value]...],
                                            "token": the "Authorization: Token token=" value};
                                            answered 200 {"job": "J<n>", "status": "queued"}
A scripted {"drop_after": N} for a /dav/ PUT (or the table's "put_drop_after": N, for every PUT)
reads N bytes of the body, stores those bytes (as a
service that keeps what arrived would) and drops the connection without an answer.
"""
import base64
import http.client
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import threading
import time
import urllib.parse
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import cloud_server  # noqa: E402
import local_apache  # noqa: E402

DAV = {"port": 0, "proc": None}
JOBS = {"n": 0}
JOBS_LOCK = threading.Lock()

APACHE_BODY = """DavLockDB {d}/lock/DavLock
DocumentRoot {d}
<Directory {d}/dav>
  Dav On
  AuthType Basic
  AuthName "cyphre"
  AuthBasicProvider file
  AuthUserFile {d}/dav.users
  Require valid-user
</Directory>
"""


def start_apache(d, user, password):
    for sub in ("dav", "lock"):
        os.makedirs(os.path.join(d, sub), exist_ok=True)
    subprocess.run(["htpasswd", "-cbB", os.path.join(d, "dav.users"), user, password], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    if os.getuid() == 0:  # Apache's workers run as nobody: they must write the tree
        for sub in ("dav", "lock"):
            shutil.chown(os.path.join(d, sub), "nobody", "nogroup")
        os.chmod(os.path.join(d, "dav.users"), 0o644)
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        port = s.getsockname()[1]
    with open(os.path.join(d, "httpd.conf"), "w") as f:
        f.write(local_apache.config(d, port, ["auth_basic", "dav", "dav_fs"], APACHE_BODY))
    proc = subprocess.Popen(["apache2", "-f", os.path.join(d, "httpd.conf"), "-DFOREGROUND"],
                            stdin=subprocess.DEVNULL)
    for _ in range(200):
        try:
            socket.create_connection(("127.0.0.1", port), timeout=0.2).close()
            break
        except OSError:
            if proc.poll() is not None:
                raise SystemExit("apache2 did not start")
            time.sleep(0.05)
    DAV["port"], DAV["proc"] = port, proc


def stop_apache(*_):
    if DAV["proc"] and DAV["proc"].poll() is None:
        DAV["proc"].terminate()
        DAV["proc"].wait(timeout=10)
    sys.exit(0)


def dav_request(method, path, headers, body=b""):
    conn = http.client.HTTPConnection("127.0.0.1", DAV["port"], timeout=30)
    try:
        conn.request(method, urllib.parse.quote(path, safe="/%!"), body=body, headers=headers)
        r = conn.getresponse()
        return r.status, r.getheaders(), r.read()
    finally:
        conn.close()


class Handler(cloud_server.Handler):
    def dav_path(self):
        path = urllib.parse.unquote(urllib.parse.urlsplit(self.path).path)
        while "//" in path:
            path = path.replace("//", "/")
        return path if path.startswith("/dav/") else None

    def forward(self):
        """Handles a /dav/ request; False for any other path."""
        self.body = None
        path = self.dav_path()
        if path is None:
            return False
        answer = cloud_server.script_answer(self.command, path)
        drop = answer.get("drop_after") if answer else None
        if self.command == "PUT" and drop is None:
            drop = cloud_server.table().get("put_drop_after")
        body = self.read_body(drop)
        self.journal(body, drop is not None or self.truncated)
        if answer is not None and drop is None:
            self.answer_script(answer)
            return True
        headers = {k: v for k, v in self.headers.items()
                   if k.lower() in ("authorization", "content-type", "depth", "overwrite", "destination")}
        extra = []
        if self.command == "PUT":
            if self.headers.get("X-Cyphre-Create-Parent", "").lower() == "true":
                parts = path.strip("/").split("/")
                for i in range(2, len(parts)):
                    dav_request("MKCOL", "/" + "/".join(parts[:i]) + "/", headers)
            deleted = cloud_server.table().get("deleted")
            if self.headers.get("X-Cyphre-Make-Room") and deleted is not None:
                for gone in deleted:
                    if isinstance(gone, str):
                        dav_request("DELETE", "/dav/" + gone.lstrip("/"), headers)
                extra.append(("X-Cyphre-Deleted-JSON", base64.b64encode(json.dumps(deleted).encode()).decode()))
        status, reply_headers, reply = dav_request(self.command, path, headers, body)
        if drop is not None or self.truncated:
            self.drop_connection()
            return True
        if self.command == "PUT" and status in (201, 204):
            extra.append(("X-Public-Link", path))
            extra.append(("ETag", '"%x"' % (zlib.crc32(body) or 1)))
        self.send_response(status)
        for name, value in reply_headers:
            if name.lower() in ("content-type", "dav", "www-authenticate"):
                self.send_header(name, value)
        for name, value in extra:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(reply)))
        self.end_headers()
        if status not in (204, 304):
            self.wfile.write(reply)
        return True

    def job(self):
        self.body = None
        if urllib.parse.urlsplit(self.path).path != "/jobs":
            return False
        body = self.read_body()
        self.journal(body, self.truncated)
        form = [[name, len(value) if name == "file" else value.decode()] for name, value in self.form_fields(body)]
        auth = self.headers.get("Authorization", "")
        self.record(form=form, token=auth[len("Token token="):] if auth.startswith("Token token=") else None)
        with JOBS_LOCK:
            JOBS["n"] += 1
            n = JOBS["n"]
        self.reply(200, json.dumps({"job": "J%d" % n, "status": "queued"}))
        return True

    def own(self):
        return self.job() if self.command == "POST" else self.forward()


if __name__ == "__main__":
    dav_dir = cloud_server.take_arg("--dav-dir")
    dav_user, dav_password = cloud_server.take_arg("--dav-user"), cloud_server.take_arg("--dav-password")
    start_apache(os.path.abspath(dav_dir), dav_user, dav_password)
    signal.signal(signal.SIGTERM, stop_apache)
    signal.signal(signal.SIGINT, stop_apache)
    try:
        sys.exit(cloud_server.serve(Handler))
    finally:
        stop_apache()
