"""The web server against real clients on 127.0.0.1: raw sockets, curl and htdigest.

Each test starts web_test_server (one "*" handler echoing the request) on a free port and stops it.
"""
import hashlib
import os
import re
import select
import shutil
import signal
import socket
import subprocess
import tempfile
import time

import pytest

BUILD = os.environ.get("HX_BUILD_DIR", "")
SERVER = os.path.join(BUILD, "web_test_server")
REALM = "example.com"

pytestmark = pytest.mark.skipif(not os.path.exists(SERVER), reason="web_test_server not built")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Server:
    def __init__(self, *options, root=None):
        self.port = free_port()
        self.root = root
        args = [SERVER, str(self.port)] + list(options)
        if root:
            args.append("root=" + root)
        self.proc = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self._pending = b""
        assert self.readline(10) == "ready"

    def readline(self, timeout):
        # Read the pipe unbuffered: lines that arrive together must not hide in a file object's
        # buffer, where select cannot see them.
        fd = self.proc.stdout.fileno()
        while b"\n" not in self._pending:
            r, _, _ = select.select([fd], [], [], timeout)
            if not r:
                return None
            chunk = os.read(fd, 4096)
            if not chunk:
                return None
            self._pending += chunk
        line, self._pending = self._pending.split(b"\n", 1)
        return line.decode().strip()

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGUSR1)
            self.proc.terminate()
            try:
                rc = self.proc.wait(20)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
                rc = "hung at stop"
            self.proc.stdout.close()
            assert rc == 0, rc  # a clean stop, and no sanitizer report

    def connect(self):
        s = socket.create_connection(("127.0.0.1", self.port), timeout=10)
        s.settimeout(10)
        return s

    def raw(self, data, timeout=10):
        """Sends bytes, returns everything answered until the server closes."""
        with self.connect() as s:
            s.settimeout(timeout)
            s.sendall(data)
            return read_all(s)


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


@pytest.fixture
def server():
    srv = Server("max_body_size=1000")
    yield srv
    srv.stop()


@pytest.mark.parametrize("request_bytes, expected", [
    (b"GARBAGE\r\n\r\n", b"HTTP/1.1 400 Bad Request"),
    (b"OPTIONS / HTTP/1.1\r\n\r\n", b"HTTP/1.1 400 Bad Request"),
    (b"GET / HTTP/1.1 trailing\r\n\r\n", b"HTTP/1.1 400 Bad Request"),
    (b"GET / HTTP/1.2\r\n\r\n", b"HTTP/1.1 505 HTTP version not supported"),
    (b"GET / HTTP/2.0\r\n\r\n", b"HTTP/1.1 505 HTTP version not supported"),
    (b"POST / HTTP/1.1\r\n\r\n", b"HTTP/1.1 411 Length Required"),
    (b"POST / HTTP/1.1\r\nContent-Length: -5\r\n\r\n", b"HTTP/1.1 400 Bad Request"),
    (b"POST / HTTP/1.1\r\nContent-Length: 12abc\r\n\r\n", b"HTTP/1.1 400 Bad Request"),
    (b"POST / HTTP/1.1\r\nContent-Length: 1001\r\n\r\n", b"HTTP/1.1 413 Request Entity Too Large"),
    (b"POST / HTTP/1.1\r\nContent-Length: 3\r\nExpect: magic\r\n\r\nabc", b"HTTP/1.1 417 Expectation Failed"),
    (b"GET /a//b/../c?x=%41 HTTP/1.0\r\n\r\n", b"uri=/a/b//c\nquery=x=%41\n"),
    (b"GET /%7e/x+y HTTP/1.1\r\n\r\n", b"uri=/~/x+y\n"),
])
def test_request_edges(server, request_bytes, expected):
    answer = server.raw(request_bytes)
    assert expected in answer


def test_bad_request_line_detail(server):
    assert b"Can not parse request: [GARBAGE" in server.raw(b"GARBAGE\r\n\r\n")


@pytest.mark.parametrize("request_bytes", [
    b"GET /" + b"a" * 9000 + b" HTTP/1.1\r\n\r\n",     # head larger than the buffer
    b"GET / HTTP/1.1\r\nX-A:\tb\r\n",                  # control character, head not complete
])
def test_heads_without_answer(server, request_bytes):
    assert server.raw(request_bytes) == b""


def test_cut_off_head_gets_no_answer(server):
    with server.connect() as s:
        s.sendall(b"GET / HTTP/1.1\r\nHost: x\r\n")
        s.shutdown(socket.SHUT_WR)
        assert read_all(s) == b""


CONTINUE = b"HTTP/1.1 100 Continue\r\n\r\n"


def interim_answer(s):
    """The interim answer to an "Expect: 100-continue" head: as many bytes as "100 Continue" has,
    however the stream splits them (fewer only when the server closes)."""
    got = b""
    while len(got) < len(CONTINUE):
        chunk = s.recv(len(CONTINUE) - len(got))
        if not chunk:
            break
        got += chunk
    return got


def test_expect_continue_before_body(server):
    with server.connect() as s:
        s.sendall(b"POST /form HTTP/1.1\r\nContent-Length: 5\r\nExpect: 100-continue\r\n\r\n")
        assert interim_answer(s) == CONTINUE
        s.sendall(b"hello")
        answer = read_all(s)
    assert b"HTTP/1.1 200 OK" in answer and b"body=hello\n" in answer


def test_body_in_pieces(server):
    with server.connect() as s:
        s.sendall(b"POST /x HTTP/1.1\r\nContent-Length: 10\r\n\r\n01234")
        s.sendall(b"56789")
        assert b"body=0123456789\n" in read_all(s)


def test_curl_keeps_query_undecoded(server):
    out = subprocess.run(["curl", "-s", "--path-as-is", "-m", "10",
                          "http://127.0.0.1:%d/a//b/../c?x=%%41&y=a+b" % server.port],
                         capture_output=True, check=True).stdout
    assert b"uri=/a/b//c\nquery=x=%41&y=a+b\n" in out


@pytest.mark.parametrize("acl, admitted", [
    ("+127.0.0.1", True),
    ("-0.0.0.0/0,+127.0.0.0/8", True),
    ("+127.0.0.0/8,-127.0.0.1", False),
    ("", False),
    ("+10.0.0.0/8", False),
    ("+127.0.0.5/8", False),          # the item's own address is compared unmasked
    ("+127.0.0.1/40", False),         # does not parse: nobody is admitted
])
def test_acl(acl, admitted):
    srv = Server("acl=" + acl)
    try:
        answer = srv.raw(b"GET /x HTTP/1.1\r\n\r\n")
        assert answer.startswith(b"HTTP/1.1 200") == admitted
    finally:
        srv.stop()


def test_a_burst_of_connections_gets_a_worker_each():
    # Connections that arrive together must not be left in the queue while workers could still be
    # started: each of these requests is held by its own worker until the server is told to go on.
    srv = Server("max_threads=40")
    socks = []
    try:
        # Leave a few idle workers behind, as a server that has been in use has.
        for _ in range(3):
            assert srv.raw(b"GET /warm HTTP/1.1\r\n\r\n").startswith(b"HTTP/1.1 200")
        for _ in range(30):
            s = srv.connect()
            socks.append(s)
        for s in socks:
            s.sendall(b"GET /hold HTTP/1.1\r\n\r\n")
        held = [srv.readline(10) for _ in range(30)]
        assert held == ["held"] * 30
        srv.proc.send_signal(signal.SIGUSR1)
        for s in socks:
            assert b"uri=/hold" in read_all(s)
    finally:
        for s in socks:
            s.close()
        srv.stop()


def test_seventh_client_waits_for_a_worker():
    srv = Server("max_threads=6")
    socks = []
    try:
        for _ in range(6):
            s = srv.connect()
            s.sendall(b"GET /hold HTTP/1.1\r\n\r\n")
            socks.append(s)
        for _ in range(6):
            assert srv.readline(10) == "held"
        seventh = srv.connect()
        seventh.sendall(b"GET /seventh HTTP/1.1\r\n\r\n")
        socks.append(seventh)
        r, _, _ = select.select([seventh], [], [], 1.0)
        assert r == []                      # queued: all six workers hold their requests
        srv.proc.send_signal(signal.SIGUSR1)
        assert b"uri=/seventh" in read_all(seventh)
    finally:
        for s in socks:
            s.close()
        srv.stop()


def test_idle_connections_do_not_block_a_new_client(server):
    idle = [server.connect() for _ in range(200)]
    try:
        answer = server.raw(b"GET /fresh HTTP/1.1\r\n\r\n", timeout=30)
        assert b"uri=/fresh" in answer
    finally:
        for s in idle:
            s.close()


# --- Digest ------------------------------------------------------------------------------------

@pytest.fixture
def protected():
    root = tempfile.mkdtemp(prefix="hx_web_")
    os.makedirs(os.path.join(root, "secret"))
    pwfile = os.path.join(root, "secret", ".htpasswd")
    subprocess.run(["htdigest", "-c", pwfile, REALM, "alice"], input=b"wonder\nwonder\n",
                   capture_output=True, check=True)
    srv = Server(root=root)
    yield srv
    srv.stop()
    shutil.rmtree(root)


def challenge_nonce(srv, path):
    answer = srv.raw(("GET %s HTTP/1.1\r\n\r\n" % path).encode())
    assert answer.startswith(b"HTTP/1.1 401 Unauthorized")
    return re.search(rb'nonce="([^"]+)"', answer).group(1).decode()


def digest_header(nonce, uri, user="alice", password="wonder", method="GET"):
    md5 = lambda s: hashlib.md5(s.encode()).hexdigest()
    ha1 = md5("%s:%s:%s" % (user, REALM, password))
    ha2 = md5("%s:%s" % (method, uri))
    resp = md5("%s:%s:00000001:abcdef:auth:%s" % (ha1, nonce, ha2))
    return ('Authorization: Digest username="%s", realm="%s", nonce="%s", uri="%s", '
            'cnonce="abcdef", nc=00000001, qop=auth, response="%s"\r\n' % (user, REALM, nonce, uri, resp))


def curl_status(srv, path, password):
    out = subprocess.run(["curl", "-s", "-o", "/dev/null", "-w", "%{http_code}", "-m", "10", "--digest",
                          "-u", "alice:" + password, "http://127.0.0.1:%d%s" % (srv.port, path)],
                         capture_output=True)
    return out.stdout.decode()


def test_curl_digest(protected):
    assert curl_status(protected, "/secret/a", "wonder") == "200"
    assert curl_status(protected, "/secret/a", "wrong") == "401"
    assert curl_status(protected, "/open", "anything") == "200"


def test_prefix_does_not_bypass_passwords_file(protected):
    assert protected.raw(b"GET /port_3480/secret/a HTTP/1.1\r\n\r\n").startswith(b"HTTP/1.1 401")
    assert curl_status(protected, "/port_3480/secret/a", "wonder") == "200"


def test_digest_header_checks(protected):
    nonce = challenge_nonce(protected, "/secret/a")
    good = protected.raw(("GET /secret/a HTTP/1.1\r\n" + digest_header(nonce, "/secret/a") + "\r\n").encode())
    assert b"HTTP/1.1 200" in good and b"user=alice\n" in good
    other_uri = protected.raw(("GET /secret/b HTTP/1.1\r\n" + digest_header(nonce, "/secret/a") + "\r\n").encode())
    assert other_uri.startswith(b"HTTP/1.1 401")
    made_up = protected.raw(("GET /secret/a HTTP/1.1\r\n" + digest_header("12345", "/secret/a") + "\r\n").encode())
    assert made_up.startswith(b"HTTP/1.1 401")
    basic = protected.raw(b"GET /secret/a HTTP/1.1\r\nAuthorization: Basic YWxpY2U6d29uZGVy\r\n\r\n")
    assert basic.startswith(b"HTTP/1.1 401")


def test_replayed_header_with_stale_nonce(protected):
    nonce = challenge_nonce(protected, "/secret/a")
    request = ("GET /secret/a HTTP/1.1\r\n" + digest_header(nonce, "/secret/a") + "\r\n").encode()
    assert protected.raw(request).startswith(b"HTTP/1.1 200")
    # A nonce issued by an earlier run of the server is no longer valid.
    protected.stop()
    again = Server(root=protected.root)
    try:
        assert again.raw(request).startswith(b"HTTP/1.1 401")
    finally:
        again.stop()


# --- Slow and greedy clients ---------------------------------------------------------------------

def answered_within(sock, seconds):
    """True when the server has answered (or closed) the socket within the given seconds."""
    r, _, _ = select.select([sock], [], [], seconds)
    return bool(r)


def test_slow_heads_never_hold_a_worker():
    # Two workers only, and twenty clients sending their heads a byte at a time: a worker is given
    # only complete heads, so a fresh client is served while the slow ones are still sending.
    srv = Server("max_threads=2", "head_timeout=30")
    slow = []
    try:
        for _ in range(20):
            s = srv.connect()
            s.sendall(b"G")
            slow.append(s)
        for s in slow:
            s.sendall(b"ET /sl")
        fresh = srv.raw(b"GET /fresh HTTP/1.1\r\n\r\n", timeout=5)
        assert b"uri=/fresh" in fresh
        # The slow ones are served once their heads are complete.
        for s in slow[:3]:
            s.sendall(b"ow HTTP/1.1\r\n\r\n")
            assert b"uri=/slow" in read_all(s)
    finally:
        for s in slow:
            s.close()
        srv.stop()


def test_a_head_not_complete_in_time_is_closed_without_answer():
    srv = Server("head_timeout=1")
    try:
        with srv.connect() as s:
            answer = b"x"
            for ch in b"GET /trickle HTTP/1.1\r\n":   # one byte every 0.25 s: 6 s if it were served
                try:
                    s.sendall(bytes([ch]))
                except (BrokenPipeError, ConnectionResetError):
                    break
                if answered_within(s, 0.25):
                    answer = read_all(s)
                    break
            # Closed before the whole head was sent (the loop would have ended with b"x"): the
            # server's own second, counted in the bytes the trickle got out, not in wall time.
            assert answer == b""
    finally:
        srv.stop()


def test_too_many_unfinished_heads_drop_the_oldest():
    srv = Server("max_pending_heads=5")
    socks = []
    try:
        for i in range(6):
            s = srv.connect()
            s.sendall(b"GET /p%d" % i)
            socks.append(s)
            time.sleep(0.05)   # keep the order of arrival
        assert answered_within(socks[0], 5) and read_all(socks[0]) == b""
        for i in range(1, 6):
            socks[i].sendall(b" HTTP/1.1\r\n\r\n")
            assert b"uri=/p%d" % i in read_all(socks[i])
    finally:
        for s in socks:
            s.close()
        srv.stop()


def test_parked_workers_do_not_count_against_max_threads():
    # One worker at most, two may park: the parked ones leave room for ordinary requests; a third
    # long wait beyond the park cap counts as ordinary work and fills the one worker.
    srv = Server("max_threads=1", "max_parked=2")
    socks = []
    try:
        for _ in range(3):
            s = srv.connect()
            s.sendall(b"GET /park HTTP/1.1\r\n\r\n")
            socks.append(s)
        assert sorted(srv.readline(10) for _ in range(3)) == ["parked 0", "parked 1", "parked 1"]
        # Two parked, one busy: with the one worker taken, a new request waits in the queue.
        late = srv.connect()
        late.sendall(b"GET /late HTTP/1.1\r\n\r\n")
        socks.append(late)
        assert not answered_within(late, 1.0)
        srv.proc.send_signal(signal.SIGUSR1)
        for s in socks:
            assert b"HTTP/1.1 200" in read_all(s)
    finally:
        for s in socks:
            s.close()
        srv.stop()


def test_parked_workers_leave_room_for_others():
    srv = Server("max_threads=2")
    socks = []
    try:
        for _ in range(6):
            s = srv.connect()
            s.sendall(b"GET /park HTTP/1.1\r\n\r\n")
            socks.append(s)
        assert [srv.readline(10) for _ in range(6)] == ["parked 1"] * 6
        assert b"uri=/fresh" in srv.raw(b"GET /fresh HTTP/1.1\r\n\r\n", timeout=5)
        srv.proc.send_signal(signal.SIGUSR1)
        for s in socks:
            assert b"uri=/park" in read_all(s)
    finally:
        for s in socks:
            s.close()
        srv.stop()


def test_bodies_share_one_budget():
    srv = Server("body_budget=100000", "max_body_size=1000000")
    try:
        with srv.connect() as first:
            # The first body is being read (its worker waits for the rest): it holds 80,000 bytes.
            # The server takes them from the budget before it answers "100 Continue", so that
            # answer is the sign that they are held.
            first.sendall(b"POST /first HTTP/1.1\r\nContent-Length: 80000\r\nExpect: 100-continue\r\n\r\n")
            assert interim_answer(first) == CONTINUE
            first.sendall(b"a" * 1000)
            refused = srv.raw(b"POST /second HTTP/1.1\r\nContent-Length: 50000\r\nExpect: 100-continue\r\n\r\n")
            assert refused.startswith(b"HTTP/1.1 503 Service Unavailable\r\n")
            assert refused.endswith(b"Error 503: Service Unavailable\nToo many request bodies in flight")
            first.sendall(b"a" * 79000)
            assert b"body=" + b"a" * 80000 + b"\n" in read_all(first)
        # The budget is free again.
        with srv.connect() as third:
            third.sendall(b"POST /third HTTP/1.1\r\nContent-Length: 50000\r\n\r\n" + b"b" * 50000)
            assert b"body=" + b"b" * 50000 + b"\n" in read_all(third)
    finally:
        srv.stop()


def test_a_slow_body_is_cut_at_its_deadline():
    srv = Server("body_timeout=2")
    try:
        with srv.connect() as s:
            s.sendall(b"POST /slow HTTP/1.1\r\nContent-Length: 100\r\n\r\n0123456789")
            answer = None
            for _ in range(40):                      # a byte every 0.25 s: 22 s for the whole body
                try:
                    s.sendall(b"x")
                except (BrokenPipeError, ConnectionResetError):
                    answer = b""
                    break
                if answered_within(s, 0.25):
                    answer = read_all(s)
                    break
            # Cut off: the failure answer of a body, or a reset when the client was still sending.
            assert answer is not None and b"uri=/slow" not in answer
            # (Cut before the 40 bytes were out, or answer would be None.)
            assert answer == b"" or answer.startswith(b"HTTP/1.1 577")
    finally:
        srv.stop()


@pytest.mark.parametrize("request_bytes, expected, absent", [
    # Bytes after a GET's head are not a body.
    (b"GET /q?Value=good HTTP/1.1\r\n\r\nValue=evil", b"query=Value=good\nuser=(null)\nbody=\n", b"evil"),
    (b"GET /q?Value=good HTTP/1.1\r\nContent-Length: 10\r\n\r\nValue=evil", b"body=\n", b"evil"),
    # A pipelined second request is neither served nor read as a body.
    (b"GET /a?x=1 HTTP/1.1\r\n\r\nGET /b?x=2 HTTP/1.1\r\n\r\n", b"uri=/a\nquery=x=1\nuser=(null)\nbody=\n", b"/b"),
    (b"POST /a HTTP/1.1\r\nContent-Length: 3\r\n\r\nabcGET /b HTTP/1.1\r\n\r\n", b"body=abc\n", b"/b"),
])
def test_a_request_is_what_the_client_sent(server, request_bytes, expected, absent):
    answer = server.raw(request_bytes)
    assert expected in answer and absent not in answer
