"""The recorder's simple uploader as vk_upload runs it: identity files and servers.conf under a
temporary root, a storage session from tests/cloud_server.py and the store request on the same
server in its recording mode, trusted through the test CA. Below 3,000,000 bytes a clip goes as one
multipart request, from there on it is streamed in chunked encoding; dropped connections and server
failures are tried again from the first byte, and the log holds no secret."""
import email.parser
import glob
import json
import os
import subprocess
import sys

import pytest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from cloud_server import SESSION_ID, CloudServer  # noqa: E402

BUILD = os.environ.get("HX_BUILD_DIR", os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "build", "test"))
HW_KEY = "hw-key-that-must-not-show"
ANSWER = {"status": 200, "body": json.dumps({"PK_Store": 4711, "Key": "k3y"})}
STORE = "POST /storage/storage/store"


@pytest.fixture
def cloud(tmp_path):
    """(root, server): a provisioned controller root whose storage servers are the stand-in."""
    server = CloudServer({"script": {STORE: [ANSWER]}}, journal=True)
    root = str(tmp_path / "root")
    os.makedirs(root + "/etc/vesk")
    host = "127.0.0.1:%d" % server.port
    server.trust(root, host)
    with open(root + "/etc/vesk/servers.conf", "w") as f:
        f.write("Server_AuthD=%s\nServer_Storage=%s\nServer_Storage_Alt=%s\n" % (host, host, host))
    for name, value in (("PK_AccessPoint", "35007001"), ("PK_Account", "7"), ("HW_Key", HW_KEY)):
        with open(root + "/etc/vesk/" + name, "w") as f:
            f.write(value + "\n")
    yield root, server
    server.close()


def clip(root, size):
    path = root + "/tmp/record%d.mp4" % size
    os.makedirs(root + "/tmp", exist_ok=True)
    with open(path, "wb") as f:
        block = bytes(range(256)) * 4096
        left = size
        while left:
            f.write(block[:min(left, len(block))])
            left -= min(left, len(block))
    return path


def run(root, path, mode=None):
    """(exit status, stdout, stderr) of vk_upload on the clip (a path under the root); mode is
    "--multipart" or "--aws" for the part uploaders."""
    proc = subprocess.Popen([os.path.join(BUILD, "vk_upload"), "--root", root] + ([mode] if mode else []) +
                            [path[len(root):]],
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    out, err = proc.communicate(timeout=120)
    return proc.returncode, out, err


def stores(server):
    return [e for e in server.journal() if e["path"].startswith("/storage/storage/store")]


def parts(entry):
    head = [h for h in entry["headers"] if h.lower().startswith("content-type:")][0]
    msg = email.parser.BytesParser().parsebytes(head.encode() + b"\r\n\r\n" + entry["body"])
    return {p.get_param("name", header="content-disposition"): p.get_payload(decode=True) for p in msg.get_payload()}


def log_text(root):
    return "".join(open(p).read() for p in glob.glob(root + "/var/log/vesk/Vidkeep_*.log"))


@pytest.mark.parametrize("size", [0, 2_500_000, 2_999_999, 3_000_000, 10_000_000])
def test_clip_is_stored_whole(cloud, size):
    root, server = cloud
    path = clip(root, size)
    status, out, err = run(root, path)
    assert status == 0, err
    assert out == '{ "PK_Store": "4711", "Key": "k3y" }\n'
    [entry] = stores(server)
    data = open(path, "rb").read()
    assert "BruloSession: " + SESSION_ID in entry["headers"]
    if size < 3_000_000:
        assert entry["path"] == "/storage/storage/store"
        form = parts(entry)
        assert json.loads(form["json"]) == {"PK_Device": 35007001, "PK_Account": 7, "PK_StorageType": 4,
                                            "Format": "mp4", "Filesize": size}
        assert form["Data"] == data
    else:
        assert entry["path"] == ("/storage/storage/store?PK_Device=35007001&PK_Account=7&PK_User="
                                 "&PK_StorageType=4&Format=mp4")
        assert "Transfer-Encoding: chunked" in entry["headers"]
        assert entry["body"] == data
    log = log_text(root)
    assert "Upload mode: %s." % ("chunked" if size >= 3_000_000 else "unchunked") in log
    for secret in (HW_KEY, SESSION_ID):
        assert secret not in log and secret not in out and secret not in err
    assert ": Acquired session key: ***." in log and ": Found HW_Key: ***." in log


@pytest.mark.parametrize("size", [1_500_000, 4_000_000])
def test_a_dropped_connection_is_tried_again_from_the_start(cloud, size):
    root, server = cloud
    server.set_table({"script": {STORE: [{"drop_after": 1_000_000}, ANSWER]}})
    path = clip(root, size)
    status, out, err = run(root, path)
    assert status == 0, err
    first, second = stores(server)
    assert first["dropped"] and not second["dropped"]
    body = second["body"] if size >= 3_000_000 else parts(second)["Data"]
    assert body == open(path, "rb").read()


@pytest.mark.parametrize("script, requests, code", [
    ([{"drop_after": 1_000_000}], 3, 0),
    ([{"status": 503, "body": "busy"}], 3, 503),
    ([{"status": 401, "body": "no session"}], 1, 401),          # left to the record manager's fresh session
    ([{"status": 200, "body": '{"PK_Store": 1}'}], 1, 200),    # 2xx without a store answer
])
def test_refusals_end_in_a_failure(cloud, script, requests, code):
    root, server = cloud
    server.set_table({"script": {STORE: script}})
    status, out, err = run(root, clip(root, 3_500_000))
    assert status == 1 and out == ""
    assert err.startswith("vk_upload: the upload failed (HTTP status %d): " % code) and err.count("\n") == 1, err
    assert len(stores(server)) == requests
    assert ": File failed to upload.\n" in log_text(root)


def test_a_large_clip_is_streamed_from_disk(cloud):
    """Peak memory of a 50 MB upload stays within 20 MB of a small one's (the sanitizers' own
    memory is the same in both; their quarantine of freed blocks is kept small, or it would count
    every freed transfer buffer)."""
    root, server = cloud
    env = dict(os.environ)
    env["ASAN_OPTIONS"] = (env.get("ASAN_OPTIONS", "") + ":quarantine_size_mb=1").lstrip(":")

    def peak(size):
        proc = subprocess.Popen([os.path.join(BUILD, "vk_upload"), "--root", root, clip(root, size)[len(root):]],
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=env)
        _, status, usage = os.wait4(proc.pid, 0)
        assert os.waitstatus_to_exitcode(status) == 0, proc.stderr.read()
        proc.stderr.close()
        return usage.ru_maxrss  # kB

    small = peak(3_000_000)
    large = peak(50_000_000)
    print("peak RSS: 3 MB clip %d kB, 50 MB clip %d kB" % (small, large))
    assert large - small < 20 * 1024, (small, large)
    assert stores(server)[-1]["body"] == open(root + "/tmp/record50000000.mp4", "rb").read()
