"""Cameras in the running engine, in its private network namespace: snapshots relayed from a
Python HTTP camera with Basic authentication on 127.0.0.5 (or the placeholder images when it
refuses), archives on request, and the live relay of an ffmpeg MJPEG camera watched by two
clients at once."""
import json
import os
import subprocess
import sys
import urllib.error
import urllib.request

import pytest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import hxengine  # noqa: E402
from test_camera_video import frames_decoded, free_port, wait_listening  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
CAM = "urn:domovia-com:serviceId:Camera1"
TYPE = "urn:schemas-upnp-org:device:DigitalSecurityCamera:1"
CAMERA_FILE = ('<?xml version="1.0"?><root xmlns="urn:schemas-upnp-org:device-1-0"><device>'
               '<deviceType>%s</deviceType><serviceList/></device></root>' % TYPE)
PLACEHOLDERS = {"bad_url.jpg": "BAD-URL", "bad_auth.jpg": "BAD-AUTH", "privacy.jpg": "PRIVACY",
                "cam_offline.jpg": "OFFLINE"}

pytestmark = [hxengine.not_built, hxengine.in_netns]


class Server:
    """tests/camera_server.py on `host`, its requests logged."""

    def __init__(self, workdir, jpeg, host, *extra):
        self.log = os.path.join(workdir, "camera-%s.log" % host)
        self.proc = subprocess.Popen([sys.executable, os.path.join(HERE, "camera_server.py"), "--jpeg", jpeg,
                                      "--host", host, *extra], stdout=subprocess.PIPE, stderr=open(self.log, "w"),
                                     text=True)
        self.address = "%s:%d" % (host, int(self.proc.stdout.readline()))

    def requests(self):
        return open(self.log).read().split("\n")[:-1]

    def stop(self):
        self.proc.terminate()
        self.proc.wait()


def camera(num, ip, user="", password="", **states):
    return {"id": num, "name": "Cam %d" % num, "room": 0, "id_parent": 0, "category_num": 6, "device_type": TYPE,
            "device_file": "D_DigitalSecurityCamera1.xml", "ip": ip, "username": user, "password": password,
            "states": [{"id": i, "service": CAM, "variable": n, "value": v} for i, (n, v) in enumerate(states.items())]}


def fetch(query, timeout=90):
    """(status, Content-Type, body bytes) of a request on port 3480."""
    try:
        with urllib.request.urlopen(hxengine.BASE + query, timeout=timeout) as r:
            return r.status, r.headers.get("Content-Type"), r.read()
    except urllib.error.HTTPError as e:
        return e.code, e.headers.get("Content-Type"), e.read()


@pytest.fixture
def cams(tmp_path):
    """The engine with cameras 12 (right password), 13 (wrong password), 14 (the MJPEG camera's
    stream) and 15 (nothing listening), and the two HTTP cameras."""
    jpeg = str(tmp_path / "snap.jpg")
    subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "testsrc=s=320x240",
                    "-frames:v", "1", jpeg], check=True, timeout=60)
    main = Server(str(tmp_path), jpeg, "127.0.0.5", "--user", "admin", "--password", "s3cret")
    other = Server(str(tmp_path), jpeg, "127.0.0.6")
    mjpeg_port = free_port()
    ffmpeg = subprocess.Popen(["ffmpeg", "-hide_banner", "-loglevel", "error", "-re", "-f", "lavfi", "-i",
                               "testsrc=s=320x240:r=10", "-t", "120", "-f", "mpjpeg", "-listen", "1",
                               "http://127.0.0.1:%d/cam.mjpg" % mjpeg_port], stdin=subprocess.DEVNULL)
    files = dict(PLACEHOLDERS, **{"D_DigitalSecurityCamera1.xml": CAMERA_FILE})
    doc = {"sections": [], "rooms": [], "scenes": [], "devices": [
        camera(12, main.address, "admin", "s3cret", URL="/snap.jpg"),
        camera(13, main.address, "admin", "wrong", URL="/snap.jpg"),
        camera(14, "127.0.0.1:%d" % mjpeg_port, URL="/cam.mjpg", DirectStreamingURL="/cam.mjpg"),
        camera(15, "127.0.0.5:%d" % free_port(), URL="/snap.jpg")]}
    root = hxengine.new_root("hx_cameras_", doc, files, log_levels="")
    engine = hxengine.Engine(root).start()
    try:
        wait_listening(mjpeg_port, ffmpeg)
        yield dict(jpeg=open(jpeg, "rb").read(), main=main, other=other, root=root)
    finally:
        engine.stop()
        for s in (main, other):
            s.stop()
        ffmpeg.kill()
        ffmpeg.wait()
        hxengine.remove(root)


def test_request_image_relays_the_camera_or_shows_a_placeholder(cams):
    status, ctype, body = fetch("id=request_image&cam=12")
    assert (status, ctype, body) == (200, "image/jpeg", cams["jpeg"])
    rows = [("cam=13", b"BAD-AUTH"), ("cam=12&url=/missing.jpg", b"BAD-URL"), ("cam=15", b"OFFLINE"),
            ("cam=12&url=/" + "a" * 400, b"BAD-URL")]
    for query, placeholder in rows:
        status, ctype, body = fetch("id=request_image&" + query)
        assert (status, ctype, body) == (200, "image/jpeg", placeholder), query
    assert json.loads(fetch("id=request_image&cam=13&mode=test")[2]) == {"status_code": 401}
    # The camera's path on another host: the camera's credentials stay home.
    status, ctype, body = fetch("id=request_image&cam=12&url=/snap.jpg&ip=" + cams["other"].address)
    assert body == cams["jpeg"]
    assert cams["other"].requests() == ["request /snap.jpg auth=no"]
    assert "request /snap.jpg auth=yes" in cams["main"].requests()
    log = hxengine.read_log(cams["root"])
    assert "s3cret" not in log
    # The second failure in a row marks the camera as not responding; a wrong password at once.
    assert hxengine.variable_get(13, "urn:domovia-com:serviceId:HaDevice1", "CommFailure") == "-1"


def test_archive_and_stream_requests(cams):
    assert fetch("id=archive_video&cam=99&format=2")[2] == b'{ "Error": "Bad camera" }'
    assert fetch("id=video_stream&cam=99")[2] == b'{ "Error": "Bad camera" }'
    assert fetch("id=video_stream&cam=12")[2] == b'{ "Error": "Bad stream" }'
    assert fetch("id=serve_stream&cam=14&stream=999")[2] == b'{ "Error": "Bad stream" }'
    # A snapshot archive: the camera answers and the request is "OK".
    assert fetch("id=archive_video&cam=12&format=1")[2] == b"OK"
    assert hxengine.wait_for("snapshot request", lambda: cams["main"].requests().count("request /snap.jpg auth=yes"))

    # Two clients on one live relay of the MJPEG camera.
    urls = []
    for _ in range(2):
        status, ctype, body = fetch("id=video_stream&cam=14&duration=30")
        urls.append(json.loads(body)["url"])
    assert all("/data_request?id=serve_stream&cam=14&stream=" in u for u in urls)
    outs = [os.path.join(cams["root"], "client%d.mjpg" % i) for i in range(2)]
    clients = [subprocess.Popen(["curl", "-s", "--max-time", "5", "-o", out,
                                 "http://127.0.0.1:3480" + u[u.index("/data_request"):]])
               for u, out in zip(urls, outs)]
    for c in clients:
        c.wait(timeout=30)
    for out in outs:
        assert frames_decoded(out) >= 10
