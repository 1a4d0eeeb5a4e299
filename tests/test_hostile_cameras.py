"""Hostile cameras against the running engine, in its private network namespace: a camera that
sends tiny or empty MJPEG parts as fast as it can, parts without a boundary, a part that never
ends, or a redirect to itself, watched through a live relay by a client that reads, one that
lags and one that has stopped reading. Whatever the stream's shape, the engine's memory stays
under the ring buffers' cap plus a stated overhead, and a reading client gets whole frames. A
client that holds frames fills the ring buffer to its cap, and the intake gives up with "no room"
10 s later, unless the relay has dropped the client first (a write blocked 10 s) and the frames
go again: on a loaded machine the cap may fill slower than that, so the test waits for either
and asserts the memory (the give-up itself is tested in RingBuffer_test).

The ceiling is generous on purpose (the sanitized build keeps freed memory in quarantine and
pads every block): the fault it catches held some 20 KB of memory per 4-byte part and took
hundreds of megabytes within seconds. bench/hostile_camera.cpp prints the peak per shape."""
import json
import os
import socket
import socketserver
import subprocess
import sys
import threading
import time

import pytest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import hxengine  # noqa: E402
from test_cameras import CAMERA_FILE, camera, fetch  # noqa: E402

pytestmark = [hxengine.not_built, hxengine.in_netns]

BOUNDARY = b"hostileboundary"
HEAD = b"HTTP/1.1 200 OK\r\nContent-Type: multipart/x-mixed-replace;boundary=" + BOUNDARY + b"\r\n\r\n"
TINY = b"\r\n--" + BOUNDARY + b"\r\nContent-Type: image/jpeg\r\n\r\nabcd"
EMPTY = b"\r\n--" + BOUNDARY + b"\r\nContent-Type: image/jpeg\r\n\r\n"
# The cap of all ring buffers (15,000,000 bytes of memory held) and what a process may hold beyond
# it here: the frame being received, libcurl's and the relay's buffers, and the sanitizers' share.
CAP = 15000000
CEILING = CAP + 65 * 1024 * 1024


def shape_stream(shape, conn):
    """What the camera sends on one connection, until the engine hangs up."""
    if shape == "redirect":
        conn.sendall(b"HTTP/1.1 302 Found\r\nLocation: /redirect\r\nContent-Length: 0\r\n\r\n")
        return
    if shape == "no-boundary":
        conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: multipart/x-mixed-replace\r\n\r\n")
        batch = TINY * 1000
    elif shape == "huge":
        conn.sendall(HEAD + b"\r\n--" + BOUNDARY + b"\r\nContent-Type: image/jpeg\r\n\r\n")
        batch = b"\xff" * 65536
    else:
        conn.sendall(HEAD)
        batch = (TINY if shape == "tiny" else EMPTY) * 2000
    while True:
        conn.sendall(batch)


class Camera(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self):
        class Handler(socketserver.BaseRequestHandler):
            def handle(self):
                request = b""
                while b"\r\n\r\n" not in request:
                    data = self.request.recv(4096)
                    if not data:
                        return
                    request += data
                shape = request.split(b" ")[1].decode().strip("/")
                try:
                    shape_stream(shape, self.request)
                except OSError:
                    pass

        super().__init__(("127.0.0.1", 0), Handler)
        threading.Thread(target=self.serve_forever, daemon=True).start()


def rss(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) * 1024
    return 0


class Client(threading.Thread):
    """A relay client: "reading" takes all, "lagging" 4 KB every 50 ms, "stalled" nothing."""

    def __init__(self, path, kind):
        super().__init__(daemon=True)
        self.path, self.kind, self.data, self.stop = path, kind, b"", False
        self.sock = socket.create_connection(("127.0.0.1", 3480))
        if kind == "stalled":
            self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        self.sock.sendall(b"GET %s HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n" % path.encode())
        self.start()

    def run(self):
        self.sock.settimeout(1)
        while not self.stop and self.kind != "stalled":
            try:
                chunk = self.sock.recv(65536 if self.kind == "reading" else 4096)
            except socket.timeout:
                continue
            except OSError:
                break
            if not chunk:
                break
            if len(self.data) < 4 * 1024 * 1024:
                self.data += chunk
            if self.kind == "lagging":
                time.sleep(0.05)

    def close(self):
        self.stop = True
        self.join(5)
        self.sock.close()


@pytest.fixture
def engine_with(tmp_path):
    made = []

    def start(shape):
        cam = Camera()
        doc = {"sections": [], "rooms": [], "scenes": [], "devices": [
            camera(14, "127.0.0.1:%d" % cam.server_address[1], URL="/" + shape, DirectStreamingURL="/" + shape)]}
        root = hxengine.new_root("hx_hostile_", doc, {"D_DigitalSecurityCamera1.xml": CAMERA_FILE}, log_levels="1,2")
        # The sanitizers' quarantine of freed blocks (256 MB by default) is no memory the engine
        # holds: kept small, the figure is the engine's own.
        asan = "%s:quarantine_size_mb=4:thread_local_quarantine_size_kb=64" % os.environ.get("ASAN_OPTIONS", "")
        engine = hxengine.Engine(root, env={"ASAN_OPTIONS": asan}).start()
        made.append((cam, root, engine))
        return root, engine

    yield start
    for cam, root, engine in made:
        engine.stop()
        cam.shutdown()
        cam.server_close()
        hxengine.remove(root)


CASES = [(shape, kind) for shape in ("tiny", "empty") for kind in ("reading", "lagging", "stalled")] + \
        [(shape, "reading") for shape in ("no-boundary", "huge", "redirect")]


@pytest.mark.parametrize("shape,kind", CASES)
def test_no_camera_stream_takes_the_memory(engine_with, shape, kind):
    root, engine = engine_with(shape)
    pid = engine.proc.pid
    base = rss(pid)
    status, _, body = fetch("id=video_stream&cam=14&duration=300")
    assert status == 200, body
    url = json.loads(body)["url"]
    client = Client(url[url.index("/data_request"):], kind)
    peak = base
    # A held ring buffer fills to the cap and gives up 10 s later; all are watched at least 20 s.
    held = kind != "reading" and shape in ("tiny", "empty")
    end = time.monotonic() + (90 if held else 20)
    try:
        while time.monotonic() < end:
            peak = max(peak, rss(pid))
            if held and "no room" in hxengine.read_log(root):
                break
            time.sleep(0.2)
    finally:
        client.close()
    assert engine.proc.poll() is None, "the engine ended (%s)\n%s" % (engine.proc.returncode, hxengine.log_tail(root))
    assert peak - base < CEILING, "%s/%s: %.1f MB above the start" % (shape, kind, (peak - base) / 1e6)
    if shape in ("tiny", "empty") and kind == "reading":
        # Whole frames: after the stream header, every part is its header and its 4 (or 0) bytes.
        payload = b"abcd" if shape == "tiny" else b""
        assert client.data.startswith(b"HTTP/1.1 200 OK"), client.data[:200]
        parts = client.data.split(b"\r\n\r\n")[1:-1]
        assert len(parts) > 100
        for part in parts[1:]:
            assert part.startswith(payload), part[:80]
