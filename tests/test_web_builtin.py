"""The web server's built-in handlers against real clients (curl, raw sockets) on 127.0.0.1.

Each test starts web_test_server without a "*" handler ("builtin"), with "root" a temporary folder
of files, pages and small sh scripts, and stops it.
"""
import hashlib
import os
import re
import select
import shutil
import socket
import subprocess
import tempfile

import pytest

BUILD = os.environ.get("HX_BUILD_DIR", "")
SERVER = os.path.join(BUILD, "web_test_server")
REALM = "example.com"

pytestmark = pytest.mark.skipif(not os.path.exists(SERVER), reason="web_test_server not built")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def read_all(s):
    out = b""
    while True:
        try:
            chunk = s.recv(65536)
        except ConnectionResetError:
            break
        if not chunk:
            break
        out += chunk
    return out


def write(path, data, mode=None):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data if isinstance(data, bytes) else data.encode())
    if mode:
        os.chmod(path, mode)


class Server:
    def __init__(self, root, *options):
        self.port = free_port()
        self.root = root
        self.log = tempfile.TemporaryFile()
        self.proc = subprocess.Popen([SERVER, str(self.port), "builtin", "root=" + root] + list(options),
                                     stdout=subprocess.PIPE, stderr=self.log)
        r, _, _ = select.select([self.proc.stdout], [], [], 10)
        assert r and self.proc.stdout.readline().strip() == b"ready"

    def stop(self):
        self.proc.terminate()
        try:
            rc = self.proc.wait(20)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            rc = "hung at stop"
        self.proc.stdout.close()
        text = self.log_text() if rc != 0 else ""
        self.log.close()
        assert rc == 0, "%s\n%s" % (rc, text[-4000:])  # a clean stop, and no sanitizer report

    def log_text(self):
        self.log.seek(0)
        return self.log.read().decode(errors="replace")

    def raw(self, data):
        with socket.create_connection(("127.0.0.1", self.port), timeout=10) as s:
            s.settimeout(10)
            s.sendall(data)
            return read_all(s)

    def get(self, path, method="GET", headers="", body=b""):
        head = "%s %s HTTP/1.1\r\n%s" % (method, path, headers)
        if body or method in ("POST", "PUT"):
            head += "Content-Length: %d\r\n" % len(body)
        answer = self.raw(head.encode() + b"\r\n" + body)
        head, _, payload = answer.partition(b"\r\n\r\n")
        lines = head.decode(errors="replace").split("\r\n")
        fields = {}
        for line in lines[1:]:
            name, _, value = line.partition(": ")
            fields[name.lower()] = value
        return lines[0], fields, payload


@pytest.fixture
def root():
    d = tempfile.mkdtemp(prefix="hx_web_builtin_")
    yield d
    shutil.rmtree(d)


@pytest.fixture(scope="module")
def module_root():
    d = tempfile.mkdtemp(prefix="hx_web_builtin_")
    yield d
    shutil.rmtree(d)


# One server for the read-only tests of files, directories and refusals.
@pytest.fixture(scope="module")
def site(module_root):
    root = module_root
    write(os.path.join(root, "f.bin"), bytes(range(100)))
    for name in ("a.HTML", "b.Css", "c.jpeg", "d.unknown", "e.foo", "g.txt"):
        write(os.path.join(root, "types", name), "x")
    write(os.path.join(root, "dir", "small.txt"), "12")
    write(os.path.join(root, "dir", "big.txt"), "x" * 2000)
    write(os.path.join(root, "dir", "<b>.txt"), "123")
    os.makedirs(os.path.join(root, "dir", "zsub"))
    write(os.path.join(root, "withindex", "index.htm"), "the index")
    os.utime(os.path.join(root, "f.bin"), (1700000000, 1700000000))
    os.symlink("/etc", os.path.join(root, "out"))
    srv = Server(root, "mime_types=.foo=application/x-foo,.TXT=text/x-mine")
    yield srv
    srv.stop()


# --- Files ------------------------------------------------------------------------------------

@pytest.mark.parametrize("range_header, status, content_range, body", [
    ("bytes=10-", "206 Partial Content", "bytes 10-99/100", bytes(range(10, 100))),
    ("bytes=10-19", "206 Partial Content", "bytes 10-19/100", bytes(range(10, 20))),
    ("bytes=95-500", "206 Partial Content", "bytes 95-99/100", bytes(range(95, 100))),  # cut to the end
    ("bytes=100-", "416 Requested Range Not Satisfiable", "bytes */100", b""),
    ("bytes=20-10", "416 Requested Range Not Satisfiable", "bytes */100", b""),
    ("bytes=-5", "200 OK", None, bytes(range(100))),         # not read: the whole file
    ("pages=1-2", "200 OK", None, bytes(range(100))),
])
def test_ranges(site, range_header, status, content_range, body):
    line, fields, payload = site.get("/f.bin", headers="Range: %s\r\n" % range_header)
    assert line == "HTTP/1.1 " + status
    assert fields.get("content-range") == content_range
    assert payload == body
    assert int(fields["content-length"]) == len(body)


def test_file_answer_fields(site):
    line, fields, payload = site.get("/f.bin")
    assert line == "HTTP/1.1 200 OK" and len(payload) == 100
    assert fields["etag"] == '"%x.%x"' % (1700000000, 100)
    assert fields["accept-ranges"] == "bytes" and fields["connection"] == "close"
    assert "Nov 2023" in fields["last-modified"]
    line, fields, payload = site.get("/f.bin", method="HEAD")
    assert line == "HTTP/1.1 200 OK" and fields["content-length"] == "100" and payload == b""


@pytest.mark.parametrize("name, mime", [
    ("a.HTML", "text/html"), ("b.Css", "text/css"), ("c.jpeg", "image/jpeg"), ("d.unknown", "text/plain"),
    ("e.foo", "application/x-foo"), ("g.txt", "text/x-mine"),
])
def test_content_types(site, name, mime):
    assert site.get("/types/" + name)[1]["content-type"] == mime


@pytest.mark.parametrize("date, status", [
    ("01/Jan/2030 10:00:00", "304 Not Modified"),
    ("01 Jan 2030 10:00:00", "304 Not Modified"),
    ("Tue, 01 Jan 2030 10:00:00 GMT", "304 Not Modified"),
    ("01-Jan-2030 10:00:00", "304 Not Modified"),
    ("01 Jan 30 10:00:00", "304 Not Modified"),        # a year below 70 is 20xx
    ("01 Jan 2001 10:00:00", "200 OK"),                # before the file
    ("01 jan 2030 10:00:00", "200 OK"),                # month names are exact
    ("tomorrow", "200 OK"),                            # not a date: ignored
])
def test_if_modified_since(site, date, status):
    line, _, payload = site.get("/f.bin", headers="If-Modified-Since: %s\r\n" % date)
    assert line == "HTTP/1.1 " + status
    assert len(payload) == (0 if status.startswith("304") else 100)


# --- Directories and refusals -------------------------------------------------------------------

def test_directories(site):
    line, fields, _ = site.get("/dir")
    assert line == "HTTP/1.1 301 Moved Permanently" and fields["location"] == "/dir/"
    assert site.get("/withindex/")[2] == b"the index"
    line, fields, page = site.get("/dir/?sd")
    assert line == "HTTP/1.1 200 OK" and fields["content-type"] == "text/html; charset=utf-8"
    page = page.decode()
    names = re.findall(r'<tr><td><a href="[^"]*">([^<]*)</a>', page)
    assert names == ["Parent directory", "zsub/", "big.txt", "&lt;b&gt;.txt", "small.txt"]
    assert '<a href="/dir/%3Cb%3E.txt">' in page and "<b>" not in page
    assert 'href="?sa"' in page
    assert "[DIRECTORY]" in page and "2.0k" in page


def test_listing_denied(root):
    os.makedirs(os.path.join(root, "d"))
    srv = Server(root, "dir_list=no")
    try:
        line, _, body = srv.get("/d/")
        assert line == "HTTP/1.1 403 Directory Listing Denied" and b"Directory listing denied" in body
    finally:
        srv.stop()


@pytest.mark.parametrize("path, status", [
    ("/.htpasswd", "403 Forbidden"),
    ("/x.htpasswd.bak", "403 Forbidden"),
    ("/out/passwd", "403 Forbidden"),              # a link pointing out of the root
    ("/out/", "403 Forbidden"),
    ("/../f.bin", "200 OK"),                       # ".." is dropped, so this is /f.bin
    ("/%2e%2e/%2e%2e/etc/passwd", "404 Not Found"),
    ("/missing", "404 Not Found"),
])
def test_refusals(site, path, status):
    assert site.get(path)[0] == "HTTP/1.1 " + status


# --- CGI ----------------------------------------------------------------------------------------

CGI_STATUS = b"""#!/bin/sh
printf 'Status: 404\\r\\nX-Kind: missing\\r\\nContent-Type: text/plain\\r\\n\\r\\nnot here'
"""
CGI_ENV = b"""#!/bin/sh
printf 'Content-Type: text/plain\\n\\n'
env | sort
"""
CGI_ECHO = b"""#!/bin/sh
printf 'Content-Type: text/plain\\n\\n'
printf 'got:'
cat
"""
CGI_BAD = b"""#!/bin/sh
printf 'no headers here'
"""


@pytest.fixture(scope="module")
def cgi(module_root):
    root = os.path.join(module_root, "cgi_site")
    for name, text in (("status.cgi", CGI_STATUS), ("env.cgi", CGI_ENV), ("echo.cgi", CGI_ECHO),
                       ("bad.cgi", CGI_BAD)):
        write(os.path.join(root, "cgi", name), text, 0o755)
    srv = Server(root, "cgi_env=EXTRA=one", "auth_realm=test realm")
    yield srv
    srv.stop()


def children_of(pid):
    out = subprocess.run(["ps", "-o", "pid=,stat=", "--ppid", str(pid)], capture_output=True, text=True).stdout
    return [line.split() for line in out.splitlines()]


def test_cgi_status_and_headers(cgi):
    answer = cgi.raw(b"GET /cgi/status.cgi HTTP/1.1\r\n\r\n")
    assert answer.startswith(b"HTTP/1.1 404 OK\r\n")
    assert b"X-Kind: missing\r\n" in answer and answer.endswith(b"\r\n\r\nnot here")
    assert children_of(cgi.proc.pid) == []  # reaped: no zombie left


def test_cgi_post_body_reaches_the_program(cgi):
    line, _, body = cgi.get("/cgi/echo.cgi", method="POST", body=b"a=1&b=2")
    assert line == "HTTP/1.1 200 OK" and body == b"got:a=1&b=2"
    assert cgi.get("/cgi/echo.cgi", method="HEAD")[0] == "HTTP/1.1 501 Not Implemented"


def test_cgi_environment(cgi):
    _, _, body = cgi.get("/cgi/env.cgi?x=1", headers="X-Thing: yes\r\nProxy: http://10.0.0.1:1\r\n")
    env = dict(line.split("=", 1) for line in body.decode().splitlines() if "=" in line)
    root = cgi.root
    expected = {
        "SERVER_NAME": "test realm", "GATEWAY_INTERFACE": "CGI/1.1", "SERVER_PROTOCOL": "HTTP/1.1",
        "REDIRECT_STATUS": "200", "SERVER_PORT": str(cgi.port), "SERVER_ROOT": root, "DOCUMENT_ROOT": root,
        "REQUEST_METHOD": "GET", "REMOTE_ADDR": "127.0.0.1", "REQUEST_URI": "/cgi/env.cgi",
        "SCRIPT_NAME": "/cgi/env.cgi", "SCRIPT_FILENAME": "env.cgi", "PATH_TRANSLATED": root + "/cgi/env.cgi",
        "HTTPS": "off", "QUERY_STRING": "x=1", "HTTP_X_THING": "yes", "EXTRA": "one",
    }
    assert {k: env.get(k) for k in expected} == expected
    assert "HTTP_PROXY" not in env and "REMOTE_PORT" in env and "PATH" in env


def test_cgi_environment_block_is_bounded(cgi):
    _, _, body = cgi.get("/cgi/env.cgi", headers="X-Big: %s\r\n" % ("b" * 5000))
    assert b"HTTP_X_BIG" not in body and b"EXTRA=one" in body
    assert "HTTP_X_BIG left out of the CGI environment" in cgi.log_text()


def test_cgi_malformed_headers(cgi):
    line, _, body = cgi.get("/cgi/bad.cgi")
    assert line == "HTTP/1.1 500 Internal Server Error"
    assert b"CGI program sent malformed HTTP headers: [no headers here]" in body


# --- SSI ----------------------------------------------------------------------------------------

def test_ssi_includes(root):
    write(os.path.join(root, "inc", "v.txt"), "[virtual]")
    write(os.path.join(root, "pages", "r.txt"), "[relative]")
    write(os.path.join(root, "pages", "nested.shtml"), "[nested <!--#include \"r.txt\" -->]")
    absolute = os.path.join(root, "abs.txt")
    write(absolute, "[file]")
    write(os.path.join(root, "pages", "p.shtml"),
          '<h1>a</h1><!--#include virtual="inc/v.txt" --><!--#include file="%s" -->'
          '<!--#include "r.txt" --><!--#include "nested.shtml" --><!--#exec "echo run  by exec" -->'
          '<!--#include virtual="../../etc/passwd" --><!--#bogus --><!-- plain -->' % absolute)
    srv = Server(root)
    try:
        line, fields, body = srv.get("/pages/p.shtml")
        assert line == "HTTP/1.1 200 OK" and fields["content-type"] == "text/html"
        assert body == (b"<h1>a</h1>[virtual][file][relative][nested [relative]]run by exec\n<!-- plain -->")
        log = srv.log_text()
        assert "unknown SSI command" in log and "Cannot open SSI #include" in log
    finally:
        srv.stop()


def test_ssi_page_including_itself_stops_at_depth_ten(root):
    write(os.path.join(root, "self.shtml"), 'A<!--#include "self.shtml" -->')
    srv = Server(root)
    try:
        assert srv.get("/self.shtml")[2] == b"A" * 11
        assert "SSI #include level is too deep (%s/self.shtml)" % root in srv.log_text()
    finally:
        srv.stop()


# --- PUT and DELETE -----------------------------------------------------------------------------

def digest_header(nonce, uri, method, user="alice", password="wonder"):
    md5 = lambda s: hashlib.md5(s.encode()).hexdigest()
    ha1 = md5("%s:%s:%s" % (user, REALM, password))
    ha2 = md5("%s:%s" % (method, uri))
    resp = md5("%s:%s:00000001:abcdef:auth:%s" % (ha1, nonce, ha2))
    return ('Authorization: Digest username="%s", realm="%s", nonce="%s", uri="%s", '
            'cnonce="abcdef", nc=00000001, qop=auth, response="%s"\r\n' % (user, REALM, nonce, uri, resp))


def htdigest(path):
    subprocess.run(["htdigest", "-c", path, REALM, "alice"], input=b"wonder\nwonder\n",
                   capture_output=True, check=True)


@pytest.fixture(scope="module")
def uploads(module_root):
    root = os.path.join(module_root, "upload_site")
    os.makedirs(root)
    pw = tempfile.NamedTemporaryFile(delete=False)
    pw.close()
    htdigest(pw.name)
    srv = Server(root, "auth_PUT=" + pw.name)
    yield srv
    srv.stop()
    os.unlink(pw.name)


def authorised(srv, method, path, body=b"", headers=""):
    line, fields, _ = srv.get(path, method=method, body=body, headers=headers)
    assert line == "HTTP/1.1 401 Unauthorized"
    nonce = re.search(r'nonce="([^"]+)"', fields["www-authenticate"]).group(1)
    return srv.get(path, method=method, body=body, headers=headers + digest_header(nonce, path, method))


def test_put_and_delete(uploads):
    target = os.path.join(uploads.root, "a", "b", "c.txt")
    assert authorised(uploads, "PUT", "/a/b/c.txt", b"first")[0] == "HTTP/1.1 201 OK"
    assert open(target, "rb").read() == b"first"
    assert authorised(uploads, "PUT", "/a/b/c.txt", b"second")[0] == "HTTP/1.1 200 OK"
    assert open(target, "rb").read() == b"second"
    assert sorted(os.listdir(os.path.dirname(target))) == ["c.txt"]  # no temporary left behind
    line, _, body = authorised(uploads, "DELETE", "/a/b/c.txt")
    assert line == "HTTP/1.1 200 OK" and body == b"Error 200: OK\n"
    assert not os.path.exists(target)


@pytest.mark.parametrize("method, path, headers, status", [
    ("PUT", "/x.cgi", "", "403 Forbidden"),
    ("PUT", "/x.SHTML", "", "403 Forbidden"),
    ("PUT", "/r.txt", "Range: bytes=0-1\r\n", "501 Not Implemented"),
    ("DELETE", "/missing.txt", "", "500 Internal Server Error"),
])
def test_put_and_delete_refusals(uploads, method, path, headers, status):
    assert authorised(uploads, method, path, b"xy" if method == "PUT" else b"", headers)[0] == "HTTP/1.1 " + status


def test_put_through_a_link_out_of_the_root_is_refused(uploads):
    outside = tempfile.mkdtemp(prefix="hx_web_outside_")
    try:
        os.symlink(outside, os.path.join(uploads.root, "out"))
        # Refused before the credentials are even asked for, like any path out of the root.
        assert uploads.get("/out/evil", method="PUT", body=b"xy")[0] == "HTTP/1.1 403 Forbidden"
        assert uploads.get("/out/new/evil", method="PUT", body=b"xy")[0] == "HTTP/1.1 403 Forbidden"
        assert os.listdir(outside) == []
    finally:
        shutil.rmtree(outside)


def test_put_without_credentials_or_auth_file(root):
    srv = Server(root)
    try:
        assert srv.get("/n.txt", method="PUT", body=b"x")[0] == "HTTP/1.1 401 Unauthorized"
        assert srv.get("/n.txt", method="DELETE")[0] == "HTTP/1.1 401 Unauthorized"
        assert not os.path.exists(os.path.join(root, "n.txt"))
    finally:
        srv.stop()


def test_put_with_curl_digest(uploads):
    with tempfile.NamedTemporaryFile() as f:
        f.write(b"from curl")
        f.flush()
        out = subprocess.run(["curl", "-s", "-o", "/dev/null", "-w", "%{http_code}", "-m", "10", "--digest",
                              "-u", "alice:wonder", "-T", f.name, "http://127.0.0.1:%d/up/file.txt" % uploads.port],
                             capture_output=True)
    assert out.stdout == b"201"
    assert open(os.path.join(uploads.root, "up", "file.txt"), "rb").read() == b"from curl"


# --- Administration page ------------------------------------------------------------------------

def test_admin_page_saves_with_digest(root):
    pw = os.path.join(root, "..", os.path.basename(root) + ".pw")
    htdigest(pw)
    os.makedirs(os.path.join(root, "d"))
    srv = Server(root, "admin_uri=/admin", "auth_gpass=" + pw)
    try:
        assert srv.get("/d/")[0] == "HTTP/1.1 401 Unauthorized"  # the passwords file governs everything
        line, _, page = authorised(srv, "POST", "/admin", b"o=dir_list&v=no")
        assert line == "HTTP/1.1 200 OK"
        assert b'<p style="color: green">Saved: dir_list=no</p>' in page
        assert b"<td>dir_list</td>" in page and b"value='no'" in page
        assert authorised(srv, "GET", "/d/")[0] == "HTTP/1.1 403 Directory Listing Denied"
    finally:
        srv.stop()
        os.unlink(pw)


def test_admin_page_without_passwords_file(root):
    os.makedirs(os.path.join(root, "d"))
    srv = Server(root, "admin_uri=/admin", "cgi_interp=<i>'x")
    try:
        line, _, page = srv.get("/admin")
        assert line == "HTTP/1.1 200 OK" and page.startswith(b"<html><body><h1>Mongoose v. 2.8</h1>")
        assert b"value='&lt;i&gt;&#39;x'" in page and b"<i>" not in page
        assert srv.get("/admin", method="POST", body=b"o=dir_list&v=no")[0] == "HTTP/1.1 403 Forbidden"
        assert srv.get("/d/")[0] == "HTTP/1.1 200 OK"
    finally:
        srv.stop()
