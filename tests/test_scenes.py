"""Scenes end to end: the engine process on a root laid out by the run command (scripts/demo.sh
--layout) with a user data holding scenes, one of them in the older form.

The first start converts the older scene, marks the data dirty and asks for a reload: the engine
stops by itself and writes the converted document. The second start parses it and stays up;
"sdata" then lists exactly the visible scenes and "user_data" holds them all. ctest runs this in a
private network namespace (scripts/netns.sh); by hand: `bash scripts/netns.sh python3 -m pytest
tests/test_scenes.py`.
"""
import functools
import json
import subprocess

import pytest

import hxengine
from hxengine import ENGINE, log_tail, read_user_data

SWITCH = "urn:upnp-org:serviceId:SwitchPower1"

pytestmark = hxengine.not_built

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


get = functools.partial(hxengine.get, timeout=20)



stop = hxengine.stop


@pytest.fixture()
def root():
    doc = {"sections": [], "rooms": [], "scenes": SCENES, "devices": DEVICES}
    d = hxengine.new_root("hx_scenes_", doc, FILES)
    yield d
    hxengine.remove(d)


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

    second = hxengine.Engine(root)
    second.spawn()
    try:
        second.wait_alive(60, "the second start did not answer on port 3480")

        sdata = json.loads(get("id=sdata"))
        assert sorted((s["id"], s["name"], s["room"]) for s in sdata["scenes"]) == [(1, "Evening", 0), (3, "Older", 0)]
        user_data = json.loads(get("id=user_data"))
        assert sorted(s["id"] for s in user_data["scenes"]) == [1, 2, 3]
        # Each scene got its creation stamp at its first parse.
        assert all(isinstance(s.get("Timestamp"), int) and s["Timestamp"] > 0 for s in user_data["scenes"])
        assert second.proc.poll() is None, "the second start stays up"
    finally:
        second.stop()
