"""The recording program Vidkeep end to end, run with the engine's command line under a temporary
root: a live H.264 camera of gst-rtsp-server with Digest authentication (tests/rtsp_camera.py),
tests/cloud_server.py as authentication, session, media-storage and event server, and for accounts
with a cloud drive the OneDrive and Drive stand-ins and the Cyphre front with its WebDAV server
(tests/peers/), each also the media service. Assertions on standard output, the recorder log and
the stand-ins' records; the exit status is always 0."""
import email.parser
import glob
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

import pytest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import hxengine  # noqa: E402
from cloud_server import CloudServer  # noqa: E402
from rtsp_peers import PASSWORD, assert_live_length, camera, peers, probe, responder, video, window  # noqa: E402,F401

HERE = os.path.dirname(os.path.abspath(__file__))
VIDKEEP = os.path.join(hxengine.BUILD, "Vidkeep")
HW_KEY = "hw-key-that-must-not-show"
RECORD = "/tmp/record1765700000123456.mp4"
STORE = "POST /storage/storage/store"
DATA = "/storage/external-storage/store/data"
ADDITEM = "/storage/external-storage/store/additem"
EVENT = "/event/event/event"
ANSWER = '{ "PK_Store": "4711", "Key": "k3y" }'
DRIVE_ANSWER = '{ "PK_Store": "901", "Key": "key-901" }'
JOB_KEY = "JOBKEY0123456789abcdefgh"
STORED = ["PK_Device", "PK_Account", "DeviceType", "LocalDate", "Severity", "EventType", "SourceType", "Argument",
          "Code", "NewValue", "Description", "Users", "LocalTimestamp", "Format", "Server_Storage", "PK_Store", "Key",
          "Expiration", "PK_StorageMethod", "DeviceID"]
FAILED = [m for m in STORED if m not in ("Format", "Server_Storage", "PK_Store", "Key")]
USAGE = ("Usage: VidKEEP -N <camera ID> -R <record id> [-p <startPortNum>] [-r|-q|-4|-i] [-a|-v] [-V] "
         "[-d <duration>] [-D <max-inter-packet-gap-time> [-c] [-S <offset>] [-n] [-O] [-t|-T <http-port>] "
         "[-u <username> <password> [<proxy-server> [<proxy-server-port>]]] "
         "[-A <audio-codec-rtp-payload-format-code>|-M <mime-subtype-name>] [-s <initial-seek-time>] [-z <scale>] "
         "[-w <width> -h <height>] [-f <frames-per-second>] [-y] [-H] [-Q [<measurement-interval>]] [-F <filename>] "
         "[-b <file-sink-buffer-size>] [-B <input-socket-buffer-size>] [-I <input-interface-ip-address>] [-m] <url> "
         "(or Vidkeep -o [-V] <url>)")


class Cloud:
    """A stand-in (cloud_server.py, or one of tests/peers/ built on it) as every server of a
    provisioned controller under `root`: Server_Storage is "127.0.0.1:PORT", Server_Storage_Alt
    "localhost:PORT", so a request shows which one it was sent to."""

    def __init__(self, tmp, table, script=None, args=(), settings=""):
        self.root = os.path.join(tmp, "root")
        os.makedirs(self.root + "/etc/vesk")
        os.makedirs(self.root + "/tmp")
        self.server = CloudServer({}, journal=True, script=script and os.path.join(HERE, "peers", script), args=args)
        self.host = "127.0.0.1:%d" % self.server.port
        self.alt = "localhost:%d" % self.server.port
        table = dict(table)
        table["identity"] = {"Server_Event": self.host, "Server_Event_Alt": self.host}
        self.server.set_table(table)
        self.server.trust(self.root, self.host)
        with open(self.root + "/etc/vesk/servers.conf", "w") as f:
            f.write("Server_AuthD=%s\nServer_Storage=%s\nServer_Storage_Alt=%s\n" % (self.host, self.host, self.alt))
            f.write(settings.replace("HOST", self.host))
        for name, value in (("PK_AccessPoint", "35007001"), ("PK_Account", "7"), ("HW_Key", HW_KEY)):
            with open(self.root + "/etc/vesk/" + name, "w") as f:
                f.write(value + "\n")

    def run(self, args, password=PASSWORD, status=0):
        """(stdout, stderr) of one run; the RTSP password comes from the environment, as the engine
        hands it over. The exit status must be `status`: 0 stored and reported, 1 a failed run, 2
        wrong arguments."""
        proc = subprocess.run([VIDKEEP, "--root", self.root] + args, capture_output=True, text=True, timeout=120,
                              env=dict(os.environ, VIDKEEP_RTSP_PASSWORD=password))
        assert proc.returncode == status, proc.stderr
        return proc.stdout, proc.stderr

    def log(self):
        return "".join(open(p).read() for p in glob.glob(self.root + "/var/log/vesk/Vidkeep_*.log"))

    def journal(self, key=None):
        """The requests taken, whole; only those of "METHOD /path" (without the query) with key."""
        entries = self.server.journal()
        if key:
            method, path = key.split(" ", 1)
            entries = [e for e in entries if e["method"] == method and e["path"].split("?")[0] == path]
        return entries

    def events(self):
        """The event records posted, members in order, as (name, value) lists."""
        return [json.loads(r["json"], object_pairs_hook=list) for r in self.server.records() if r["path"] == EVENT]

    def sessions(self):
        """Every session id a request carried."""
        return {h.split(": ", 1)[1] for e in self.journal() for h in e["headers"] if h.startswith("BruloSession: ")}

    def record_files(self):
        return [n for n in os.listdir(self.root + "/tmp") if n.startswith("record")]

    def assert_no_secret(self, out, err, more=()):
        """Neither standard output and error nor the log show a secret (the hardware key, the
        camera's password, a session id, or one of `more`)."""
        secrets = [HW_KEY, PASSWORD] + sorted(self.sessions()) + list(more)
        for text in (out, err, self.log()):
            for secret in secrets:
                assert secret not in text, secret


@pytest.fixture
def cloud(tmp_path):
    started = []

    def start(table, script=None, args=(), settings=""):
        c = Cloud(str(tmp_path), table, script, args, settings)
        started.append(c)
        return c
    yield start
    for c in started:
        c.server.close()


def engine_command(cam, seconds, fmt=None):
    """The engine's command line for camera 12 with credentials (the password "-" is read from the
    environment)."""
    return (["-R", "1765700000", "-N", "12"] + (["-K", fmt] if fmt else []) +
            ["-4", "-d", str(seconds), "-H", "-t", "-F", RECORD, "-w", "320", "-h", "240", "-f", "25",
             "-b", "1000000", "-B", "1000000", "-C", "1", "-u", "user", "-", cam.url("live")])


def form(entry):
    head = [h for h in entry["headers"] if h.lower().startswith("content-type:")][0]
    msg = email.parser.BytesParser().parsebytes(head.encode() + b"\r\n\r\n" + entry["body"])
    return {p.get_param("name", header="content-disposition"): p.get_payload(decode=True) for p in msg.get_payload()}


def assert_clip(data, tmp_path, seconds, err=None):
    """The bytes are an MP4 that ffprobe reads as H.264 of the length; the recorder's standard
    error `err`, when given, says it received the stream for exactly that time."""
    path = str(tmp_path / "uploaded.mp4")
    with open(path, "wb") as f:
        f.write(data)
    info = probe(path)
    assert video(info)["codec_name"] == "h264"
    assert_live_length(info, seconds)
    if err is not None:
        assert window(seconds) in err


def probe_bytes(data, tmp_path):
    """ffprobe's view of an MP4 held in memory."""
    path = str(tmp_path / "uploaded.mp4")
    with open(path, "wb") as f:
        f.write(data)
    return probe(path)


def assert_event(event, stored, **values):
    names = [n for n, _ in event]
    assert names == (STORED if stored else FAILED)
    got = dict(event)
    assert got["DeviceType"] == "urn:schemas-upnp-org:device:DigitalSecurityCamera:1"
    assert (got["PK_Device"], got["PK_Account"], got["DeviceID"]) == ("35007001", "7", "12")
    assert (got["EventType"], got["SourceType"]) == ((2, 3) if stored else (10, 3))
    assert got["Description"] == ("" if stored else "Upload failed")
    assert re.fullmatch(r"\d{4}-\d\d-\d\d \d\d:\d\d:\d\d", got["LocalDate"])
    assert abs(got["LocalTimestamp"] - time.time()) < 120
    for name, value in values.items():
        assert got[name] == value, name


def test_engine_command_line_stores_the_clip_and_reports_it(cloud, peers, tmp_path):
    c = cloud({"script": {STORE: [{"status": 200, "body": ANSWER}]}})
    cam = camera(peers, "digest")
    out, err = c.run(engine_command(cam, 2))
    assert out == "Store Result: %s\n" % ANSWER
    [store] = c.journal(STORE)
    assert json.loads(form(store)["json"])["Format"] == "mp4"
    assert_clip(form(store)["Data"], tmp_path, 2, err)
    [event] = c.events()
    assert_event(event, True, PK_Store=4711, Key="k3y", Format="mp4", Server_Storage=c.host, PK_StorageMethod=0)
    assert c.record_files() == []
    log = c.log()
    assert ": Starting record.\n" in log and ": Removing saved record: %s\n" % RECORD in log
    assert ": Store result: { \"PK_Store\": \"4711\", \"Key\": \"***\" }\n" in log
    assert ": Argument 26: ***\n" in log  # the password after -u's user
    assert "k3y" not in log  # the stored clip's key
    c.assert_no_secret(out, err)


def drive_table(method, token="at-0"):
    return {"answers": {DATA: [[200, json.dumps({"AccessToken": token, "RefreshToken": "rt-0", "FolderId": "CAMS",
                                                 "PK_StorageMethod": method})]],
                        ADDITEM: [[200, DRIVE_ANSWER]]}}


CYPHRE = dict(script="cyphre_front.py", token="owner:pw",
              settings="cyphre_storage_server=HOST\ncxce_storage_server=HOST/jobs\ncxce_api_key=%s\n" % JOB_KEY)


@pytest.mark.parametrize("method, fmt, peer", [
    (7, None, CYPHRE),
    (7, "QuickTime", CYPHRE),
    (5, None, dict(script="onedrive_server.py", settings="onedrive_api_server=HOST\nonedrive_token_server=HOST\n")),
    (3, None, dict(script="gdrive_server.py", settings="gdrive_api_server=HOST\ngdrive_token_server=HOST\n")),
    (5, "QuickTime", CYPHRE),
])
def test_account_storage_takes_the_clip(cloud, peers, tmp_path, request, method, fmt, peer):
    args = []
    dav = None
    if peer["script"] == "cyphre_front.py":
        # The WebDAV server's workers run as nobody: its tree lies outside the test's private folder.
        dav = tempfile.mkdtemp(prefix="hx_vidkeep_dav_")
        os.chmod(dav, 0o755)
        request.addfinalizer(lambda: shutil.rmtree(dav, ignore_errors=True))
        args = ["--dav-dir", dav, "--dav-user", "owner", "--dav-password", "pw"]
    c = cloud(drive_table(method, peer.get("token", "at-0")), peer["script"], args, peer["settings"])
    cam = camera(peers, "digest")
    out, err = c.run(engine_command(cam, 2, fmt))
    assert out == "Store Result: %s\n" % DRIVE_ANSWER, c.log()
    assert c.journal(STORE) == []
    [event] = c.events()
    assert_event(event, True, PK_Store=901, Key="key-901", Server_Storage=c.host, PK_StorageMethod=method)
    assert c.record_files() == []
    c.assert_no_secret(out, err, ["owner:pw", "at-0"])

    puts = [e for e in c.journal() if e["method"] == "PUT" and not e["dropped"]]
    [added] = [json.loads(r["json"]) for r in c.server.records() if r["path"] == ADDITEM]
    if fmt == "QuickTime" and method != 7:
        # A transcoding job delivers the clip to the account's OneDrive: nothing is put on the DAV tree.
        assert puts == []
        [job] = [r for r in c.server.records() if r["path"] == "/jobs"]
        fields = dict(job["form"])
        assert (fields["fmt_in"], fields["fmt_out"], fields["destination_type"]) == ("is_mp4", "to_mp4",
                                                                                     "for_onedrive")
        assert re.fullmatch(r"\d+_35007001\.mp4", fields["file_name"]), fields["file_name"]
        assert job["token"] == JOB_KEY and fields["file"] > 10000
        return
    [put] = puts
    assert_clip(put["body"], tmp_path, 2, err)
    transcode = "X-Cyphre-Transcode: mp4" in put["headers"]
    assert transcode == (fmt == "QuickTime")
    if method == 7:
        with open(os.path.join(dav, "dav", added["ItemId"]), "rb") as f:
            assert f.read() == put["body"]


def test_a_refused_upload_costs_one_fresh_session_on_the_other_server(cloud, peers, tmp_path):
    c = cloud({"script": {STORE: [{"status": 401, "body": "no session"}, {"status": 200, "body": ANSWER}]}})
    out, err = c.run(engine_command(camera(peers, "digest"), 2))
    assert out == "Store Result: %s\n" % ANSWER
    first, second = c.journal(STORE)
    hosts = [[h for h in e["headers"] if h.startswith("Host: ")] for e in (first, second)]
    assert hosts == [["Host: " + c.host], ["Host: " + c.alt]]
    session = [[h for h in e["headers"] if h.startswith("BruloSession: ")] for e in (first, second)]
    assert session[0] != session[1]
    assert_clip(form(second)["Data"], tmp_path, 2, err)
    [event] = c.events()
    assert_event(event, True, PK_Store=4711, Server_Storage=c.alt)
    assert "Failed to request storage server with cached tokens -> will try to reauthenticate" in c.log()
    assert c.record_files() == []
    c.assert_no_secret(out, err)


@pytest.mark.parametrize("answers, stores, line, printed", [
    ([{"status": 401, "body": "no session"}], 2, "File failed to upload.", False),  # one fresh session only
    ([{"status": 400, "body": "bad"}], 1, "File failed to upload.", False),        # no retry below 401
    ([{"status": 200, "body": '{"PK_Store": "x1", "Key": "k3y"}'}], 1, "Could not parse store result.", True),
    ([{"status": 200, "body": '{"PK_Store": 17, "Key": ""}'}], 1, "Could not parse store result.", True),
])
def test_a_clip_that_is_not_stored_ends_in_a_failed_event(cloud, peers, answers, stores, line, printed):
    c = cloud({"script": {STORE: answers}})
    out, err = c.run(engine_command(camera(peers, "digest"), 2), status=1)
    assert out == ("Store Result: %s\n" % answers[0]["body"] if printed else "")
    assert len(c.journal(STORE)) == stores
    assert ": %s\n" % line in c.log()
    [event] = c.events()
    assert_event(event, False, PK_StorageMethod=0)
    assert c.record_files() == []
    c.assert_no_secret(out, err)


def test_a_refused_event_is_sent_again_after_one_login(cloud, peers):
    c = cloud({"script": {STORE: [{"status": 200, "body": ANSWER}]}, "answers": {EVENT: [[401, ""], [200, "{}"]]}})
    out, err = c.run(engine_command(camera(peers, "digest"), 2))
    assert out == "Store Result: %s\n" % ANSWER
    first, second = c.events()
    assert first == second
    assert_event(second, True, PK_Store=4711)
    posts = [r for r in c.server.records() if r["path"] == EVENT]
    assert posts[0]["session"] != posts[1]["session"]
    assert ": Reauthenticated Event session server: %s, session key: ***\n" % c.host in c.log()
    c.assert_no_secret(out, err)


def test_a_refused_stream_ends_in_a_failed_event(cloud, peers):
    c = cloud({"script": {STORE: [{"status": 200, "body": ANSWER}]}})
    out, err = c.run(engine_command(camera(peers, "digest"), 2), password="wrong", status=1)
    assert out == ""
    assert ": FAILED to record RTSP stream\n" in c.log()
    assert c.journal(STORE) == [] and c.journal("GET " + DATA) == []
    [event] = c.events()
    assert_event(event, False, PK_StorageMethod=0)
    assert c.record_files() == []
    c.assert_no_secret(out, err, ["wrong"])


def test_a_clip_cut_short_by_a_full_folder_is_a_failed_recording(cloud, peers):
    # The record file's folder holds a few frames only: the writes fail in the middle of the clip.
    if not hxengine.private_mounts():
        pytest.skip("needs a mount namespace of its own (root)")
    c = cloud({"script": {STORE: [{"status": 200, "body": ANSWER}]}})
    folder = hxengine.SmallFolder(c.root + "/tmp", size="24k")
    try:
        out, err = c.run(engine_command(camera(peers, "digest"), 4), status=1)
        assert c.record_files() == []
    finally:
        folder.close()
    assert out == ""
    assert c.journal(STORE) == [] and c.journal("GET " + DATA) == []
    log = c.log()
    assert ": Failed to write the MP4 file: No space left on device\n" in log
    assert ": FAILED to record RTSP stream\n" in log
    [event] = c.events()
    assert_event(event, False, PK_StorageMethod=0)
    c.assert_no_secret(out, err)


def scripted_clip(tmp_path):
    """Two seconds of 320x240 H.264 at 25 frames a second, as Annex B, for the scripted camera."""
    h264 = str(tmp_path / "clip.264")
    subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=25",
                    "-t", "2", "-c:v", "libx264", "-bf", "0", "-g", "25", "-bsf:v", "h264_mp4toannexb", "-f", "h264",
                    h264], check=True, timeout=60)
    return h264


@pytest.mark.parametrize("scheme", ["basic", "digest"])
def test_a_camera_that_sends_the_recorder_to_another_host_gets_no_password(cloud, peers, tmp_path, scheme):
    c = cloud({"script": {STORE: [{"status": 200, "body": ANSWER}]}})
    h264 = scripted_clip(tmp_path)
    other = responder(peers, h264, {"challenge": scheme}, name="other", host="127.0.0.2")
    cam = responder(peers, h264, {"challenge": scheme, "DESCRIBE": {"redirect": other.url("live")}}, fps=25)
    out, err = c.run(engine_command(cam, 2), status=1)
    assert "DESCRIBE %s auth %s" % (cam.url("live"), scheme.capitalize()) in cam.requests()
    assert [r for r in other.requests() if " auth" in r] == []
    assert out == ""
    log = c.log()
    assert ": Camera redirected the request to another host -> recording ended\n" in log
    assert ": FAILED to record RTSP stream\n" in log
    assert c.journal(STORE) == []
    [event] = c.events()
    assert_event(event, False, PK_StorageMethod=0)
    assert c.record_files() == []
    c.assert_no_secret(out, err)


def test_a_redirect_on_the_same_camera_is_recorded_and_stored(cloud, peers, tmp_path):
    c = cloud({"script": {STORE: [{"status": 200, "body": ANSWER}]}})
    cam = responder(peers, scripted_clip(tmp_path), {"challenge": "digest", "DESCRIBE": {"redirect": "/moved"}},
                    fps=25)
    out, err = c.run(engine_command(cam, 2))
    assert out == "Store Result: %s\n" % ANSWER
    assert "DESCRIBE %s auth Digest" % cam.url("moved") in cam.requests()
    [store] = c.journal(STORE)
    info = probe_bytes(form(store)["Data"], tmp_path)
    assert video(info)["codec_name"] == "h264"
    [event] = c.events()
    assert_event(event, True, PK_Store=4711, Key="k3y")
    c.assert_no_secret(out, err)


@pytest.mark.parametrize("source", ["scripted", "live"])
def test_a_folder_that_fills_anywhere_in_the_clip_fails_the_recording_cleanly(cloud, peers, tmp_path, source):
    """The record file's folder fills at every point of one clip in turn, from its first bytes to
    near its end (each write of the file can be the one that fails): every run ends as a failed
    recording (status 1, a failed event, nothing stored and no file left), never by a signal. The
    scripted camera sends its parameter sets only in the stream and its first frame without a time,
    so the writer holds frames back and the first failure can come while it writes them out."""
    if not hxengine.private_mounts():
        pytest.skip("needs a mount namespace of its own (root)")
    c = cloud({"script": {STORE: [{"status": 200, "body": ANSWER}]}})
    if source == "scripted":
        cam = responder(peers, scripted_clip(tmp_path), {"challenge": "digest"}, fps=25)
    else:
        cam = camera(peers, "digest")
    # The whole clip first, with room enough: its size sets the range of the table. Two seconds hold
    # every kind of write a longer clip makes (the head, held frames, frame after frame, the index at
    # the end), and each 4 KiB of the clip costs one more run of the table.
    c.run(engine_command(cam, 2))
    [store] = c.journal(STORE)
    clip = len(form(store)["Data"])
    assert clip > 24 * 1024, clip
    # The record file alone in its folder (as the engine has it), so that the folder's size is the
    # room the clip gets. A clip varies a little from run to run: the table stops short of its end.
    record = "/tmp/vidkeep/" + os.path.basename(RECORD)
    os.makedirs(c.root + "/tmp/vidkeep")
    args = [record if a == RECORD else a for a in engine_command(cam, 2)]
    for kib in range(4, int(clip * 0.85) // 1024 + 1, 4):
        events = len(c.events())
        folder = hxengine.SmallFolder(c.root + "/tmp/vidkeep", size="%dk" % kib)
        try:
            proc = subprocess.run([VIDKEEP, "--root", c.root] + args, capture_output=True, text=True, timeout=120,
                                  env=dict(os.environ, VIDKEEP_RTSP_PASSWORD=PASSWORD))
            left = os.listdir(c.root + "/tmp/vidkeep")
        finally:
            folder.close()
        assert proc.returncode == 1, (kib, proc.returncode, proc.stderr[-2000:])
        assert proc.stdout == "", kib
        assert left == [], kib
        assert len(c.journal(STORE)) == 1, kib
        [event] = c.events()[events:]
        assert_event(event, False, PK_StorageMethod=0)
        assert "Failed to write the MP4 file: No space left on device\n" in proc.stderr, kib
    assert ": FAILED to record RTSP stream\n" in c.log()
    c.assert_no_secret("", "")


@pytest.mark.parametrize("case", ["two arguments", "no identity file", "no storage session"])
def test_runs_that_stop_before_recording(cloud, case):
    c = cloud({"session": 500} if case == "no storage session" else {})
    url = "rtsp://user:url-secret@127.0.0.1:1/live"
    if case == "two arguments":
        out, err = c.run(["-d"], status=2)
        assert out == "Incorrect program usage\n%s\n" % USAGE
        assert ": Invalid Arguments.\n" in c.log()
    elif case == "no identity file":
        os.unlink(c.root + "/etc/vesk/PK_Account")
        out, err = c.run(["-N", "12", "-F", RECORD, url], status=1)
        assert ": Failed to parse configuration file.\n" in c.log()
    else:
        out, err = c.run(["-N", "12", "-F", RECORD, url], status=1)
        log = c.log()
        assert ": Failed to acquire storage session on %s - trying backup\n" % c.host in log
        assert ": Failed to acquire storage session on alternate server.\n" in log
        assert not [r for r in c.server.records() if r["path"] == EVENT]
    if case != "two arguments":
        assert out == ""
        assert ": Argument 5: rtsp://***@127.0.0.1:1/live\n" in c.log()
    assert c.journal(STORE) == [] and c.events() == []
    c.assert_no_secret(out, err, ["url-secret"])


CAMERA_FILE = ('<?xml version="1.0"?><root xmlns="urn:schemas-upnp-org:device-1-0"><device>'
               '<deviceType>urn:schemas-upnp-org:device:DigitalSecurityCamera:1</deviceType><serviceList/>'
               '</device></root>')
CAM = "urn:domovia-com:serviceId:Camera1"


@hxengine.not_built
@hxengine.in_netns
def test_the_engine_launches_the_recorder_and_the_clip_is_stored(cloud, peers, tmp_path):
    """From the archive request on port 3480 to the stored clip: the engine starts the real
    recorder (its password only in the environment), which records the camera, stores the clip and
    reports it."""
    c = cloud({"script": {STORE: [{"status": 200, "body": ANSWER}]}})
    cam = camera(peers, "digest")
    # The run command's layout replaces the identity and settings the stand-in wrote: again.
    hxengine.lay_out(c.root)
    for name, value in (("PK_AccessPoint", "35007001"), ("PK_Account", "7")):
        with open(c.root + "/etc/vesk/" + name, "w") as f:
            f.write(value + "\n")
    c.server.trust(c.root, c.host)
    with open(c.root + "/etc/vesk/vesk.conf", "a") as f:
        f.write("LogLevels=\n")
    with open(c.root + "/etc/vesk-hx/D_DigitalSecurityCamera1.xml", "w") as f:
        f.write(CAMERA_FILE)
    os.makedirs(c.root + "/usr/bin")
    os.symlink(VIDKEEP, c.root + "/usr/bin/Vidkeep")
    states = [("SupportsHttpPush", "0"), ("Streams", "rtsp,rtsp,/live"), ("RecordDuration", "2"),
              ("RecordWidth", "320"), ("RecordHeight", "240"), ("RecordFrameRate", "25")]
    hxengine.write_user_data(c.root, {"sections": [], "rooms": [], "scenes": [], "devices": [
        {"id": 12, "name": "Cam", "room": 0, "id_parent": 0, "category_num": 6,
         "device_type": "urn:schemas-upnp-org:device:DigitalSecurityCamera:1",
         "device_file": "D_DigitalSecurityCamera1.xml", "ip": "127.0.0.1:%d" % cam.port, "username": "user",
         "password": PASSWORD,
         "states": [{"id": i, "service": CAM, "variable": n, "value": v} for i, (n, v) in enumerate(states)]}]})
    engine = hxengine.Engine(c.root).start()
    try:
        assert hxengine.get("id=archive_video&cam=12&format=3&duration=30") == "OK"
        hxengine.wait_for("stored clip", lambda: c.journal(STORE), timeout=60,
                          detail=lambda: hxengine.log_tail(c.root))
        hxengine.wait_for("event", c.events, timeout=30)
    finally:
        engine.stop()
    [store] = c.journal(STORE)
    assert_clip(form(store)["Data"], tmp_path, 2)
    [event] = c.events()
    assert_event(event, True, PK_Store=4711, Key="k3y", Format="mp4", Server_Storage=c.host)
    engine_log = hxengine.read_log(c.root)
    assert "Record command: /usr/bin/Vidkeep -R RANDOM_RECORD_ID_STRING -N 12 -4 -d 2 -H -t -F /tmp/vidkeep/record" \
        in engine_log
    assert " -u user - rtsp://127.0.0.1:%d/live &" % cam.port in engine_log
    assert PASSWORD not in engine_log
    assert os.listdir(c.root + "/tmp/vidkeep") == []
    c.assert_no_secret("", "")
