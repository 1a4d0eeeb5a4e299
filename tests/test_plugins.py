"""Plug-ins end to end: the engine under a temporary root fetches plug-in records and files from a
local HTTPS plug-in server (its own test CA), and the test acts as the outside start script,
starting the engine again after each reload."""
import json
import os
import sys
import time

import pytest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import hxengine  # noqa: E402
from hxengine import (Engine, get, new_root, not_built, read_user_data, reload_reasons, remove, wait_exit,  # noqa: E402
                      write_user_data)
from plugin_server import PluginServer  # noqa: E402

D_FILE = open(os.path.join(hxengine.REPO, "data", "vesk-hx", "D_BinaryLight1.xml")).read()


@pytest.fixture
def server():
    s = PluginServer({})
    yield s
    s.close()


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
        assert "key&with" not in hxengine.read_log(root)
        saved = [r for r in read_user_data(root)["InstalledPlugins2"] if r]
        # The demo's own plug-in, then the new one.
        assert [r["id"] for r in saved] == [1, 500] and saved[1]["timestamp"] > 1600000000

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
    doc["InstalledPlugins2"] = [None]  # older builds left a null where a plug-in was deleted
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
        # The null is dropped at load: clients read every element.
        assert [r["id"] for r in doc["InstalledPlugins2"]] == [600]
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
