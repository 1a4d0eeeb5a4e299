"""Users, discovered UPnP devices and the house mode's hidden scene, end to end: the engine process
on a root laid out by the run command (scripts/demo.sh --layout).

At start the engine rebuilds "users" from users.conf and drops the settings of users that are not
there, drops discovered UPnP devices not seen for more than seven days, and makes one hidden
"house mode 2" scene for a scene controller whose shortcut switches to house mode 2. A restart
finds that scene again instead of making a second one. ctest runs this in a private network
namespace (scripts/netns.sh); by hand: `bash scripts/netns.sh python3 -m pytest
tests/test_users_peers.py`.
"""
import functools
import json
import time

import pytest

import hxengine
from hxengine import read_user_data

SCENE_CONTROLLER = "urn:domovia-com:serviceId:SceneController1"

pytestmark = hxengine.not_built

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


get = functools.partial(hxengine.get, timeout=20)



stop = functools.partial(hxengine.stop, timeout=30)


@pytest.fixture()
def root():
    doc = {"sections": [], "rooms": [], "scenes": SCENES, "devices": DEVICES, "upnp_devices": UPNP,
           "users": [{"id": 99, "Name": "gone"}], "users_settings": SETTINGS}
    d = hxengine.new_root("hx_users_", doc)
    with open(d + "/etc/vesk/users.conf", "w") as f:
        f.write(USERS_CONF)
    yield d
    hxengine.remove(d)


def start(root):
    return hxengine.Engine(root, stop_timeout=30).start(timeout=60).proc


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
