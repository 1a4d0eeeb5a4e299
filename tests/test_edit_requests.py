"""The editing requests end to end: "device", "room" and "scene" against the engine process on a
temporary root laid out by the run command, driven over HTTP, with the written user data read back
from its container.

Device renames and every room request restart the engine a second later: the engine stops by
itself and the test starts it again, as the start script would. Scene requests do not restart; a
scene's runs are watched through the scene recorder (`scene` "record" / "listrecord"), which lists
every action the router handles. ctest runs this in a private network namespace
(scripts/netns.sh); by hand: `bash scripts/netns.sh python3 -m pytest tests/test_edit_requests.py`.
"""
import functools
import json
import os
import subprocess
import time
import urllib.parse

import pytest

import hxengine
from hxengine import REPO, read_user_data, read_user_data_bytes

pytestmark = hxengine.not_built

SWITCH = "urn:upnp-org:serviceId:SwitchPower1"
SENSOR = "urn:x:serviceId:Sensor1"
GATEWAY = "urn:domovia-com:serviceId:HomeAutomationGateway1"

FILES = {
    "D_EDoor.xml": '<?xml version="1.0"?><root xmlns="urn:schemas-upnp-org:device-1-0"><device>'
                   "<deviceType>urn:hubrix-test:device:EDoor:1</deviceType>"
                   "<staticJson>J_EDoor.json</staticJson></device></root>",
    "J_EDoor.json": json.dumps({"eventList2": [
        {"id": 1, "serviceId": SENSOR, "serviceStateTable": {"Tripped": {"value": "1"}}}]}),
}

get = functools.partial(hxengine.get, timeout=20)


def demo_document():
    with open(os.path.join(REPO, "demo", "user_data.json")) as f:
        return json.load(f)


def request(**params):
    return get(urllib.parse.urlencode(params))


def by_id(items, num):
    return next((x for x in items if x is not None and x["id"] == num), None)


class Restarting:
    """The engine under one root, started again whenever it stops by itself."""

    def __init__(self, root):
        self.root = root
        self.engine = hxengine.Engine(root)

    def start(self):
        self.engine.start(60)

    def restarts(self, since=None):
        """Waits for the engine to stop by itself (the restart a second after the request),
        then starts it again. `since` is when the request was answered: the stop comes no sooner
        than a second later."""
        hxengine.wait_exit(self.engine, self.root)
        if since is not None:
            assert time.monotonic() - since > 0.9
        self.start()

    def stop(self):
        self.engine.stop()


@pytest.fixture()
def engine(request):
    root = hxengine.new_root("hx_edit_", getattr(request, "param", None), FILES)
    running = Restarting(root)
    try:
        running.start()
        yield running
    finally:
        running.stop()
        hxengine.remove(root)


def test_device_and_room_requests_change_the_document_and_restart(engine):
    root = engine.root
    # The root description as the UPnP host published it.
    description = get("id=device")
    with open(root + "/tmp/hubrix.xml", newline="") as f:
        assert description == f.read()
    subprocess.run(["xmllint", "--noout", "-"], input=description.encode(), check=True)

    assert request(id="device", device=1, action="rename", name="Reading Lamp", room="Study") == "OK"
    engine.restarts(since=time.monotonic())
    doc = read_user_data(root)
    study = next(r for r in doc["rooms"] if r and r["name"] == "Study")
    lamp = by_id(doc["devices"], 1)
    assert (lamp["name"], lamp["room"]) == ("Reading Lamp", str(study["id"]))
    sdata = json.loads(get("id=sdata"))
    assert by_id(sdata["devices"], 1)["room"] == study["id"]

    assert request(id="device", device=1, action="rename") == "OK"
    engine.restarts()

    for bad in ({"device": 99, "action": "rename"}, {"device": 1, "action": "move"}, {"device": 1},
                {"device": "1; 2", "action": "delete"}):
        assert request(id="device", **bad) == "ERROR", bad
    assert request(id="device", device=3, action="delete") == "OK"
    hxengine.stored(root, lambda doc: by_id(doc["devices"], 3) is None)
    assert by_id(json.loads(get("id=sdata"))["devices"], 3) is None

    assert request(id="room", action="create") == "ERROR"
    engine.restarts(since=time.monotonic())
    assert request(id="room", action="rename", room=2, section=0) == "ERROR"
    engine.restarts()

    # Deleting a room moves its devices to no room and takes it out of the arrays: no null behind.
    assert request(id="room", action="delete", room=1) == "OK"
    engine.restarts()
    doc = read_user_data(root)
    assert None not in doc["rooms"] and by_id(doc["rooms"], 1) is None
    assert by_id(doc["devices"], 2)["room"] == "0"
    assert sorted(r["id"] for r in json.loads(get("id=sdata"))["rooms"]) == [2, 3, study["id"]]
    assert None not in read_user_data(root)["rooms"]


DOOR = {"id": 5, "name": "Door", "id_parent": 0, "device_file": "D_EDoor.xml"}


def scene_document():
    doc = demo_document()
    doc["devices"].append(DOOR)
    doc["Scene_Num_Next"] = 30
    # A house mode of its own: without one the engine sets "home" through the action router a
    # second after its start, and a recording begun by then would list that action too.
    doc["Mode"] = 1
    doc["scenes"] = [{"id": 1, "name": "Evening", "groups": []}]
    return doc


def recorded(action):
    """Records while `action` runs; the recorded entries."""
    assert request(id="scene", action="record") == "OK"
    action()
    entries = json.loads(request(id="scene", action="listrecord"))
    assert request(id="scene", action="stoprecord") == "OK"
    return entries


def trip():
    for value in ("0", "1"):
        assert get("id=variableset&DeviceNum=5&serviceId=%s&Variable=Tripped&Value=%s" % (SENSOR, value)) is not None


@pytest.mark.parametrize("engine", [scene_document()], indirect=True)
def test_a_recorded_scene_is_saved_edited_and_deleted(engine):
    root = engine.root
    assert request(id="scene", action="record") == "OK"
    # The demo lamp has no implementation: its action fails, and is recorded all the same.
    assert get("id=action&DeviceNum=1&serviceId=%s&action=SetTarget&newTargetValue=1" % SWITCH) is not None
    assert request(id="scene", action="pause", seconds=0) == "OK"
    assert get("id=action&serviceId=%s&action=SetHouseMode&Mode=2" % GATEWAY) is not None
    entries = json.loads(request(id="scene", action="listrecord"))
    assert [e["id"] for e in entries] == [1, 2, 3], (entries, hxengine.log_tail(root, 12000))
    assert entries[0]["action"]["device"] == 1 and entries[0]["action"]["action"] == "SetTarget"
    assert entries[1] == {"id": 2, "delay": 1}
    assert (entries[2]["action"]["device"], entries[2]["action"]["service"]) == (0, GATEWAY)

    # Ids are positions at recording time: 3 is still found after 2 went.
    assert request(id="scene", action="deleterecord", number=2) == "OK"
    assert request(id="scene", action="deleterecord", number=3) == "OK"
    assert request(id="scene", action="stoprecord") == "OK"
    assert request(id="scene", action="saverecord", name="Recorded") == "OK"
    assert request(id="scene", action="saverecord", name="Again") == "ERROR"

    stored = by_id(hxengine.stored(root, lambda doc: by_id(doc["scenes"], 30))["scenes"], 30)
    assert stored["name"] == "Recorded"
    assert [(g["delay"], [a["device"] for a in g["actions"]]) for g in stored["groups"]] == [(0, [1])]
    assert by_id(json.loads(get("id=sdata"))["scenes"], 30)["name"] == "Recorded"
    listed = json.loads(request(id="scene", action="list", scene=30))
    assert listed == stored

    # Replaced in place with a trigger: tripping the door runs it.
    place = [s and s["id"] for s in read_user_data(root)["scenes"]].index(30)
    replacement = dict(listed, triggers=[{"device": 5, "template": 1, "name": "door"}])
    assert request(id="scene", action="create", json=json.dumps(replacement)) == "OK"
    scenes = hxengine.stored(root, lambda doc: "triggers" in by_id(doc["scenes"], 30))["scenes"]
    assert scenes[place]["id"] == 30 and scenes[place]["triggers"][0]["name"] == "door"
    ran = recorded(trip)
    assert [(e["action"]["device"], e["action"]["action"]) for e in ran] == [(1, "SetTarget")]

    assert request(id="scene", action="rename", scene=30, name="Welcome", room="Den") == "OK"
    doc = hxengine.stored(root, lambda doc: by_id(doc["scenes"], 30)["name"] == "Welcome")
    den = next(r for r in doc["rooms"] if r and r["name"] == "Den")
    assert (by_id(doc["scenes"], 30)["name"], by_id(doc["scenes"], 30)["room"]) == ("Welcome", den["id"])

    # An id that names no scene: the next number, not that id.
    assert request(id="scene", action="create", json=json.dumps({"id": 77, "name": "New"})) == "OK"
    doc = hxengine.stored(root, lambda doc: by_id(doc["scenes"], 31))
    assert by_id(doc["scenes"], 77) is None and by_id(doc["scenes"], 31)["name"] == "New"

    # Deleted: out of both documents, no null behind, and the trigger no longer runs it.
    assert request(id="scene", action="delete", scene=30) == "OK"
    scenes = hxengine.stored(root, lambda doc: by_id(doc["scenes"], 30) is None)["scenes"]
    assert None not in scenes and by_id(scenes, 30) is None
    assert [s["id"] for s in json.loads(get("id=sdata"))["scenes"]].count(30) == 0
    assert "null" not in json.dumps(json.loads(get("id=user_data"))["scenes"])
    assert recorded(trip) == []
    assert request(id="scene", action="list", scene=30) == "ERROR"


def gateway(action, **params):
    """The output arguments of a gateway action, answered in JSON."""
    (outputs,) = json.loads(request(id="action", output_format="json", serviceId=GATEWAY, action=action,
                                    **params)).values()
    return outputs


def scene_ids(doc):
    return [s["id"] for s in doc["scenes"]]


@pytest.mark.parametrize("engine", [scene_document()], indirect=True)
def test_a_scene_named_by_its_number_as_a_text_keeps_the_number(engine):
    root = engine.root
    # A client that sends the number as a text replaces the scene it names, whose id stays the
    # number a strict client compares.
    replacement = {"id": "1", "name": "Late", "groups": []}
    assert request(id="scene", action="create", json=json.dumps(replacement)) == "OK"
    doc = hxengine.stored(root, lambda doc: [s["name"] for s in doc["scenes"]] == ["Late"])
    assert scene_ids(doc) == [1]
    assert scene_ids(json.loads(get("id=user_data"))) == [1]
    assert json.loads(request(id="scene", action="list", scene=1))["id"] == 1
    assert [(s["id"], s["name"]) for s in json.loads(get("id=sdata"))["scenes"]] == [(1, "Late")]
    engine.stop()
    engine.start()
    assert scene_ids(json.loads(get("id=user_data"))) == [1]
    assert [(s["id"], s["name"]) for s in json.loads(get("id=sdata"))["scenes"]] == [(1, "Late")]


@pytest.mark.parametrize("engine", [scene_document()], indirect=True)
def test_a_scene_replaced_by_a_merge_serves_its_new_definition_at_once(engine):
    # Without a reload: the new definition runs, lists and renames as stored at once.
    night = {"id": 1, "name": "Night", "groups": [{"delay": 0, "actions": [
        {"device": "1", "service": SWITCH, "action": "SetTarget",
         "arguments": [{"name": "newTargetValue", "value": "0"}]}]}]}
    assert gateway("ModifyUserData", Reload=0, inUserData=json.dumps({"scenes": {"scenes_1": night}})) == \
        {"UserData": "{}", "Skipped": ""}
    assert [(s["id"], s["name"]) for s in json.loads(get("id=sdata"))["scenes"]] == [(1, "Night")]
    listed = json.loads(request(id="scene", action="list", scene=1))
    assert (listed["name"], listed["groups"]) == ("Night", night["groups"])

    def run():
        assert gateway("RunScene", SceneNum=1) == {"OK": "OK"}

    ran = [e["action"] for e in recorded(run) if e["action"]["device"] == 1]
    assert [(a["action"], a["arguments"]) for a in ran] == [("SetTarget", [{"name": "newTargetValue", "value": "0"}])]
    assert request(id="scene", action="rename", scene=1, name="Late night") == "OK"
    assert [s["name"] for s in json.loads(get("id=sdata"))["scenes"]] == ["Late night"]
    assert engine.engine.proc.poll() is None


@pytest.mark.parametrize("engine", [scene_document()], indirect=True)
def test_bad_input_is_refused_and_changes_nothing(engine):
    root = engine.root
    before = read_user_data_bytes(root)
    cases = [
        ("device", {"device": "1x", "action": "rename", "name": "Bad"}),
        ("device", {"device": 1, "action": "rename", "name": "Bad", "section": "one"}),
        ("device", {"device": 1}),
        ("scene", {}),
        ("scene", {"action": "list", "scene": "1.0"}),
        ("scene", {"action": "rename", "scene": "+1", "name": "Bad"}),
        ("scene", {"action": "delete", "scene": "one"}),
        ("scene", {"action": "pause", "seconds": "5s"}),
        ("scene", {"action": "deleterecord", "number": "x"}),
        ("scene", {"action": "create", "json": json.dumps([{"id": 1, "name": "Bad"}])}),
        ("scene", {"action": "create", "json": "{\"id\": 1,"}),
    ]
    for kind, params in cases:
        # A scene text that is no JSON object is answered with the reason after the "ERROR".
        assert (request(id=kind, **params) or "").split(":")[0] == "ERROR", (kind, params)
    assert read_user_data_bytes(root) == before
    assert by_id(json.loads(get("id=user_data"))["scenes"], 1)["name"] == "Evening"
    time.sleep(1.5)
    assert engine.engine.proc.poll() is None, "no restart for refused device and scene requests"


def test_a_burst_of_edits_leaves_the_backups_from_before_it(engine):
    root = engine.root
    # Five backups of an older house, whose last move lies an hour back.
    for i in range(1, 6):
        with open(root + hxengine.USER_DATA + ".%d" % i, "wb") as f:
            f.write(hxengine.pack_user_data(dict(demo_document(), which="old-%d" % i)))
    hour_ago = time.time() - 3600
    os.utime(root + hxengine.USER_DATA + ".1", (hour_ago, hour_ago))

    # Twenty storing requests, each written before the next: the backups move once at most.
    for i in range(20):
        name = "Burst %d" % i
        assert request(id="scene", action="rename", scene=1, name=name) == "OK"
        hxengine.stored(root, lambda doc: by_id(doc["scenes"], 1)["name"] == name)

    backups = [read_user_data(root, hxengine.USER_DATA + ".%d" % i) for i in range(1, 6)]
    assert all(not by_id(b["scenes"], 1)["name"].startswith("Burst") for b in backups), \
        [by_id(b["scenes"], 1)["name"] for b in backups]
    assert [b.get("which") for b in backups[1:]] == ["old-1", "old-2", "old-3", "old-4"]
