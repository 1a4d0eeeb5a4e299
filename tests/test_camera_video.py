"""The camera video path against real media peers: rb_probe reads an ffmpeg MJPEG camera and
snapshot cameras (Python with Basic auth, Apache with Digest auth) through a ring buffer, and
ffprobe decodes what it wrote."""
import hashlib
import os
import re
import socket
import subprocess
import sys
import tempfile
import time

import pytest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import hxengine  # noqa: E402
import local_apache  # noqa: E402

RB_PROBE = os.path.join(hxengine.BUILD, "rb_probe")
HERE = os.path.dirname(os.path.abspath(__file__))


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def listening(port):
    """True when something listens on 127.0.0.1:port (read from /proc, so no connection is
    made: ffmpeg's one-client server would take a probe for its client)."""
    with open("/proc/net/tcp") as f:
        for line in f.readlines()[1:]:
            fields = line.split()
            if fields[1].endswith(f":{port:04X}") and fields[3] == "0A":
                return True
    return False


def wait_listening(port, proc, timeout=20):
    end = time.time() + timeout
    while time.time() < end:
        if listening(port):
            return
        assert proc.poll() is None, "the server ended before it listened"
        time.sleep(0.05)
    raise AssertionError(f"nothing listens on {port}")


def frames_decoded(path):
    """Frames that ffprobe's multipart JPEG reader decodes from the file."""
    out = subprocess.run(["ffprobe", "-v", "error", "-f", "mpjpeg", "-count_frames", "-select_streams", "v:0",
                          "-show_entries", "stream=nb_read_frames", "-of", "csv=p=0", path],
                         capture_output=True, text=True, timeout=60)
    assert out.returncode == 0, out.stderr
    return int(out.stdout.strip() or 0)


def rb_probe(url, seconds, out, loop=False, timeout=60):
    """The run, with its log file's text put in front of its one result line in `stderr` (the
    file is removed)."""
    argv = [RB_PROBE, url, str(seconds)] + (["--loop"] if loop else [])
    with open(out, "wb") as f:
        run = subprocess.run(argv, stdout=f, stderr=subprocess.PIPE, timeout=timeout)
    lines = run.stderr.decode(errors="replace").splitlines()
    assert len(lines) == 1 and lines[0].startswith("rb_probe: "), run.stderr
    log = re.search(r"\(log: (/tmp/rb_probe_\w+\.log)\)$", lines[0]).group(1)
    with open(log, "rb") as f:
        run.stderr = f.read() + run.stderr
    os.unlink(log)
    return run


@pytest.fixture
def workdir():
    d = tempfile.mkdtemp(prefix="hx_cam_")
    os.chmod(d, 0o755)
    yield d
    subprocess.run(["rm", "-rf", d])


@pytest.fixture
def jpeg(workdir):
    path = os.path.join(workdir, "snap.jpg")
    subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                    "testsrc=s=320x240", "-frames:v", "1", path], check=True, timeout=60)
    return path


def camera_server(workdir, jpeg, *extra):
    log = open(os.path.join(workdir, "camera.log"), "w")
    proc = subprocess.Popen([sys.executable, os.path.join(HERE, "camera_server.py"), "--jpeg", jpeg, *extra],
                            stdout=subprocess.PIPE, stderr=log, text=True)
    port = int(proc.stdout.readline())
    return proc, port


def requests(workdir, path):
    with open(os.path.join(workdir, "camera.log")) as f:
        return sum(1 for line in f if line.split(" auth=")[0].strip() == f"request {path}")


def test_rb_probe_reads_the_ffmpeg_camera(workdir):
    port = free_port()
    cam = subprocess.Popen(["ffmpeg", "-hide_banner", "-loglevel", "error", "-re", "-f", "lavfi", "-i",
                            "testsrc=s=640x480:r=10", "-t", "20", "-f", "mpjpeg", "-listen", "1",
                            f"http://127.0.0.1:{port}/cam.mjpg"], stdin=subprocess.DEVNULL)
    try:
        wait_listening(port, cam)
        out = os.path.join(workdir, "out.mjpg")
        run = rb_probe(f"http://127.0.0.1:{port}/cam.mjpg", 5, out)
        assert run.returncode == 0, run.stderr[-2000:]
        assert 40 <= frames_decoded(out) <= 60
        with open(out, "rb") as f:
            data = f.read()
        assert data.count(b"X-TimeStamp: ") == data.count(b"--ffmpeg\r\n")
    finally:
        cam.kill()
        cam.wait()


def test_snapshot_camera_with_basic_auth(workdir, jpeg):
    proc, port = camera_server(workdir, jpeg, "--user", "cam", "--password", "s3cret")
    try:
        out = os.path.join(workdir, "out.mjpg")
        run = rb_probe(f"http://cam:s3cret@127.0.0.1:{port}/snap.jpg", 2, out, loop=True)
        assert run.returncode == 0, run.stderr[-2000:]
        assert frames_decoded(out) >= 3
        with open(out, "rb") as f:
            assert f.read().startswith(b"\r\n--ipcamera\r\nContent-Type: image/jpeg\r\n")
        # The camera password never reaches the log.
        assert b"s3cret" not in run.stderr
    finally:
        proc.terminate()
        proc.wait()


APACHE_BODY = """DocumentRoot {d}/www
<Directory {d}/www>
  AuthType Digest
  AuthName "cam"
  AuthDigestProvider file
  AuthUserFile {d}/digest.users
  Require valid-user
</Directory>
"""


def test_snapshot_camera_with_digest_auth(workdir, jpeg):
    port = free_port()
    www = os.path.join(workdir, "www")
    os.mkdir(www)
    os.chmod(www, 0o755)
    os.rename(jpeg, os.path.join(www, "snap.jpg"))
    os.chmod(os.path.join(www, "snap.jpg"), 0o644)
    users = os.path.join(workdir, "digest.users")
    with open(users, "w") as f:
        f.write("cam:cam:" + hashlib.md5(b"cam:cam:d1gest").hexdigest() + "\n")
    os.chmod(users, 0o644)
    conf = os.path.join(workdir, "httpd.conf")
    with open(conf, "w") as f:
        f.write(local_apache.config(workdir, port, ["auth_digest"], APACHE_BODY))
    apache = subprocess.Popen(["apache2", "-f", conf, "-DFOREGROUND"], stdin=subprocess.DEVNULL)
    try:
        wait_listening(port, apache)
        out = os.path.join(workdir, "out.mjpg")
        run = rb_probe(f"http://cam:d1gest@127.0.0.1:{port}/snap.jpg", 2, out, loop=True)
        assert run.returncode == 0, run.stderr[-2000:]
        assert frames_decoded(out) >= 3
        # The wrong password gets no frame.
        run = rb_probe(f"http://cam:wrong@127.0.0.1:{port}/snap.jpg", 2, out, loop=True)
        assert run.returncode == 1
    finally:
        apache.terminate()
        apache.wait()


def test_failing_snapshot_camera_is_asked_twice(workdir, jpeg):
    proc, port = camera_server(workdir, jpeg)
    try:
        out = os.path.join(workdir, "out.mjpg")
        run = rb_probe(f"http://127.0.0.1:{port}/close", 10, out, loop=True)
        assert run.returncode == 1
        # It gives up after the second failed ask, well before its 10 s: the camera's own count
        # of asks shows it (a bound on the run's time would measure the machine).
        assert requests(workdir, "/close") == 2
        assert b"returned failed 2 consecutive times" in run.stderr
    finally:
        proc.terminate()
        proc.wait()
