"""The RTSP cameras of the recorder's tests and the checks of what they recorded: a camera process
(gst-rtsp-server through rtsp_camera.py, or the scripted rtsp_responder.py) that prints "READY
<port>" and journals every request it receives, a fixture that starts and stops them, and
ffprobe's view of a file. Tests import the fixture `peers` by name."""
import json
import os
import subprocess
import sys
import time

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
PASSWORD = "p@ss:w/rd%"


class Peer:
    """A camera process that prints "READY <port>" and journals the requests it receives."""

    def __init__(self, argv, workdir, name, host="127.0.0.1"):
        self.host = host
        self.journal = os.path.join(workdir, name + ".journal")
        open(self.journal, "w").close()
        self.proc = subprocess.Popen(argv + ["--journal", self.journal], stdout=subprocess.PIPE,
                                     stderr=open(os.path.join(workdir, name + ".err"), "w"), text=True)
        line = self.proc.stdout.readline()
        assert line.startswith("READY"), "the camera did not start"
        self.port = int(line.split()[1])

    def url(self, path):
        return "rtsp://%s:%d/%s" % (self.host, self.port, path)

    def requests(self):
        return open(self.journal).read().split("\n")[:-1]

    def saw(self, method, timeout=30):
        """True once the camera has journaled a request of that method (it may log a request of a
        connection that is already closed a little later)."""
        end = time.time() + timeout
        while time.time() < end:
            if any(r.split()[0] == method for r in self.requests()):
                return True
            time.sleep(0.05)
        return False

    def stop(self):
        self.proc.terminate()
        try:
            self.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()


@pytest.fixture
def peers(tmp_path):
    """start(argv, name): a started camera peer, stopped at the end of the test."""
    started = []

    def start(argv, name, host="127.0.0.1"):
        p = Peer(argv, str(tmp_path), name, host)
        started.append(p)
        return p
    yield start
    for p in started:
        p.stop()


def camera(peers, auth="none", file=None, password=PASSWORD):
    """gst-rtsp-server (rtsp_camera.py) with user "user" and the password when auth is set."""
    argv = ["/usr/bin/python3", os.path.join(HERE, "rtsp_camera.py"), "--auth", auth, "--password", password]
    return peers(argv + (["--file", file] if file else []), "camera")


def responder(peers, h264, script=None, name="responder", host="127.0.0.1", fps=10):
    """The scripted RTSP camera (rtsp_responder.py) sending the Annex B file h264, on host."""
    argv = [sys.executable, os.path.join(HERE, "rtsp_responder.py"), "--h264", h264, "--script", json.dumps(script or {}),
            "--host", host, "--fps", str(fps)]
    return peers(argv, name, host)


def probe(path):
    """ffprobe's streams and format of a media file."""
    out = subprocess.run(["ffprobe", "-v", "error", "-show_streams", "-show_format", "-of", "json", path],
                         capture_output=True, text=True, timeout=60)
    assert out.returncode == 0, out.stderr
    return json.loads(out.stdout)


def window(seconds):
    """The recorder's message of the time it receives the stream for."""
    return "Receiving streamed data (for up to %f seconds)...\n" % seconds


def assert_live_length(info, seconds):
    """A clip of the live camera recorded for `seconds` lasts about that long. The camera shares a
    loaded machine with the recorder: its frames come late (a shorter clip) or, held from before
    the PLAY, in a burst (a longer one), so the bound is wide; the recorder's own time is checked
    exactly by its message (`window`)."""
    duration = float(info["format"]["duration"])
    assert 0.4 * seconds <= duration <= seconds + 1.5, duration


def video(info):
    """The first video stream of a probe."""
    return [s for s in info["streams"] if s["codec_type"] == "video"][0]
