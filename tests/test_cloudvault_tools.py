"""The cloud-storage library as a program sees it: the built libCloudvault.so carries its soname,
and cv_thumb turns a JPEG into a thumbnail that libjpeg's own djpeg reads, and refuses anything
else with exit status 1. JPEG files are made with cjpeg."""
import json
import os
import subprocess
import tempfile

import pytest

BUILD = os.environ.get("HX_BUILD_DIR", os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "build", "test"))


@pytest.fixture
def tmp():
    with tempfile.TemporaryDirectory(prefix="hx_cvtools_") as d:
        yield d


def make_jpeg(path, width, height):
    ppm = path + ".ppm"
    with open(ppm, "wb") as f:
        f.write(b"P6\n%d %d\n255\n" % (width, height))
        f.write(bytes((x * 255 // width) for y in range(height) for x in range(width) for _ in range(3)))
    with open(path, "wb") as out:
        subprocess.run(["cjpeg", "-quality", "90", ppm], stdout=out, check=True)


def jpeg_size(path):
    """(width, height) as djpeg decodes the file."""
    pnm = subprocess.run(["djpeg", "-pnm", path], stdout=subprocess.PIPE, check=True).stdout
    fields = pnm.split(None, 3)
    return int(fields[1]), int(fields[2])


def test_library_soname():
    out = subprocess.run(["readelf", "-d", os.path.join(BUILD, "libCloudvault.so")], stdout=subprocess.PIPE,
                         text=True, check=True).stdout
    assert "Library soname: [libCloudvault.so]" in out


@pytest.mark.parametrize("size, thumb", [((1000, 999), (256, 255)), ((480, 640), (192, 256))])
def test_cv_thumb_makes_a_thumbnail(tmp, size, thumb):
    src, dst = os.path.join(tmp, "in.jpg"), os.path.join(tmp, "out.jpg")
    make_jpeg(src, *size)
    run = subprocess.run([os.path.join(BUILD, "cv_thumb"), src, dst], stderr=subprocess.PIPE, text=True)
    assert run.returncode == 0, run.stderr
    assert jpeg_size(dst) == thumb


def test_cv_thumb_refuses_a_text_file(tmp):
    src, dst = os.path.join(tmp, "notes.txt"), os.path.join(tmp, "out.jpg")
    with open(src, "w") as f:
        f.write("not a picture\n")
    run = subprocess.run([os.path.join(BUILD, "cv_thumb"), src, dst], stderr=subprocess.PIPE, text=True)
    assert run.returncode == 1
    assert "not a JPEG" in run.stderr
    assert not os.path.exists(dst)
    missing = subprocess.run([os.path.join(BUILD, "cv_thumb"), os.path.join(tmp, "none.jpg"), dst],
                             stderr=subprocess.PIPE, text=True)
    assert missing.returncode == 1


def cv_store(root, *args):
    return subprocess.run([os.path.join(BUILD, "cv_store"), "--root", root] + list(args), stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, text=True, timeout=120)


DATA = "/storage/external-storage/store/data"
ADDITEM = "/storage/external-storage/store/additem"
THUMBNAIL = "/storage/external-storage/store/thumbnail"


@pytest.fixture
def drive(tmp):
    """Starts a drive stand-in (tests/peers/NAME), which is also the media service, and makes a root
    whose servers.conf names it for the drive's two host keys; yields (server, root, host)."""
    import sys
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    import plugin_server
    servers = []

    def start(name, method, host_keys, extra_table=None, args=(), token="at-0"):
        table = {"answers": {DATA: [[200, json.dumps({"AccessToken": token, "RefreshToken": "rt-0",
                                                      "FolderId": "CAMS", "PK_StorageMethod": method})]],
                             ADDITEM: [[200, json.dumps({"PK_Store": "901", "Key": "key-901"})]]}}
        table.update(extra_table or {})
        server = plugin_server.PluginServer(table, script=os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                                                        "peers", name), args=args)
        servers.append(server)
        root = os.path.join(tmp, "root")
        os.makedirs(root + "/etc/vesk")
        host = "127.0.0.1:%d" % server.port
        server.trust(root, host)
        with open(root + "/etc/vesk/servers.conf", "w") as f:
            f.write("Server_AuthD=%s\nServer_Storage=%s\nServer_Storage_Alt=127.0.0.1:1\n" % (host, host))
            f.write("".join("%s=%s\n" % (key, host) for key in host_keys))
        with open(root + "/etc/vesk/HW_Key", "w") as f:
            f.write("hw-secret\n")
        return server, root, host

    yield start
    for server in servers:
        server.close()


def records(server, path):
    return [r for r in server.records() if r["path"] == path]


def test_cv_store_puts_a_clip_into_onedrive_and_registers_it(tmp, drive):
    server, root, host = drive("onedrive_server.py", 5, ["onedrive_api_server", "onedrive_token_server"])
    clip = os.path.join(tmp, "clip.mp4")
    with open(clip, "wb") as f:
        f.write(os.urandom(200000))
    run = cv_store(root, "--method", "5", "--type", "4", "--file", clip, "--account", "7", "--device",
                   "35007001", "--user", "12")
    assert run.returncode == 0, run.stderr
    assert json.loads(run.stdout) == {"PK_Store": "901", "Key": "key-901", "server": host}
    assert "hw-secret" not in run.stderr and "at-0" not in run.stderr
    registered = records(server, ADDITEM)
    assert len(registered) == 1 and json.loads(registered[0]["json"])["ItemId"] == "ITEM0001"

    # A missing file, and a streamed upload for a drive that has none.
    streamed = cv_store(root, "--method", "5", "--type", "4", "--file", clip, "--account", "7", "--device", "1",
                        "--user", "1", "--stream", "10000")
    assert streamed.returncode == 2 and "usage" in streamed.stderr
    gone = cv_store(root, "--method", "5", "--type", "4", "--file", clip + ".gone", "--account", "7",
                    "--device", "1", "--user", "1")
    assert gone.returncode == 1 and "not a readable file" in gone.stderr


def test_cv_store_puts_a_snapshot_and_its_thumbnail_into_google_drive(tmp, drive):
    import ssl
    import urllib.request
    server, root, host = drive("gdrive_server.py", 3, ["gdrive_api_server", "gdrive_token_server"], {"POST": 200})
    snap = os.path.join(tmp, "snap.jpg")
    make_jpeg(snap, 640, 480)
    run = cv_store(root, "--method", "3", "--type", "3", "--file", snap, "--account", "7", "--device",
                   "35007001", "--user", "12")
    assert run.returncode == 0, run.stderr
    assert json.loads(run.stdout) == {"PK_Store": "901", "Key": "key-901", "server": host}
    assert "hw-secret" not in run.stderr and "at-0" not in run.stderr
    assert json.loads(records(server, ADDITEM)[0]["json"])["ItemId"] == "GD0001"
    thumbnail = json.loads(records(server, THUMBNAIL)[0]["json"])
    assert thumbnail["PK_Store"] == "901"

    # Both links are readable without a token: the picture as given, the thumbnail 256 pixels wide.
    context = ssl.create_default_context(cafile=server.dir + "/ca.pem")
    with urllib.request.urlopen("https://%s/uc?id=GD0001&export=download" % host, context=context) as r:
        assert r.read() == open(snap, "rb").read()
    with urllib.request.urlopen(thumbnail["ThumbnailUrl"], context=context) as r:
        with open(os.path.join(tmp, "thumb.jpg"), "wb") as f:
            f.write(r.read())
    assert jpeg_size(os.path.join(tmp, "thumb.jpg")) == (256, 192)


def test_cv_store_puts_a_clip_into_cyphre_whole_and_streamed(tmp, drive):
    os.chmod(tmp, 0o755)  # the WebDAV server's workers run as nobody
    dav = os.path.join(tmp, "apache")
    server, root, host = drive("cyphre_front.py", 7, ["cyphre_storage_server"], token="owner:pw",
                               args=["--dav-dir", dav, "--dav-user", "owner", "--dav-password", "pw"])
    clip = os.path.join(tmp, "clip.mp4")
    data = os.urandom(45000)
    with open(clip, "wb") as f:
        f.write(data)
    for extra in ([], ["--stream", "10000"]):
        run = cv_store(root, "--method", "7", "--type", "4", "--file", clip, "--account", "7", "--device",
                       "35007001", "--user", "12", *extra)
        assert run.returncode == 0, run.stderr
        assert json.loads(run.stdout) == {"PK_Store": "901", "Key": "key-901", "server": host}
        assert "owner:pw" not in run.stderr and "hw-secret" not in run.stderr
        item = json.loads(records(server, ADDITEM)[-1]["json"])["ItemId"]
        parts = item.split("/")
        assert parts[0] == "owner" and len(parts) == 6 and parts[5].endswith("_35007001.mp4"), item
        with open(os.path.join(dav, "dav", item), "rb") as f:
            assert f.read() == data
    assert len(records(server, ADDITEM)) == 2
