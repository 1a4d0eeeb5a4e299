"""hx_store stores a file on the media-storage stand-in the way the engine stores a snapshot or an
archive: a clip above 5,000,000 bytes as one chunked body equal to the file, a stream in pieces,
and a refused store as a failure (exit status 1)."""
import os
import subprocess
import tempfile

import pytest

from cloud_server import CloudServer

BUILD = os.environ.get("HX_BUILD_DIR", os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "build", "test"))
STORED = '{"PK_Store":4242,"Key":"clip-key"}'


@pytest.fixture
def root():
    with tempfile.TemporaryDirectory(prefix="hx_store_") as d:
        os.makedirs(d + "/etc/vesk")
        yield d


def store(root, server, path, *args):
    with open(root + "/etc/vesk/servers.conf", "a") as f:
        f.write("Server_Storage=127.0.0.1:%d\n" % server.port)
    return subprocess.run([os.path.join(BUILD, "hx_store"), "--root", root, *args, "--file", path],
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=120)


@pytest.mark.parametrize("args,size,query", [
    (["--type", "4", "--format", "mp4"], 6000000, "PK_StorageType=4&Format=mp4"),
    (["--type", "4", "--format", "mjpg", "--stream", "10000"], 250000, "PK_StorageType=4&Format=mjpg"),
])
def test_a_file_is_stored_as_a_chunked_body_equal_to_it(root, args, size, query):
    server = CloudServer({"script": {"POST /storage/storage/store": [{"status": 200, "body": STORED}]}},
                         journal=True)
    try:
        server.configure_cloud(root, serial=5400)
        clip = os.path.join(root, "clip")
        data = bytes((i * 13 + i // 997) & 0xFF for i in range(size))
        with open(clip, "wb") as f:
            f.write(data)
        out = store(root, server, clip, *args)
        assert out.returncode == 0, out.stderr
        assert out.stdout == "PK_Store: 4242\nKey: clip-key\nServer: 127.0.0.1:%d\n" % server.port
        stores = [e for e in server.journal() if e["path"].startswith("/storage/storage/store")]
        assert len(stores) == 1
        assert stores[0]["path"] == "/storage/storage/store?PK_Device=5400&PK_Account=7&PK_User=0&" + query
        assert "Transfer-Encoding: chunked" in stores[0]["headers"]
        assert stores[0]["body"] == data and not stores[0]["dropped"]
    finally:
        server.close()


def test_a_refused_store_is_a_failure(root):
    server = CloudServer({"script": {"POST /storage/storage/store": [{"status": 500, "body": STORED}]}})
    try:
        server.configure_cloud(root, serial=5400)
        snap = os.path.join(root, "snap.jpg")
        with open(snap, "wb") as f:
            f.write(b"\xff\xd8snapshot\xff\xd9")
        out = store(root, server, snap, "--type", "3", "--format", "jpg")
        assert out.returncode == 1 and out.stdout == ""
        assert "the store failed" in out.stderr
    finally:
        server.close()
