"""A camera that answers the engine's fetches with a redirect to another host: the camera's
credentials never reach that host, whatever the camera asked for (Basic or Digest), on each road a
camera is fetched by: the snapshot relay of request_image, the snapshot of a snapshot archive, the
ring buffer's reader of a video archive, and the controller's fetch for a client (wget, which the
stream tunnel also uses). The cameras are tests/camera_server.py on 127.0.0.5,
each sending /moved.jpg on to the same server's twin on 127.0.0.2, which asks for the same
credentials and logs whether a request brought any."""
import os
import subprocess
import sys

import pytest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import hxengine  # noqa: E402
from test_cameras import CAMERA_FILE, PLACEHOLDERS, Server, camera, fetch  # noqa: E402

pytestmark = [hxengine.not_built, hxengine.in_netns]

SCHEMES = {12: "basic", 13: "digest"}


@pytest.fixture
def redirecting(tmp_path):
    jpeg = str(tmp_path / "snap.jpg")
    subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "testsrc=s=320x240",
                    "-frames:v", "1", jpeg], check=True, timeout=60)
    servers, devices = {}, []
    for num, scheme in SCHEMES.items():
        for name in ("other", "origin"):
            (tmp_path / ("%s%d" % (name, num))).mkdir()
        creds = ["--user", "admin", "--password", "s3cret", "--auth", scheme]
        other = Server(str(tmp_path / ("other%d" % num)), jpeg, "127.0.0.2", *creds)
        origin = Server(str(tmp_path / ("origin%d" % num)), jpeg, "127.0.0.5", *creds,
                        "--redirect", "http://%s/snap.jpg" % other.address)
        servers[num] = (origin, other)
        devices.append(camera(num, origin.address, "admin", "s3cret", URL="/moved.jpg", DirectStreamingURL="/moved.jpg"))
    files = dict(PLACEHOLDERS, **{"D_DigitalSecurityCamera1.xml": CAMERA_FILE})
    root = hxengine.new_root("hx_camredir_", {"sections": [], "rooms": [], "scenes": [], "devices": devices}, files,
                             log_levels="")
    engine = hxengine.Engine(root).start()
    try:
        yield dict(root=root, servers=servers)
    finally:
        engine.stop()
        for pair in servers.values():
            for s in pair:
                s.stop()
        hxengine.remove(root)


def test_a_redirect_to_another_host_gets_none_of_the_cameras_credentials(redirecting):
    root = redirecting["root"]
    for num, (origin, other) in redirecting["servers"].items():
        # The relay answers once its fetch has ended.
        status, ctype, body = fetch("id=request_image&cam=%d" % num)
        assert status == 200 and ctype == "image/jpeg", num
        # A snapshot archive and a video archive: each fetch has ended when the engine logs it.
        assert fetch("id=archive_video&cam=%d&format=1" % num)[2] == b"OK"
        hxengine.wait_for("snapshot of %d" % num,
                          lambda: "IPCamera::GetVideoFrame dev %d " % num in hxengine.read_log(root), timeout=60)
        assert fetch("id=archive_video&cam=%d&duration=5&format=2" % num)[2] == b"OK"
        hxengine.wait_for("reader of %d" % num,
                          lambda: "RingBuffer::ReadMJPEG %d returned" % num in hxengine.read_log(root), timeout=60)
        # The controller's own fetch for a client (wget), with the credentials the client gives.
        fetch("id=wget&url=http://%s/moved.jpg&user=admin&pass=s3cret&timeout=10" % origin.address)
        # The camera itself was asked with its credentials, by all four.
        assert origin.requests().count("request /moved.jpg auth=yes") >= 4, (num, origin.requests())
        assert [r for r in other.requests() if r.endswith("auth=yes")] == [], (SCHEMES[num], other.requests())
    assert "s3cret" not in hxengine.read_log(root)
