"""Cameras in the running engine, in its private network namespace: snapshots relayed from a
Python HTTP camera with Basic authentication on 127.0.0.5 (or the placeholder images when it
refuses), archives on request (an MJPEG archive stored at the local media-storage stand-in,
tests/cloud_server.py), the live relay of an ffmpeg MJPEG camera watched by two clients at once,
and a plug-in camera asked to reconfigure once its snapshots work again."""
import json
import os
import socket
import subprocess
import sys
import urllib.error
import urllib.request

import pytest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import hxengine  # noqa: E402
from cloud_server import CloudServer  # noqa: E402
from test_camera_video import frames_decoded, free_port, wait_listening  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
CAM = "urn:domovia-com:serviceId:Camera1"
TYPE = "urn:schemas-upnp-org:device:DigitalSecurityCamera:1"
CAMERA_FILE = ('<?xml version="1.0"?><root xmlns="urn:schemas-upnp-org:device-1-0"><device>'
               '<deviceType>%s</deviceType><serviceList/></device></root>' % TYPE)
HA = "urn:domovia-com:serviceId:HaDevice1"
# A camera with a plug-in: its description lists the camera and device services, and its
# implementation counts the Reconfigure actions it gets.
PLUGIN_FILES = {
    "D_PluginCamera1.xml": '<?xml version="1.0"?><root xmlns="urn:schemas-upnp-org:device-1-0"><device>'
                           '<deviceType>%s</deviceType><serviceList>'
                           '<service><serviceType>urn:schemas-domovia-com:service:Camera:1</serviceType>'
                           '<serviceId>%s</serviceId><SCPDURL>S_Camera1.xml</SCPDURL></service>'
                           '<service><serviceType>urn:schemas-domovia-com:service:HaDevice:1</serviceType>'
                           '<serviceId>%s</serviceId><SCPDURL>S_HaDevice1.xml</SCPDURL></service>'
                           '</serviceList></device></root>' % (TYPE, CAM, HA),
    "S_Camera1.xml": '<?xml version="1.0"?><scpd xmlns="urn:schemas-upnp-org:service-1-0"><serviceStateTable>'
                     '<stateVariable><name>URL</name><dataType>string</dataType></stateVariable>'
                     '<stateVariable><name>A_ARG_TYPE_int</name><dataType>ui4</dataType></stateVariable>'
                     '</serviceStateTable><actionList><action><name>ArchiveVideo</name><argumentList>'
                     '<argument><name>Duration</name><direction>in</direction>'
                     '<relatedStateVariable>A_ARG_TYPE_int</relatedStateVariable></argument>'
                     '<argument><name>Format</name><direction>in</direction>'
                     '<relatedStateVariable>A_ARG_TYPE_int</relatedStateVariable></argument>'
                     '</argumentList></action></actionList></scpd>',
    "S_HaDevice1.xml": '<?xml version="1.0"?><scpd xmlns="urn:schemas-upnp-org:service-1-0"><serviceStateTable>'
                       '<stateVariable><name>CommFailure</name><dataType>ui1</dataType></stateVariable>'
                       '</serviceStateTable><actionList><action><name>Reconfigure</name></action></actionList></scpd>',
    "I_PluginCamera1.xml": """<?xml version="1.0"?>
<implementation>
  <actionList>
    <action>
      <serviceId>urn:domovia-com:serviceId:HaDevice1</serviceId>
      <name>Reconfigure</name>
      <run>
        local n = tonumber(hubl.variable_get("urn:domovia-com:serviceId:Camera1", "Reconfigured", hxl_device) or "0") or 0
        hubl.variable_set("urn:domovia-com:serviceId:Camera1", "Reconfigured", tostring(n + 1), hxl_device)
      </run>
    </action>
  </actionList>
</implementation>
""",
}
STORED = '{"PK_Store": 6000000077, "Key": "arch-key-9"}'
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
    stream), 15 (nothing listening) and 16 (camera 12 behind a plug-in), the two HTTP cameras, and
    the cloud stand-in as the controller's event and media-storage servers."""
    jpeg = str(tmp_path / "snap.jpg")
    subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "testsrc=s=320x240",
                    "-frames:v", "1", jpeg], check=True, timeout=60)
    main = Server(str(tmp_path), jpeg, "127.0.0.5", "--user", "admin", "--password", "s3cret")
    other = Server(str(tmp_path), jpeg, "127.0.0.6")
    mjpeg_port = free_port()
    ffmpeg = subprocess.Popen(["ffmpeg", "-hide_banner", "-loglevel", "error", "-re", "-f", "lavfi", "-i",
                               "testsrc=s=320x240:r=10", "-t", "120", "-f", "mpjpeg", "-listen", "1",
                               "http://127.0.0.1:%d/cam.mjpg" % mjpeg_port], stdin=subprocess.DEVNULL)
    files = dict(PLACEHOLDERS, **PLUGIN_FILES, **{"D_DigitalSecurityCamera1.xml": CAMERA_FILE})
    doc = {"sections": [], "rooms": [], "scenes": [], "devices": [
        camera(12, main.address, "admin", "s3cret", URL="/snap.jpg"),
        camera(13, main.address, "admin", "wrong", URL="/snap.jpg"),
        camera(14, "127.0.0.1:%d" % mjpeg_port, URL="/cam.mjpg", DirectStreamingURL="/cam.mjpg"),
        camera(15, "127.0.0.5:%d" % free_port(), URL="/snap.jpg"),
        dict(camera(16, main.address, "admin", "s3cret", URL="/snap.jpg"), device_file="D_PluginCamera1.xml",
             impl_file="I_PluginCamera1.xml")]}
    root = hxengine.new_root("hx_cameras_", doc, files, log_levels="")
    cloud = CloudServer({}, journal=True)
    host = "127.0.0.1:%d" % cloud.port
    cloud.set_table({"identity": {"Server_Device": host}, "POST": 200,
                     "answers": {"/event/event/event": [[200, '{"PK_Event": 4321}']]},
                     "script": {"GET /storage/external-storage/store/data": [{"status": 404, "body": "no"}],
                                "POST /storage/storage/store": [{"status": 200, "body": STORED}]}})
    cloud.configure_cloud(root, media_storage=True)
    # A sanitized engine writes what it finds under the root, where a test can look.
    asan = "%s:log_path=%s/asan" % (os.environ.get("ASAN_OPTIONS", ""), root)
    engine = hxengine.Engine(root, env={"ASAN_OPTIONS": asan}).start()
    try:
        wait_listening(mjpeg_port, ffmpeg)
        yield dict(jpeg=open(jpeg, "rb").read(), main=main, other=other, root=root, cloud=cloud, engine=engine)
    finally:
        engine.stop()
        cloud.close()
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


def test_the_engine_stops_cleanly_while_a_ring_buffer_reads(cams):
    """A stop while the live relay's ring buffer is still fetching the camera: the camera manager
    ends its readers before libcurl is cleaned up, and the process exits 0 (a sanitized build
    reports nothing)."""
    status, _, body = fetch("id=video_stream&cam=14&duration=60")
    assert status == 200
    url = json.loads(body)["url"]
    out = os.path.join(cams["root"], "watching.mjpg")
    client = subprocess.Popen(["curl", "-s", "--max-time", "60", "-o", out,
                               "http://127.0.0.1:3480" + url[url.index("/data_request"):]])
    try:
        hxengine.wait_for("frames relayed", lambda: os.path.exists(out) and os.path.getsize(out) > 50000, 60)
        assert cams["engine"].stop() == 0
    finally:
        client.kill()
        client.wait()
    reports = [f for f in os.listdir(cams["root"]) if f.startswith("asan")]
    assert reports == [], open(os.path.join(cams["root"], reports[0])).read()[-3000:]


def stores(cloud):
    return [e for e in cloud.journal() if e["path"].startswith("/storage/storage/store")]


def test_an_mjpeg_archive_is_stored_on_request_and_by_the_action(cams, tmp_path):
    root, cloud = cams["root"], cams["cloud"]
    assert fetch("id=archive_video&cam=14&duration=10&format=2")[2] == b"OK"
    first = hxengine.wait_for("stored archive", lambda: stores(cloud), timeout=90)[0]
    assert "Format=mjpg" in first["path"] and "Duration=10" in first["path"], first["path"]
    # What the storage got is the camera's stream: its answer's head, then ten seconds of frames.
    head, _, parts = first["body"].partition(b"\r\n\r\n")
    assert head.startswith(b"HTTP/1.1 200 OK") and b"X-StartTime: " in head
    out = tmp_path / "archive.mjpg"
    out.write_bytes(parts)
    assert 50 <= frames_decoded(str(out)) <= 150

    # The same through the camera's ArchiveVideo action.
    answer = fetch("id=action&DeviceNum=14&serviceId=%s&action=ArchiveVideo&Duration=5&Format=2" % CAM)[2]
    assert b"ERROR" not in answer, answer
    second = hxengine.wait_for("second archive", lambda: stores(cloud)[1:], timeout=90)[0]
    assert "Format=mjpg" in second["path"] and "Duration=5" in second["path"], second["path"]

    # On a mobile link nothing is archived: the request says so, the action fails with -101.
    open(root + "/tmp/.using_3g", "w").close()
    try:
        assert fetch("id=archive_video&cam=14&duration=10&format=2")[2] == b"USING_2G"
        answer = fetch("id=action&DeviceNum=14&serviceId=%s&action=ArchiveVideo&Format=2" % CAM)[2]
        assert b"ArchiveVideo failed" in answer, answer
    finally:
        os.unlink(root + "/tmp/.using_3g")
    # No archive began (its start is logged before the answer), so none can be stored later.
    assert hxengine.read_log(root).count("REQ_ArchiveVideo start id:14 ") == 2
    assert len(stores(cloud)) == 2


def test_a_plug_in_camera_working_again_is_asked_to_reconfigure_once(cams):
    def reconfigured():
        return hxengine.variable_get(16, CAM, "Reconfigured") or ""

    def fail_then_succeed():
        # A known error marks the camera as not responding at once (before the placeholder is
        # sent); the next good snapshot ends it.
        assert fetch("id=request_image&cam=16&url=/missing.jpg")[2] == b"BAD-URL"
        assert hxengine.variable_get(16, HA, "CommFailure") == "-1"
        assert fetch("id=request_image&cam=16")[2] == cams["jpeg"]

    def snapshots_done():
        # Each snapshot request logs its end after any Reconfigure it ran.
        return hxengine.read_log(cams["root"]).count("Generic_IP_Camera_Manager::REQ_Image 16 done ")

    # Once the plug-in runs (its Lua side started after the engine's start-up).
    hxengine.wait_for("plug-in started", lambda: "Device_Interface::StartLua 16 ready" in hxengine.read_log(cams["root"]),
                      timeout=60)
    fail_then_succeed()
    hxengine.wait_for("Reconfigure", lambda: reconfigured() == "1")
    # Within 1,800 s the plug-in is not asked again.
    fail_then_succeed()
    hxengine.wait_for("end of the fourth snapshot request", lambda: snapshots_done() >= 4)
    assert reconfigured() == "1"
    assert hxengine.read_log(cams["root"]).count("Generic_IP_Camera_Manager::REQ_Image 16 reconfigure") == 1
    # A camera without a plug-in is marked responding by the relay itself.
    assert fetch("id=request_image&cam=12&url=/missing.jpg")[2] == b"BAD-URL"
    assert fetch("id=request_image&cam=12")[2] == cams["jpeg"]
    assert hxengine.variable_get(12, HA, "CommFailure") == "0"


def test_a_snapshot_ending_after_a_later_failure_leaves_the_camera_failed(cams):
    """The camera keeps the first snapshot's connection open until after a second request failed:
    the camera's state follows the answers in the order the client got them, so the success, long
    read by the client, does not overwrite the failure when its transfer ends."""
    with socket.create_connection(("127.0.0.1", 3480), timeout=90) as s:
        s.sendall(b"GET /data_request?id=request_image&cam=12&url=/lingering.jpg HTTP/1.0\r\n\r\n")
        got = b""
        while not got.endswith(cams["jpeg"]):
            chunk = s.recv(65536)
            assert chunk, got[:300]
            got += chunk
        assert fetch("id=request_image&cam=12&url=/missing.jpg")[2] == b"BAD-URL"
        assert hxengine.variable_get(12, HA, "CommFailure") == "-1"
        # The camera closes the first connection; the engine then ends the first request.
        while s.recv(65536):
            pass
    assert cams["main"].requests() == ["request /lingering.jpg auth=no", "request /missing.jpg auth=no"]
    assert hxengine.variable_get(12, HA, "CommFailure") == "-1"
