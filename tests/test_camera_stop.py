"""Camera streams and the engine's end, in the running engine in its private network namespace: a
live stream asked for and never fetched must not keep a stop or a reload from ending, young or
old, and a camera deleted while a client reads its live relay is gone at once: the deletion is
answered without waiting for the reader, the relay ends, and nothing asks the camera anything with
its stored credentials afterwards.

The cameras are tests/camera_server.py with Basic authentication (its MJPEG stream and its
snapshots, every request logged) on 127.0.0.5."""
import json
import os
import subprocess
import time
import urllib.parse

import pytest

import hxengine
from test_cameras import CAMERA_FILE, PLACEHOLDERS, Server, camera, fetch

pytestmark = [hxengine.not_built, hxengine.in_netns]

# Longer than the 30 s a never-fetched stream is kept, counted from the stream's request: a stop
# that comes while the stream is old enough to be closed.
OLD_STREAM_SECONDS = 25
# A stop that must end in order ends well within the watchdog's 7.1 s; more than that is a hang.
STOP_SECONDS = 30


@pytest.fixture
def jpeg(tmp_path):
    path = str(tmp_path / "snap.jpg")
    subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "testsrc=s=320x240",
                    "-frames:v", "1", path], check=True, timeout=60)
    return path


@pytest.fixture
def peer(tmp_path, jpeg):
    server = Server(str(tmp_path), jpeg, "127.0.0.5", "--user", "admin", "--password", "s3cret")
    yield server
    server.stop()


def start_engine(peer):
    """An engine with cameras 12 and 13 on the peer's MJPEG stream; its root and the engine."""
    doc = {"sections": [], "rooms": [], "scenes": [], "devices": [
        camera(num, peer.address, "admin", "s3cret", URL="/snap.jpg", DirectStreamingURL="/stream.mjpg")
        for num in (12, 13)]}
    files = dict(PLACEHOLDERS, **{"D_DigitalSecurityCamera1.xml": CAMERA_FILE})
    root = hxengine.new_root("hx_camstop_", doc, files, log_levels="")
    # A sanitized engine writes what it finds under the root, where a test can look.
    asan = "%s:log_path=%s/asan" % (os.environ.get("ASAN_OPTIONS", ""), root)
    return root, hxengine.Engine(root, env={"ASAN_OPTIONS": asan}, stop_timeout=STOP_SECONDS).start()


def unserved_stream(cam):
    """Asks for a live stream of the camera and never fetches it; the time it was asked."""
    asked = time.monotonic()
    status, _, body = fetch("id=video_stream&cam=%d" % cam)
    assert status == 200 and "serve_stream" in json.loads(body)["url"], body
    return asked


def assert_ended_in_order(root, status):
    """The engine ended by itself with status 0: no watchdog, no sanitizer report."""
    log = hxengine.read_log(root)
    assert status == 0, "exit status %s\n%s" % (status, log[-4000:])
    assert "WatchDogRoutine: blocked" not in log, log[-4000:]
    reports = [f for f in os.listdir(root) if f.startswith("asan")]
    assert reports == [], open(os.path.join(root, reports[0])).read()[-3000:]


def reloaded(engine):
    """Asks the engine to reload and gives its exit status once it has ended."""
    assert hxengine.get("id=reload") is not None
    try:
        return engine.proc.wait(timeout=STOP_SECONDS)
    except subprocess.TimeoutExpired:
        return engine.stop()


def stopped(engine):
    return engine.stop()


@pytest.mark.parametrize("end", [stopped, reloaded], ids=["stop", "reload"])
def test_a_young_unserved_stream_lets_the_engine_end(peer, end):
    root, engine = start_engine(peer)
    try:
        asked = unserved_stream(12)
        hxengine.wait_for("the camera's stream read", lambda: "request /stream.mjpg auth=yes" in peer.requests())
        time.sleep(max(0.0, asked + 2 - time.monotonic()))
        assert_ended_in_order(root, end(engine))
    finally:
        engine.stop()
        hxengine.remove(root)


def test_an_old_unserved_stream_lets_the_engine_end_and_a_deleted_camera_is_gone(peer, tmp_path):
    """One engine run for the two cases that take time: a stream never fetched that is 25 s old
    when the engine stops, and, meanwhile, camera 13 deleted while a client reads its live relay."""
    root, engine = start_engine(peer)
    client = None
    try:
        asked = unserved_stream(12)

        # A client reads camera 13's live relay.
        status, _, body = fetch("id=video_stream&cam=13")
        url = json.loads(body)["url"]
        out = str(tmp_path / "relay.mjpg")
        client = subprocess.Popen(["curl", "-s", "--max-time", "60", "-o", out,
                                   "http://127.0.0.1:3480" + url[url.index("/data_request"):]])
        hxengine.wait_for("frames relayed", lambda: os.path.exists(out) and os.path.getsize(out) > 50000, 60)

        # The deletion is answered at once, whatever the reader does; from its start on, the
        # camera is asked nothing (both streams were asked for before).
        hxengine.wait_for("both cameras read", lambda: peer.requests().count("request /stream.mjpg auth=yes") == 2)
        seen = len(peer.requests())
        asked_after = lambda: [r for r in peer.requests()[seen:] if r.startswith("request ")]  # noqa: E731
        started = time.monotonic()
        answer = hxengine.get("id=device&action=delete&device=13", timeout=60)
        took = time.monotonic() - started
        assert answer is not None and "ERROR" not in answer, answer
        assert took < 5, "the deletion took %.1f s" % took
        # The relay ends: the client's transfer closes.
        client.wait(timeout=10)
        # The deleted camera is not asked again: not by its ring buffer, not for a snapshot.
        assert fetch("id=request_image&cam=13")[2] == b"BAD-URL"
        assert fetch("id=video_stream&cam=13")[2] == b'{ "Error": "Bad camera" }'
        assert fetch("id=serve_stream&" + urllib.parse.urlencode({"cam": 13, "stream": url.rsplit("=", 1)[1]}))[2] == \
            b'{ "Error": "Bad stream" }'
        hxengine.wait_for("the camera's stream closed", lambda: "closed /stream.mjpg" in peer.requests())
        assert asked_after() == []

        # The stream never fetched is old now: the stop still ends in order.
        time.sleep(max(0.0, asked + OLD_STREAM_SECONDS - time.monotonic()))
        assert_ended_in_order(root, engine.stop())
        assert asked_after() == []
    finally:
        if client:
            client.kill()
            client.wait()
        engine.stop()
        hxengine.remove(root)
