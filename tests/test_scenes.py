"""Scenes end to end: the engine process on a root laid out by the run command (scripts/demo.sh
--layout) with a user data holding scenes, one of them in the older form.

The first start converts the older scene, marks the data dirty and asks for a reload: the engine
stops by itself and writes the converted document. The second start parses it and stays up;
"sdata" then lists exactly the visible scenes and "user_data" holds them all. ctest runs this in a
private network namespace (scripts/netns.sh); by hand: `bash scripts/netns.sh python3 -m pytest
tests/test_scenes.py`.
"""
import json
import os
import struct
import subprocess
import tempfile
import time
import urllib.error
import urllib.request

import lzo
import pytest

BUILD = os.environ.get("HX_BUILD_DIR", "")
ENGINE = os.path.join(BUILD, "Hubrix")
REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BASE = "http://127.0.0.1:3480/data_request?"
SWITCH = "urn:upnp-org:serviceId:SwitchPower1"
USER_DATA = "/etc/vesk/user_data.json.lzo"

pytestmark = pytest.mark.skipif(not os.path.exists(ENGINE), reason="Hubrix not built")

DEVICES = [{"id": 12, "name": "Lamp", "id_parent": 0, "device_file": "D_SceneLamp.xml"}]
SET_TARGET = {"device": 12, "service": SWITCH, "action": "SetTarget",
              "arguments": [{"name": "newTargetValue", "value": "1"}]}
SCENES = [
    {"id": 1, "name": "Evening", "room": 0, "groups": [{"delay": 0, "actions": [SET_TARGET]}]},
    {"id": 2, "name": "Quiet", "notification_only": 1},
    {"id": 3, "name": "Older", "Device_Num_12": {"group_1": {"cmd_1": {}}}},
]
FILES = {
    "D_SceneLamp.xml": '<?xml version="1.0"?><root xmlns="urn:schemas-upnp-org:device-1-0"><device>'
                       "<deviceType>urn:schemas-upnp-org:device:BinaryLight:1</deviceType>"
                       "<staticJson>J_SceneLamp.json</staticJson></device></root>",
    "J_SceneLamp.json": json.dumps({"sceneList": {"group_1": {"cmd_1": {
        "serviceId": SWITCH, "action": "SetTarget", "arguments": {"newTargetValue": "1"}}}}}),
}


def get(query, timeout=20):
    try:
        with urllib.request.urlopen(BASE + query, timeout=timeout) as r:
            return r.read().decode()
    except (urllib.error.URLError, ConnectionError, OSError):
        return None


def read_user_data(root):
    with open(root + USER_DATA, "rb") as f:
        data = f.read()
    (length,) = struct.unpack("<I", data[:4])
    return json.loads(lzo.decompress(data[4:], False, length))


def stop(proc):
    if proc.poll() is None:
        proc.terminate()
        try:
            proc.wait(timeout=15)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


@pytest.fixture()
def root():
    d = tempfile.mkdtemp(prefix="hx_scenes_")
    subprocess.run(["bash", os.path.join(REPO, "scripts", "demo.sh"), "--layout", d], check=True)
    doc = json.dumps({"sections": [], "rooms": [], "scenes": SCENES, "devices": DEVICES}).encode()
    with open(d + USER_DATA, "wb") as f:
        f.write(struct.pack("<I", len(doc)) + lzo.compress(doc, 1, False))
    for name, text in FILES.items():
        with open(d + "/etc/vesk-hx/" + name, "w") as f:
            f.write(text)
    yield d
    subprocess.run(["rm", "-rf", d])


def log_tail(root):
    try:
        return open(root + "/tmp/log/vesk/Hubrix.log", errors="replace").read()[-3000:]
    except FileNotFoundError:
        return ""


def test_older_scene_is_converted_by_a_first_start_and_the_second_start_serves_the_scenes(root):
    first = subprocess.Popen([ENGINE, "--root", root], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        first.wait(timeout=90)
    except subprocess.TimeoutExpired:
        stop(first)
        pytest.fail("the first start did not stop by itself\n" + log_tail(root))

    stored = {s["id"]: s for s in read_user_data(root)["scenes"]}
    assert set(stored) == {1, 2, 3}
    older = stored[3]
    assert not [k for k in older if k.startswith("Device_Num_")]
    assert older["groups"] == [{"delay": 0, "actions": [
        {"device": "12", "service": SWITCH, "action": "SetTarget",
         "arguments": [{"name": "newTargetValue", "value": "1"}]}]}]

    second = subprocess.Popen([ENGINE, "--root", root], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        end = time.monotonic() + 60
        while time.monotonic() < end:
            if get("id=alive", timeout=2) == "OK":
                break
            assert second.poll() is None, log_tail(root)
            time.sleep(0.2)
        else:
            pytest.fail("the second start did not answer on port 3480\n" + log_tail(root))

        sdata = json.loads(get("id=sdata"))
        assert sorted((s["id"], s["name"], s["room"]) for s in sdata["scenes"]) == [(1, "Evening", 0), (3, "Older", 0)]
        user_data = json.loads(get("id=user_data"))
        assert sorted(s["id"] for s in user_data["scenes"]) == [1, 2, 3]
        # Each scene got its creation stamp at its first parse.
        assert all(isinstance(s.get("Timestamp"), int) and s["Timestamp"] > 0 for s in user_data["scenes"])
        assert second.poll() is None, "the second start stays up"
    finally:
        stop(second)
