"""Reaching LAN devices from outside, end to end: the relay request, the URL fetches, the camera
stream tunnel, the camera port and lights requests and the hole-punching launcher, against the
engine process under a temporary root.

The peers run in this process, in the private network namespace ctest gives the file
(scripts/netns.sh): one HTTP server on 127.0.0.1:80 stands for the controller's relay script, a
LAN page and a camera's MJPEG stream. "/usr/bin/HolePunch.sh" and "/usr/bin/Natvex" are fakes
under the root that record their arguments. By hand: `bash scripts/netns.sh python3 -m pytest
tests/test_remote_access.py`.
"""
import http.server
import json
import os
import socket
import threading
import time
import urllib.parse

import pytest

import hxengine

pytestmark = [hxengine.not_built, hxengine.in_netns]  # port 80 is the relay script's

CAMERA = "urn:domovia-com:serviceId:Camera1"
CAMERA_TYPE = "urn:schemas-upnp-org:device:DigitalSecurityCamera:1"
STREAMS = "rtsp,rtsp:554,/live.sdp;flv,http,/video.flv"
RELAY_PATH = "/cgi-bin/vesk/relay.sh"
NOT_FOUND = (b"HTTP/1.1 404 NOT FOUND\r\nConnection: close\r\nContent-Type: text/html; charset=utf-8\r\n\r\n")


def camera(num, ip, states, **attributes):
    device = {"id": num, "name": "Camera %d" % num, "room": 0, "id_parent": 0, "category_num": 6,
              "device_type": CAMERA_TYPE, "device_file": "D_DigitalSecurityCamera1.xml", "ip": ip,
              "states": [{"id": i + 1, "service": CAMERA, "variable": k, "value": v}
                         for i, (k, v) in enumerate(states.items())]}
    device.update(attributes)
    return device


DEVICES = [
    # The fixture camera: a user without a password.
    camera(10, "127.0.0.4", {"Streams": STREAMS, "DirectStreamingURL": "/video.mjpg"}, username="admin"),
    camera(11, "", {"Timeout": "3"}),
    camera(12, "127.0.0.6", {"Streams": "rtsp,rtsp,/hi.sdp;rtsp_low,rtsp,/lo.sdp;http,http,/snap.jpg"},
           username="u", password='p"w'),
    camera(13, "127.0.0.7", {"Streams": "rtsp;flv,http"}),
    # Not a camera: a lamp with an address.
    {"id": 3, "name": "Lamp", "room": 0, "id_parent": 0, "category_num": 3, "ip": "127.0.0.8",
     "device_type": "urn:schemas-upnp-org:device:BinaryLight:1", "device_file": "D_BinaryLight1.xml"},
]

CAMERA_DESCRIPTION = """<?xml version="1.0"?>
<root xmlns="urn:schemas-upnp-org:device-1-0">
  <specVersion><major>1</major><minor>0</minor></specVersion>
  <device>
    <deviceType>urn:schemas-upnp-org:device:DigitalSecurityCamera:1</deviceType>
    <friendlyName>Camera</friendlyName>
    <Category_Num>6</Category_Num>
  </device>
</root>
"""

HOLEPUNCH_SCRIPT = """#!/bin/sh
printf '%s\\n' "$@" > {root}/holepunch.args
cat {root}/holepunch.out
exit $(cat {root}/holepunch.rc)
"""

# The hole-punching client: arguments camera port, camera IP, local port, candidate list. Its
# mode file says how it behaves: "normal" listens on the local port, sends its list and a zero
# byte and waits for the engine to close; "slow" does so a second later; "silent" never listens.
NATVEX_SCRIPT = """#!/usr/bin/python3
import socket, sys, time
root = {root!r}
with open(root + "/natvex.runs", "a") as f:
    f.write(repr(sys.argv[1:]) + "\\n")
mode = open(root + "/natvex.mode").read().strip()
if mode == "silent":
    time.sleep(1)
    sys.exit(0)
if mode == "slow":
    time.sleep(1.5)
server = socket.socket()
server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
server.bind(("127.0.0.1", int(sys.argv[3])))
server.listen(1)
server.settimeout(15)
conn, _ = server.accept()
conn.sendall(("local " + sys.argv[2] + " " + str(len(sys.argv[4]))).encode() + b"\\0after the end")
conn.settimeout(15)
try:
    while conn.recv(100):
        pass
except OSError:
    pass
with open(root + "/natvex.closed", "a") as f:
    f.write("closed\\n")
"""


class Peer(http.server.BaseHTTPRequestHandler):
    """The relay script (its reply set by the test), a LAN page and an endless MJPEG stream."""
    relay_reply = (200, b'{"server":"relay.test","port":4567}')
    relay_queries = []
    stream_ended = threading.Event()

    def log_message(self, *args):
        pass

    def do_GET(self):
        path, _, query = self.path.partition("?")
        if path == RELAY_PATH:
            Peer.relay_queries.append(query)
            status, body = Peer.relay_reply
            self.reply(status, body, "application/json")
        elif path == "/page":
            self.reply(200, b"hello page", "text/plain", [("X-Test", "yes")])
        elif path == "/video.flv":
            self.stream()
        else:
            self.reply(404, b"no", "text/plain")

    def reply(self, status, body, content_type, headers=()):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        for name, value in headers:
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(body)

    def stream(self):
        """Frames every 20 ms for at most 30 s; ends when the reader goes away."""
        self.send_response(200)
        self.send_header("Content-Type", "multipart/x-mixed-replace; boundary=frame")
        self.end_headers()
        try:
            for n in range(1500):
                frame = b"\xff\xd8frame %d\xff\xd9" % n
                self.wfile.write(b"--frame\r\nContent-Type: image/jpeg\r\nContent-Length: %d\r\n\r\n%s\r\n"
                                 % (len(frame), frame))
                self.wfile.flush()
                time.sleep(0.02)
        except OSError:
            Peer.stream_ended.set()


@pytest.fixture(scope="module")
def peer():
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 80), Peer)
    server.daemon_threads = True
    thread = threading.Thread(target=server.serve_forever, daemon=True)
    thread.start()
    yield Peer
    server.shutdown()
    server.server_close()


@pytest.fixture(scope="module")
def engine(peer):
    doc = {"sections": [{"id": 1, "name": "Home"}], "rooms": [], "scenes": [], "devices": DEVICES}
    root = hxengine.new_root("hx_remote_", doc, {"D_DigitalSecurityCamera1.xml": CAMERA_DESCRIPTION})
    with open(root + "/etc/vesk/vesk.conf", "w") as f:
        f.write("LogLevels=1,2,3,4,10,35\nImmediatelyFlushLog=1\n")
    os.makedirs(root + "/usr/bin", exist_ok=True)
    for name, text in (("HolePunch.sh", HOLEPUNCH_SCRIPT), ("Natvex", NATVEX_SCRIPT)):
        with open(root + "/usr/bin/" + name, "w") as f:
            f.write(text.replace("{root}", root) if name == "HolePunch.sh" else text.format(root=root))
        os.chmod(root + "/usr/bin/" + name, 0o755)
    write(root, "natvex.mode", "normal")
    with hxengine.served(root, timeout=60) as served:
        yield served


def write(root, name, text):
    with open(os.path.join(root, name), "w") as f:
        f.write(text)


def read(root, name):
    try:
        with open(os.path.join(root, name)) as f:
            return f.read()
    except FileNotFoundError:
        return ""


def log(engine):
    return hxengine.read_log(engine.root)


def raw(query, timeout=20):
    """The whole byte stream the engine sends for one request, up to its close."""
    with socket.create_connection(("127.0.0.1", 3480), timeout=timeout) as s:
        s.sendall(b"GET /data_request?%s HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n" % query.encode())
        data = b""
        while True:
            chunk = s.recv(65536)
            if not chunk:
                return data
            data += chunk


def answer(query):
    """(content type, body) of an answered request; (None, None) when nothing was answered."""
    data = raw(query)
    if not data:
        return None, None
    head, _, body = data.partition(b"\r\n\r\n")
    content_type = None
    for line in head.split(b"\r\n")[1:]:
        name, _, value = line.partition(b":")
        if name.strip().lower() == b"content-type":
            content_type = value.strip().decode()
    return content_type, body.decode()


def relay_reply(status, body):
    Peer.relay_reply = (status, body.encode() if isinstance(body, str) else body)


@pytest.fixture()
def relay(peer):
    relay_reply(200, '{"server":"relay.test","port":4567}')
    del Peer.relay_queries[:]
    yield Peer.relay_queries


def query_of(text):
    return dict(urllib.parse.parse_qsl(text, keep_blank_values=True))


# ---- relay ----

def test_relay_answers_the_relay_server_and_port(engine, relay):
    assert answer("id=relay&ip=127.0.0.9&port=554&timeout=30") == ("", '{"server":"relay.test","port":4567}')
    assert relay == ["action=start&ip=127.0.0.9&port=554&timeout=30"]
    # By device: the device's own address, the default port, the device number; no time-out member.
    assert answer("id=relay&device=10&output_format=json")[1] == '{"server":"relay.test","port":4567}'
    assert relay[1] == "action=start&ip=127.0.0.4&port=80&device=10"
    # A time-out of 0 is not sent either.
    assert answer("id=relay&ip=127.0.0.9:8080&port=8080&timeout=0")[1] == '{"server":"relay.test","port":4567}'
    assert relay[2] == "action=start&ip=127.0.0.9:8080&port=8080"


@pytest.mark.parametrize("status, body, error", [
    (200, '{"server":"relay.test","port":"81"}', "Invalid port"),
    (200, '{"server":"relay.test","port":0}', "Invalid port"),
    (200, '{"port":81}', "Invalid server"),
    (200, '{"server":"","port":81}', "Invalid server"),
    (500, '{"server":"relay.test","port":81}', "Invalid response from server"),
    (200, "", "Invalid response from server"),
    (200, "relay is busy", "Invalid json"),
])
def test_relay_script_failures_are_relay_errors(engine, relay, status, body, error):
    relay_reply(status, body)
    assert answer("id=relay&ip=127.0.0.9") == ("application/json",
                                               '{ "Error": "Relay request failed: %s" }' % error)
    assert len(relay) == 1


@pytest.mark.parametrize("query, error", [
    ("ip=1.2.3.4;reboot", "No IP address"),
    ("ip=1.2.3.4%26port=1", "No IP address"),
    ("ip=relay.test", "No IP address"),
    ("ip=1.2.3.4:99999", "No IP address"),
    ("device=11", "No IP address"),      # a camera without an address
    ("device=999", "No IP address"),
    ("", "No IP address"),
    ("ip=1.2.3.4&port=80;x", "Relay request failed: Invalid port"),
    ("ip=1.2.3.4&port=0", "Relay request failed: Invalid port"),
])
def test_relay_sends_nothing_for_texts_that_are_not_addresses_and_ports(engine, relay, query, error):
    assert answer("id=relay&" + query) == ("application/json", '{ "Error": "%s" }' % error)
    assert relay == []


# ---- URL fetches ----

def test_wget_streams_the_remote_answer_head_and_body(engine):
    data = raw("id=wget&url=" + urllib.parse.quote("http://127.0.0.1/page", safe=""))
    assert data.startswith(b"HTTP/1.0 200 OK\r\n")
    head, _, body = data.partition(b"\r\n\r\n")
    assert b"X-Test: yes" in head.split(b"\r\n")
    assert body == b"hello page"


@pytest.mark.parametrize("url", ["http://127.0.0.1:9/closed", "file:///etc/passwd", "gopher://127.0.0.1/x", ""])
def test_wget_without_any_answer_gives_the_404_head(engine, url):
    data = raw("id=wget&timeout=0&url=" + urllib.parse.quote(url, safe=""))
    assert data == NOT_FOUND and len(data) == 85


def test_blacklistip_answers_the_body_and_nothing_without_url(engine):
    assert answer("id=blacklistip&url=" + urllib.parse.quote("http://127.0.0.1/page", safe="")) == \
        ("binary", "hello page")
    assert answer("id=blacklistip") == (None, None)
    assert answer("id=blacklistip&url=file:///etc/passwd") == (None, None)


# ---- stream tunnel ----

def jobs(engine):
    """The finished stream jobs of the log, as their status texts."""
    return [line.split('Status="')[1].split('"')[0] for line in log(engine).splitlines()
            if '<Job ' in line and 'Name="stream_tunnel"' in line]


def stream(query):
    content_type, body = answer("id=stream&" + query)
    assert content_type == "application/json", body
    return json.loads(body)


@pytest.mark.parametrize("query, expected", [
    ("cam=10&stream=rtsp&net=l", {"url": "rtsp://admin@127.0.0.4/live.sdp"}),
    ("cam=10&stream=flv&net=l", {"url": "http://admin@127.0.0.4/video.flv"}),
    ("cam=10&stream=rtsp&net=l&ip=127.0.0.5:8080&user=a&pass=b", {"url": "rtsp://a:b@127.0.0.5:8080/live.sdp"}),
    # No "_low" entry: low falls back to the named one; with one, a relay picks it unless "hi".
    ("cam=10&stream=rtsp&net=l&res=low", {"url": "rtsp://admin@127.0.0.4/live.sdp"}),
    ("cam=12&stream=rtsp&net=l", {"url": 'rtsp://u:p"w@127.0.0.6/hi.sdp'}),
    ("cam=12&stream=rtsp&net=l&res=low", {"url": 'rtsp://u:p"w@127.0.0.6/lo.sdp'}),
    ("cam=10&stream=flv&net=r&proxy=1", {"uri": "/video.flv", "csid": "10_1", "user": "admin", "pass": ""}),
])
def test_stream_local_and_proxy_answers(engine, relay, query, expected):
    before = jobs(engine)
    assert stream(query) == expected
    assert relay == []
    assert jobs(engine)[len(before):] == ["Successful"]


@pytest.mark.parametrize("query, expected_query, uri, user, password, url", [
    ("cam=10&stream=rtsp&ip=127.0.0.5:8080", "ip=127.0.0.5:8080&port=8080&device=10&timeout=720",
     "/live.sdp", "admin", "", "rtsp://admin@relay.test:4567/live.sdp"),
    ("cam=10&stream=rtsp&timeout=100&tunnel=0&proxy=1", "ip=127.0.0.4&port=554&device=10&timeout=120",
     "/live.sdp", "admin", "", "rtsp://admin@relay.test:4567/live.sdp"),
    ("cam=10&stream=flv&net=x", "ip=127.0.0.4&port=80&device=10&timeout=720",
     "/video.flv", "admin", "", "http://admin@relay.test:4567/video.flv"),
    ("cam=12&stream=rtsp&res=hi", "ip=127.0.0.6&port=554&device=12&timeout=720",
     "/hi.sdp", "u", 'p"w', 'rtsp://u:p"w@relay.test:4567/hi.sdp'),
    ("cam=12&stream=rtsp", "ip=127.0.0.6&port=554&device=12&timeout=720",
     "/lo.sdp", "u", 'p"w', 'rtsp://u:p"w@relay.test:4567/lo.sdp'),
])
def test_stream_through_the_relay(engine, relay, query, expected_query, uri, user, password, url):
    assert stream(query) == {"uri": uri, "port": "4567", "user": user, "pass": password, "url": url}
    assert relay == ["action=start&" + expected_query]
    assert jobs(engine)[-1] == "Successful"


@pytest.mark.parametrize("query, location", [
    ("cam=10&stream=flv&net=l&redirect=1", "http://admin@127.0.0.4/video.flv"),
    ("cam=10&stream=flv&redirect=1", "http://admin@relay.test:4567/video.flv"),
    # Line breaks in the client's texts cannot add header lines.
    ("cam=10&stream=flv&net=l&redirect=1&pass=x%0d%0aSet-Cookie:%20a=b",
     "http://admin:xSet-Cookie: a=b@127.0.0.4/video.flv"),
])
def test_stream_redirects(engine, relay, query, location):
    assert raw("id=stream&" + query) == ("HTTP/1.1 302 Found\r\nLocation: %s\r\n\r\n" % location).encode()


@pytest.mark.parametrize("query, error", [
    ("stream=rtsp", "Bad camera"),
    ("cam=3&stream=rtsp", "Bad camera"),
    ("cam=999&stream=rtsp", "Bad camera"),
    ("cam=10", "No stream selected"),
    ("cam=11&stream=rtsp", "State variable not set"),
    ("cam=13&stream=rtsp", "No streams"),
    ("cam=10&stream=mjpeg", "Stream not available"),
])
def test_stream_errors_before_the_job_create_none(engine, relay, query, error):
    before = jobs(engine)
    assert stream(query) == {"Error": error}
    assert answer("id=stream&" + query)[1] == '{ "Error": "%s" }' % error
    assert jobs(engine) == before and relay == []


def test_stream_errors_after_the_job_fail_it(engine, relay):
    before = len(jobs(engine))
    relay_reply(500, "")
    assert stream("cam=10&stream=rtsp") == {"Error": "Relay request failed: Invalid response from server"}
    # Not an address: nothing is sent, the job fails all the same.
    assert stream("cam=10&stream=flv&ip=127.0.0.4;x") == {"Error": "Relay request failed: Invalid IP address"}
    assert len(relay) == 1
    content_type, body = answer("id=stream&cam=12&stream=http&output_format=xml")
    assert body == '{ "Error": "http stream not supported" }'
    assert jobs(engine)[before:] == ["Failed", "Failed", "Failed"]


def test_stream_copies_the_camera_stream_until_the_client_stops_reading(engine, relay):
    Peer.stream_ended.clear()
    before = jobs(engine)
    with socket.create_connection(("127.0.0.1", 3480), timeout=20) as s:
        s.sendall(b"GET /data_request?id=stream&cam=10&stream=flv&tunnel=0&ip=127.0.0.1:80 HTTP/1.1\r\n\r\n")
        data = b""
        while data.count(b"--frame") < 5:
            chunk = s.recv(4096)
            assert chunk, data
            data += chunk
    assert data.startswith(b"HTTP/1.0 200 OK\r\n")
    assert b"multipart/x-mixed-replace; boundary=frame" in data and b"frame 0" in data
    # Marked done before the copy started; the client going away ends the copy.
    assert jobs(engine)[len(before):] == ["Successful"]
    assert Peer.stream_ended.wait(15), "the camera stream still flows after the client left"
    assert relay == []


# ---- camera port and lights ----

@pytest.mark.parametrize("rc, expected", [(0, "forwarded 127.0.0.4:40000\n"), (1, "error: couldn't forward port")])
def test_camera_port_runs_the_script(engine, rc, expected):
    write(engine.root, "holepunch.out", "forwarded 127.0.0.4:40000\n")
    write(engine.root, "holepunch.rc", str(rc))
    write(engine.root, "holepunch.args", "")
    assert answer("id=camera_port&DeviceNum=10") == ("text/plain", expected)
    assert read(engine.root, "holepunch.args") == "127.0.0.4\n/video.mjpg\nadmin\n\n"


def test_camera_port_errors(engine):
    write(engine.root, "holepunch.args", "")
    assert answer("id=camera_port&DeviceNum=999") == ("text/plain", "error: no device")
    assert answer("id=camera_port") == ("text/plain", "error: no device")
    assert answer("id=camera_port&DeviceNum=11") == ("text/plain", "error: no streaming url")
    assert read(engine.root, "holepunch.args") == ""


@pytest.mark.parametrize("query", ["device=10", "device=999", "device=3", ""])
def test_camlights_answers_ok(engine, query):
    assert answer("id=camlights&" + query) == ("text/plain", "OK")


# ---- hole punching ----

def hole_punch(cam=10, candidates="remote-list", port=None, timeout=30):
    query = "id=hole_punching&cam_id=%s&candidate_list=%s" % (cam, urllib.parse.quote(candidates))
    if port is not None:
        query += "&port=" + port
    return answer(query)


def natvex_runs(engine):
    return [eval(line) for line in read(engine.root, "natvex.runs").splitlines()]


def test_hole_punching_answers_the_local_list_and_the_video_url(engine):
    runs = len(natvex_runs(engine))
    assert hole_punch() == ("text/plain", '{"candidateList":"local 127.0.0.4 11","url":"http://127.0.0.4/video.mjpg"}')
    run = natvex_runs(engine)[runs:]
    assert len(run) == 1
    camera_port, camera_ip, local_port, candidates = run[0]
    assert (camera_port, camera_ip, candidates) == ("80", "127.0.0.4", "remote-list")
    assert 33579 <= int(local_port) <= 33603


def test_hole_punching_candidate_list_limit(engine):
    runs = len(natvex_runs(engine))
    assert json.loads(hole_punch(candidates="c" * 2047)[1])["candidateList"] == "local 127.0.0.4 2047"
    assert hole_punch(candidates="c" * 2048) == (None, None)
    assert len(natvex_runs(engine)) == runs + 1
    assert ("Candidate list received from mobile/desktop client is too long (more than 2048)" in log(engine))


@pytest.mark.parametrize("query, message", [
    ("id=hole_punching", None),
    ("id=hole_punching&cam_id=11&candidate_list=x", "Could not find camera IP"),
    ("id=hole_punching&cam_id=3&candidate_list=x", "couldn't find informatins for camera: 3"),
    ("id=hole_punching&cam_id=12&candidate_list=x", "couldn't find streaming URL for camera: 12"),
    ("id=hole_punching&cam_id=10", "no candidate list was received"),
    ("id=hole_punching&cam_id=10&candidate_list=x&port=12345678", "Camera port received from mobile/desktop "
                                                                   "client is too long (more than 8)"),
    ("id=hole_punching&cam_id=10&candidate_list=x&port=8x0", "fail to launch hole punching client"),
])
def test_hole_punching_refusals_answer_nothing_and_launch_nothing(engine, query, message):
    runs = len(natvex_runs(engine))
    size = len(log(engine))
    assert answer(query) == (None, None)
    if message:
        assert message in log(engine)[size:]
    assert len(natvex_runs(engine)) == runs


def test_hole_punching_with_every_port_taken(engine):
    taken = []
    try:
        for port in range(33579, 33604):
            s = socket.socket()
            s.bind(("127.0.0.1", port))
            s.listen(1)
            taken.append(s)
        size = len(log(engine))
        assert hole_punch() == (None, None)
        assert "no free port find in range 33579-33604" in log(engine)[size:]
    finally:
        for s in taken:
            s.close()
    # The busy flag was cleared: the next request runs.
    assert hole_punch()[0] == "text/plain"


def test_hole_punching_client_that_never_listens(engine):
    write(engine.root, "natvex.mode", "silent")
    try:
        size = len(log(engine))
        assert hole_punch() == (None, None)
        text = log(engine)[size:]
        assert text.count("Try to connect to HP client on port") == 40
        assert "Unable to connect to client" in text
    finally:
        write(engine.root, "natvex.mode", "normal")


def test_hole_punching_request_during_a_run_is_answered_at_once(engine):
    write(engine.root, "natvex.mode", "slow")
    runs = len(natvex_runs(engine))
    try:
        first = {}
        thread = threading.Thread(target=lambda: first.update(answer=hole_punch(candidates="first")))
        thread.start()
        # The first run has begun (it waits 1.5 s before it listens).
        hxengine.wait_for("first run", lambda: len(natvex_runs(engine)) > runs, 30)
        second = hole_punch(candidates="second")
        # Answered while the first run still goes on (its answer has not come): not behind it.
        assert "answer" not in first, "the second request waited for the first run"
        thread.join(20)
        assert not thread.is_alive()
    finally:
        write(engine.root, "natvex.mode", "normal")
    # The second answer is what slot 0 held at that moment: the first run's remote list.
    assert json.loads(second[1]) == {"candidateList": "first", "url": "http://127.0.0.4/video.mjpg"}
    assert json.loads(first["answer"][1])["candidateList"] == "local 127.0.0.4 5"
    assert [run[3] for run in natvex_runs(engine)[runs:]] == ["first"]


def test_hole_punching_leaves_no_descriptor_behind(engine):
    fd_dir = "/proc/%d/fd" % engine.proc.pid
    assert hole_punch()[0] == "text/plain"

    def settled_count():
        # The web server's and the finished runs' descriptors go a moment after the answers.
        time.sleep(0.5)
        return len(os.listdir(fd_dir))

    before = settled_count()
    closed = read(engine.root, "natvex.closed").count("closed")
    for _ in range(10):
        assert hole_punch()[0] == "text/plain"
    end = time.monotonic() + 10
    while read(engine.root, "natvex.closed").count("closed") < closed + 10 and time.monotonic() < end:
        time.sleep(0.1)
    assert read(engine.root, "natvex.closed").count("closed") == closed + 10, "a connection to Natvex stayed open"
    after = settled_count()
    for _ in range(10):
        if after == before:
            break
        after = settled_count()
    assert after == before
