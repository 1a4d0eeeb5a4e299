"""hx_store --ambrel stores a file in the object-store stand-in (tests/peers/object_store.py)
through requests the storage server signed: a snapshot in one PUT, a stream as a multipart upload
of 5 MiB parts. The stand-in checks every signature, so a request that was signed for something
else fails; a failed upload leaves no open multipart upload and no store item."""
import json
import os
import shutil
import subprocess
import sys
import tempfile

import pytest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from cloud_server import SESSION_ID, CloudServer  # noqa: E402
from test_vk_upload import parts  # noqa: E402

BUILD = os.environ.get("HX_BUILD_DIR", os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "build", "test"))
PEER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "peers", "object_store.py")
MIB5 = 5 * 1024 * 1024
SIGN = "/storage/storage/method/1/parameters"


class ObjectStore(CloudServer):
    def __init__(self, table=None):
        self.store_dir = tempfile.mkdtemp(prefix="hx_objstore_")
        super().__init__(table or {}, journal=True, script=PEER, args=["--store", self.store_dir])

    def state(self):
        with open(os.path.join(self.store_dir, "state.json")) as f:
            return json.load(f)

    def object(self, key):
        with open(os.path.join(self.store_dir, "objects", key.replace("/", "_")), "rb") as f:
            return f.read()

    def requests(self):
        return [(e["method"], e["path"].split("?")[0], e) for e in self.journal()
                if not e["path"].startswith(("/authd", "/info"))]

    def close(self):
        super().close()
        shutil.rmtree(self.store_dir, ignore_errors=True)


@pytest.fixture
def env():
    with tempfile.TemporaryDirectory(prefix="hx_ambrel_") as root:
        os.makedirs(root + "/etc/vesk")
        server = ObjectStore()
        try:
            server.configure_cloud(root, serial=5400)
            with open(root + "/etc/vesk/servers.conf", "a") as f:
                f.write("Server_Storage=127.0.0.1:%d\n" % server.port)
            yield root, server
        finally:
            server.close()


def clip(root, size, name="clip.mp4"):
    path = os.path.join(root, name)
    with open(path, "wb") as f:
        f.write(bytes((i * 13 + i // 997) & 0xFF for i in range(size)))
    return path


def store(root, path, *args):
    return subprocess.run([os.path.join(BUILD, "hx_store"), "--root", root, "--ambrel", *args, "--file", path],
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=180)


def log_text(root):
    with open(root + "/tmp/log/vesk/hx_store.log", errors="replace") as f:
        return f.read()


def header(entry, name):
    for line in entry["headers"]:
        key, _, value = line.partition(":")
        if key.lower() == name.lower():
            return value.strip()
    return None


def test_a_stream_goes_up_in_5mib_parts_and_reads_back_the_same(env):
    root, server = env
    path = clip(root, 12_000_000)
    out = store(root, path, "--stream", "10000")
    assert out.returncode == 0, out.stderr + log_text(root)[-3000:]
    assert out.stdout.startswith("PK_Store: 81\nKey: 900081\n")
    state = server.state()
    assert state["completed"] == {"vids/81.mp4": [MIB5, MIB5, 12_000_000 - 2 * MIB5]}
    assert server.object("vids/81.mp4") == open(path, "rb").read()
    assert state["uploads"] == [] and state["aborted"] == []
    item = state["items"]["81"]
    assert item["UploadStatus"] == 3 and not item["deleted"] and item["Filesize"] is None
    assert item["StorageMethodParams"]["Key"] == "vids/81.mp4"
    assert item["StorageMethodParams"]["Bucket"] == "bkt"
    assert item["StorageMethodParams"]["UploadId"].startswith("UP-")

    done = [(m, p) for m, p, _ in server.requests()]
    assert done == [("POST", "/storage/storage/store/alt"), ("POST", SIGN), ("POST", "/vids/81.mp4"),
                    ("POST", SIGN), ("POST", "/storage/storage/store/alt")] + [("PUT", "/vids/81.mp4")] * 3 + [
                   ("POST", SIGN), ("POST", "/vids/81.mp4"), ("POST", "/storage/storage/store/alt")]
    entries = [e for _, _, e in server.requests()]
    assert entries[0]["path"] == ("/storage/storage/store/alt?PK_Device=5400&PK_Account=7&PK_User=0"
                                  "&PK_StorageType=4&Format=mp4&UploadStatus=1&PK_StorageMethod=1")
    signs = [json.loads(parts(e)["json"]) for e in entries if e["path"] == SIGN]
    assert signs[0]["PK_Device"] == 5400
    first = signs[0]["Requests"][0]
    assert (first["Index"], first["Method"], first["Key"]) == ("0", "POST", "81.mp4?uploads")
    assert [h["Key"] for h in first["Headers"]] == ["Content-Disposition", "Content-Type", "Date"]
    assert first["Headers"][0]["Value"] == 'attachment; filename="81.mp4"'
    batch = signs[1]["Requests"]
    assert len(batch) == 239 and [r["Index"] for r in batch[:3]] == ["1", "2", "3"] and batch[-1]["Index"] == "239"
    assert batch[0]["Key"].startswith("81.mp4?partNumber=1&uploadId=UP-")
    assert [h["Key"] for h in batch[0]["Headers"]] == ["Date"]
    # The initiate request: plain quotes, no Accept or session header, the signed content type.
    initiate = entries[2]
    assert initiate["path"] == "/vids/81.mp4?uploads"
    assert header(initiate, "Content-Disposition") == 'attachment; filename="81.mp4"'
    assert header(initiate, "Content-Type") == "video/mp4"
    assert header(initiate, "Accept") is None and header(initiate, "Pragma") is None
    assert header(initiate, "BruloSession") is None
    assert header(initiate, "Authorization").startswith("AWS AKIDSTANDIN:")
    complete = entries[-2]
    assert complete["body"].startswith(b"<CompleteMultipartUpload><Part><PartNumber>1</PartNumber><ETag>")
    assert header(complete, "Content-Length") == str(len(complete["body"]))
    assert "/storage/storage/store/alt?PK_Device=5400&PK_Store=81&Key=900081&UploadStatus=3" in entries[-1]["path"]
    text = log_text(root)
    assert SESSION_ID not in text and "hw-key" not in text and "900081" not in text
    for e in entries:
        auth = header(e, "Authorization")
        if auth:
            assert auth.split(":")[1] not in text + out.stdout + out.stderr


def test_a_snapshot_goes_up_in_one_signed_put(env):
    root, server = env
    path = clip(root, 1000, "snap.jpg")
    out = store(root, path)
    assert out.returncode == 0, out.stderr
    state = server.state()
    assert server.object("vids/81.jpg") == open(path, "rb").read()
    item = state["items"]["81"]
    assert (item["UploadStatus"], item["Filesize"], item["Format"]) == (3, "1000", "jpg")
    assert item["StorageMethodParams"] == {"Host": "localhost:%d" % server.port, "Bucket": "bkt", "UploadId": "",
                                           "Key": "vids/81.jpg"}
    done = [(m, p) for m, p, _ in server.requests()]
    assert done == [("POST", "/storage/storage/store/alt"), ("POST", SIGN), ("PUT", "/vids/81.jpg"),
                    ("POST", "/storage/storage/store/alt")]
    put = server.requests()[2][2]
    assert header(put, "Content-Type") == "image/jpeg" and header(put, "Content-Length") == "1000"


@pytest.mark.parametrize("case", ["wrong signature", "refused part", "few signatures"])
def test_a_failed_stream_leaves_no_upload_and_no_item(env, case):
    root, server = env
    server.set_table({"wrong signature": {"sign_secret": "not-the-secret"}, "refused part": {"refuse_part": 2},
                      "few signatures": {"sign_limit": 1}}[case])
    out = store(root, clip(root, 11_000_000), "--stream", "100000")
    assert out.returncode == 1
    state = server.state()
    assert state["completed"] == {} and state["uploads"] == []
    assert state["items"]["81"]["deleted"]
    done = [(m, p) for m, p, _ in server.requests()]
    assert done[-1] == ("DELETE", "/storage/storage/store/81")
    if case == "wrong signature":
        assert ("PUT", "/vids/81.mp4") not in done  # the initiate was already refused
        assert state["aborted"] == []
    else:
        assert len(state["aborted"]) == 1 and done[-2] == ("DELETE", "/vids/81.mp4")
    if case == "few signatures":
        assert ("PUT", "/vids/81.mp4") not in done


def test_an_mjpg_stream_makes_no_request(env):
    root, server = env
    out = store(root, clip(root, 50_000, "a.mjpg"), "--stream", "10000")
    assert out.returncode == 1 and "the store failed" in out.stderr
    assert server.requests() == []
