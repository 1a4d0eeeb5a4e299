"""Users, discovered UPnP devices and the house mode's hidden scene, end to end: the engine process
on a root laid out by the run command (scripts/demo.sh --layout).

At start the engine rebuilds "users" from users.conf and drops the settings of users that are not
there, drops discovered UPnP devices not seen for more than seven days, and makes one hidden
"house mode 2" scene for a scene controller whose shortcut switches to house mode 2. A restart
finds that scene again instead of making a second one. ctest runs this in a private network
namespace (scripts/netns.sh); by hand: `bash scripts/netns.sh python3 -m pytest
tests/test_users_peers.py`.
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
USER_DATA = "/etc/vesk/user_data.json.lzo"
SCENE_CONTROLLER = "urn:domovia-com:serviceId:SceneController1"

pytestmark = pytest.mark.skipif(not os.path.exists(ENGINE), reason="Hubrix not built")

NOW = int(time.time())
DEVICES = [{"id": 7, "name": "Keypad", "id_parent": 0,
            "states": [{"id": 1, "service": SCENE_CONTROLLER, "variable": "SceneShortcuts", "value": "3=0-2"}]}]
SCENES = [{"id": 1, "name": "Evening"}]
UPNP = [
    {"udn": "uuid:fresh", "device_type": "urn:schemas-upnp-org:device:MediaRenderer:1", "ip": "10.99.0.7",
     "name": "Speaker", "url": "http://10.99.0.7:1400/xml/device_description.xml", "discovery_date": NOW - 60},
    {"udn": "uuid:stale", "discovery_date": NOW - 8 * 86400},
    {"udn": "uuid:undated"},
]
USERS_CONF = "bob=5|12\ncarol=5\nalice=1|0\n"
SETTINGS = [{"id": 12, "ishome": 1}, {"id": 99, "ishome": 0}, {"name": "no id"}]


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
            proc.wait(timeout=30)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


def log_tail(root):
    try:
        return open(root + "/tmp/log/vesk/Hubrix.log", errors="replace").read()[-3000:]
    except FileNotFoundError:
        return ""


@pytest.fixture()
def root():
    d = tempfile.mkdtemp(prefix="hx_users_")
    subprocess.run(["bash", os.path.join(REPO, "scripts", "demo.sh"), "--layout", d], check=True)
    doc = json.dumps({"sections": [], "rooms": [], "scenes": SCENES, "devices": DEVICES, "upnp_devices": UPNP,
                      "users": [{"id": 99, "Name": "gone"}], "users_settings": SETTINGS}).encode()
    with open(d + USER_DATA, "wb") as f:
        f.write(struct.pack("<I", len(doc)) + lzo.compress(doc, 1, False))
    with open(d + "/etc/vesk/users.conf", "w") as f:
        f.write(USERS_CONF)
    yield d
    subprocess.run(["rm", "-rf", d])


def start(root):
    proc = subprocess.Popen([ENGINE, "--root", root], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    end = time.monotonic() + 60
    while time.monotonic() < end:
        if get("id=alive", timeout=2) == "OK":
            return proc
        if proc.poll() is not None:
            pytest.fail("the engine stopped at start\n" + log_tail(root))
        time.sleep(0.2)
    stop(proc)
    pytest.fail("the engine did not answer on port 3480\n" + log_tail(root))


def house_mode_scenes(user_data):
    return [s for s in user_data["scenes"] if s.get("name") == "house mode 2"]


def test_users_upnp_devices_and_one_house_mode_scene_across_restarts(root):
    proc = start(root)
    try:
        user_data = json.loads(get("id=user_data"))
        assert user_data["users"] == [{}, {"id": 12, "Name": "bob", "Level": 5, "IsGuest": 0}, {}]
        assert user_data["users_settings"] == [{"id": 12, "ishome": 1}]
        assert [d["udn"] for d in user_data["upnp_devices"]] == ["uuid:fresh"]
        assert user_data["upnp_devices"][0]["name"] == "Speaker"

        scenes = house_mode_scenes(user_data)
        assert len(scenes) == 1
        scene = scenes[0]
        assert (scene["template"], scene["autogen"], scene["invisible"]) == (2, 1, 1)
        assert scene["groups"][0]["actions"][0]["action"] == "SetHouseMode"
        generated = [t for t in scene.get("triggers", []) if t.get("name") == "AUTO_GENERATED"]
        assert len(generated) == 1
        assert (generated[0]["device"], generated[0]["arguments"]) == (7, [{"id": 1, "value": 3}])

        sdata = json.loads(get("id=sdata"))
        assert [s["name"] for s in sdata["scenes"]] == ["Evening"]
    finally:
        stop(proc)

    stored = read_user_data(root)
    assert len(house_mode_scenes(stored)) == 1
    scene_id = house_mode_scenes(stored)[0]["id"]

    proc = start(root)
    try:
        user_data = json.loads(get("id=user_data"))
        scenes = house_mode_scenes(user_data)
        assert [s["id"] for s in scenes] == [scene_id]
        assert sorted(s["id"] for s in user_data["scenes"]) == sorted([1, scene_id])
        sdata = json.loads(get("id=sdata"))
        assert [s["name"] for s in sdata["scenes"]] == ["Evening"]
        assert proc.poll() is None
    finally:
        stop(proc)
