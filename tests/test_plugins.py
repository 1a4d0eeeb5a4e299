"""Plug-ins end to end: the engine under a temporary root fetches plug-in records and files from a
local HTTPS plug-in server (its own test CA), and the test acts as the outside start script,
starting the engine again after each reload."""
import json
import os
import subprocess
import sys
import tempfile
import time

import pytest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import hxengine  # noqa: E402
from hxengine import Engine, get, log_tail, new_root, not_built, read_user_data, remove, write_user_data  # noqa: E402

SERVER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "plugin_server.py")
D_FILE = open(os.path.join(hxengine.REPO, "demo", "etc", "vesk-hx", "D_BinaryLight1.xml")).read()


def openssl(*args):
    subprocess.run(["openssl"] + list(args), check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


class PluginServer:
    """The plug-in server on 127.0.0.1 with a certificate of its own test CA."""

    def __init__(self, table):
        self.dir = tempfile.mkdtemp(prefix="hx_plugsrv_")
        d = self.dir
        openssl("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
                d + "/ca.key", "-out", d + "/ca.pem", "-days", "2", "-subj", "/CN=Plugin Test CA", "-addext",
                "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign")
        with open(d + "/srv.ext", "w") as f:
            f.write("subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n")
        openssl("req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
                d + "/srv.key", "-out", d + "/srv.csr", "-subj", "/CN=plugins")
        openssl("x509", "-req", "-in", d + "/srv.csr", "-CA", d + "/ca.pem", "-CAkey", d + "/ca.key",
                "-CAcreateserial", "-out", d + "/srv.pem", "-days", "2", "-extfile", d + "/srv.ext")
        self.table_path = d + "/table.json"
        self.record_path = d + "/record.jsonl"
        self.set_table(table)
        open(self.record_path, "w").close()
        self.proc = subprocess.Popen([sys.executable, SERVER, "--cert", d + "/srv.pem", "--key", d + "/srv.key",
                                      "--table", self.table_path, "--record", self.record_path],
                                     stdout=subprocess.PIPE, text=True)
        self.port = int(self.proc.stdout.readline())

    def set_table(self, table):
        with open(self.table_path, "w") as f:
            json.dump(table, f)

    def requests(self):
        with open(self.record_path) as f:
            return [json.loads(line)["path"] for line in f if line.strip()]

    def configure(self, root):
        """Trusts the CA and names a dead primary host, so every request also tries the alternate."""
        with open(root + "/etc/vesk/test_ca.pem", "w") as f:
            f.write(open(self.dir + "/ca.pem").read())
        with open(root + "/etc/vesk/vesk.conf", "a") as f:
            f.write("CA_FILE=/etc/vesk/test_ca.pem\nPluginServer=127.0.0.1:1\nPluginServer2=127.0.0.1:%d\n" % self.port)
        with open(root + "/etc/vesk/HW_Key", "w") as f:
            f.write("key&with=odd chars\n")

    def close(self):
        self.proc.terminate()
        self.proc.wait(timeout=10)
        remove(self.dir)


@pytest.fixture
def server():
    s = PluginServer({})
    yield s
    s.close()


def wait_exit(engine, root, timeout=30):
    try:
        engine.proc.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        engine.stop()
        pytest.fail("the engine did not reload\n" + log_tail(root))


def reload_reasons(root):
    with open(root + hxengine.LOG, errors="replace") as f:
        return [line.split("Reload: ")[1].split(" Critical")[0] for line in f if "JobHandler_Hubrix::Reload: " in line]


def startup_tasks():
    status = json.loads(get("id=status"))
    return [(t.get("type"), t.get("status"), t.get("comments")) for t in status["startup"]["tasks"]]


RECORD_500 = {
    "Title": "Test Plugin", "Version": 3,
    "Devices": [{"DeviceFileName": "D_Test500.xml", "DeviceType": "urn:test:device:Test:1"}],
    "Files": [
        {"SourceName": "D_Test500.xml", "Compress": 0, "Role": "D"},
        {"SourceName": "L_a.lua", "SourcePath": "src", "DestPath": "a/"},
        {"SourceName": "L_b.lua", "DestName": "/L_b2.lua", "DestPath": "b"},
        {"SourceName": "L_c.lua", "DestPath": "c"},
    ],
}
FILES_500 = {
    "/plugins/500/3/D_Test500.xml": D_FILE,
    "/plugins/500/3/src/L_a.lua.lzo": "a-bytes",
    "/plugins/500/3/L_b.lua.lzo": "b-bytes",
    "/plugins/500/3/L_c.lua.lzo": "c-bytes",
}


@not_built
def test_a_device_needing_a_plugin_gets_its_record_then_its_files_then_nothing(server):
    root = new_root("hx_plug_")
    server.configure(root)
    doc = read_user_data(root)
    doc["devices"].append({"id": 40, "name": "Needs plugin", "room": 1, "id_parent": 0, "plugin": 500,
                           "altid": "a b&c"})
    write_user_data(root, doc)
    server.set_table(dict({"/get_plugin_json2.php:500": RECORD_500}, **FILES_500))
    try:
        # First start: the device's plug-in is missing; the job fetches the record at once.
        engine = Engine(root)
        engine.spawn()
        wait_exit(engine, root)
        assert "Downloaded Plugin" in reload_reasons(root)
        record_requests = [p for p in server.requests() if p.startswith("/get_plugin_json2.php?plugin=500")]
        ap = open(root + "/etc/vesk/PK_AccessPoint").read().strip()
        assert record_requests == ["/get_plugin_json2.php?plugin=500&ap=%s&HW_Key=key%%26with%%3Dodd%%20chars"
                                   "&D_40=a%%20b%%26c" % ap]
        assert "key&with" not in open(root + hxengine.LOG, errors="replace").read()
        saved = [r for r in read_user_data(root)["InstalledPlugins2"] if r]
        assert [r["id"] for r in saved] == [500] and saved[0]["timestamp"] > 1600000000

        # Second start: the record's files are missing and come at once, each into its place.
        before = len(server.requests())
        engine = Engine(root)
        engine.spawn()
        wait_exit(engine, root)
        assert reload_reasons(root)[-1] == "Downloaded Files"
        files = sorted(p for p in server.requests()[before:] if p.startswith("/plugins/"))
        assert files == sorted(FILES_500)
        hxdl = root + "/etc/vesk-hxdl/"
        for path, content in [("D_Test500.xml", D_FILE), ("a/L_a.lua.lzo", "a-bytes"), ("b/L_b2.lua.lzo", "b-bytes"),
                              ("c/L_c.lua.lzo", "c-bytes")]:
            assert open(hxdl + path).read() == content, path
        device = [d for d in read_user_data(root)["devices"] if d["id"] == 40][0]
        assert device["device_file"] == "D_Test500.xml"

        # Third start: nothing is missing, nothing is fetched; the engine stays up.
        before = len(server.requests())
        engine = Engine(root).start()
        try:
            time.sleep(3)
            assert not [p for p in server.requests()[before:] if p.startswith("/plugins/")]
            assert engine.proc.poll() is None
            assert not [t for t in startup_tasks() if t[0] == "Hubl"]
        finally:
            engine.stop()
    finally:
        remove(root)


RECORD_600 = {
    "Title": "Other", "Version": 7,
    "Devices": [{"DeviceFileName": "D_Other.xml", "DeviceType": "urn:test:device:Other:1"}],
    "Files": [
        {"SourceName": "L_good.lua", "Compress": 0},
        {"SourceName": "L_lacking.lua", "Compress": 0},
        {"SourceName": "evil.txt", "DestPath": "../../etc/vesk", "Compress": 0},
    ],
}


@not_built
def test_update_plugin_stores_the_record_and_a_failed_file_retries_without_reload(server):
    root = new_root("hx_plug_")
    server.configure(root)
    doc = read_user_data(root)
    doc["InstalledPlugins2"] = [None]  # a deleted plug-in leaves a null element
    write_user_data(root, doc)
    server.set_table({"/get_plugin_json2.php:600": RECORD_600, "/plugins/600/7/L_good.lua": "good",
                      "/plugins/600/7/evil.txt": "evil"})
    try:
        engine = Engine(root).start()
        assert get("id=update_plugin&Plugin=abc") == "BAD_PLUGIN"
        assert get("id=update_plugin&Plugin=0") == "BAD_PLUGIN"
        assert get("id=update_plugin&Plugin=700") == "BAD_PLUGIN"  # the server has no such record
        assert get("id=update_plugin&Plugin=600") == "OK"
        wait_exit(engine, root)
        assert "UpdatePlugin" in reload_reasons(root)
        doc = read_user_data(root)
        assert doc["InstalledPlugins2"][0] is None
        assert [r["id"] for r in doc["InstalledPlugins2"][1:]] == [600]
        assert not [d for d in doc["devices"] if d.get("plugin") == 600]  # no devices for an update

        engine = Engine(root).start()
        try:
            end = time.monotonic() + 20
            tasks = []
            while time.monotonic() < end:
                tasks = [t for t in startup_tasks() if t[0] == "Hubl"]
                if tasks and tasks[-1][1] == 2 and tasks[-1][2].startswith("Failed to download all"):
                    break
                time.sleep(0.3)
            assert tasks[-1] == ("Hubl", 2, "Failed to download all plugins.  Will retry in 10 minutes.")
            assert open(root + "/etc/vesk-hxdl/L_good.lua").read() == "good"
            assert not os.path.exists(root + "/etc/vesk/evil.txt")
            assert not [p for p in server.requests() if "evil" in p]
            assert engine.proc.poll() is None  # no reload after a failure
        finally:
            engine.stop()
        assert reload_reasons(root).count("Downloaded Files") == 0
    finally:
        remove(root)
