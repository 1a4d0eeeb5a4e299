"""A scene run end to end: the engine process on a temporary root (the run command's layout) with
two scripted lamps and a door sensor whose trigger runs the scene.

A "variableset" that meets the trigger runs the scene's first group at once and its 5-s group about
5 s later; the lamps' Lua sets their "Status" and starts a job linked to the scene, so `status`
shows the scene busy or succeeded with its job, then nothing to show 30 s after the job ended;
`status` and `sdata` show the scene active while both lamps are on. ctest runs this in a private
network namespace (scripts/netns.sh); by hand: `bash scripts/netns.sh python3 -m pytest
tests/test_scene_runs.py`.
"""
import functools
import json
import time

import pytest

import hxengine
from hxengine import log_tail

SP = "urn:upnp-org:serviceId:SwitchPower1"
SENSOR = "urn:x:serviceId:Sensor1"

pytestmark = hxengine.not_built

LAMP_LUA = """<?xml version="1.0"?>
<implementation>
  <functions>
    SP = "%s"
    function lamp_startup(hxl_device)
      hubl.variable_set(SP, "Ready", "yes", hxl_device)
      return true
    end
  </functions>
  <startup>lamp_startup</startup>
  <actionList>
    <action><serviceId>%s</serviceId><name>SetTarget</name>
      <run>hubl.variable_set(SP, "Status", hxl_settings.newTargetValue, hxl_device)</run>
      <job>return 4, 0</job></action>
  </actionList>
</implementation>
""" % (SP, SP)

FILES = {
    "D_SLamp.xml": '<?xml version="1.0"?><root xmlns="urn:schemas-upnp-org:device-1-0"><device>'
                   "<deviceType>urn:hubrix-test:device:SLamp:1</deviceType><serviceList><service>"
                   "<serviceType>urn:schemas-upnp-org:service:SwitchPower:1</serviceType>"
                   "<serviceId>%s</serviceId><SCPDURL>S_SLamp1.xml</SCPDURL></service></serviceList>"
                   "<implementationList><implementationFile>I_SLamp.xml</implementationFile></implementationList>"
                   "</device></root>" % SP,
    "S_SLamp1.xml": '<?xml version="1.0"?><scpd><serviceStateTable>'
                    "<stateVariable><name>Status</name><dataType>string</dataType></stateVariable>"
                    "<stateVariable><name>Target</name><dataType>string</dataType></stateVariable>"
                    "</serviceStateTable><actionList><action><name>SetTarget</name><argumentList><argument>"
                    "<name>newTargetValue</name><direction>in</direction><relatedStateVariable>Target"
                    "</relatedStateVariable></argument></argumentList></action></actionList></scpd>",
    "I_SLamp.xml": LAMP_LUA,
    "D_SDoor.xml": '<?xml version="1.0"?><root xmlns="urn:schemas-upnp-org:device-1-0"><device>'
                   "<deviceType>urn:hubrix-test:device:SDoor:1</deviceType>"
                   "<staticJson>J_SDoor.json</staticJson></device></root>",
    "J_SDoor.json": json.dumps({"eventList2": [
        {"id": 1, "serviceId": SENSOR, "serviceStateTable": {"Tripped": {"value": "1"}}}]}),
}


def lamp(num, name):
    return {"id": num, "name": name, "id_parent": 0, "device_file": "D_SLamp.xml", "category_num": 3,
            "states": [{"id": 1, "service": SP, "variable": "Status", "value": "0"}]}


def switch(num):
    return {"device": num, "service": SP, "action": "SetTarget",
            "arguments": [{"name": "newTargetValue", "value": "1"}]}


USER_DATA = {
    "sections": [], "rooms": [],
    "devices": [lamp(1, "Hall Lamp"), lamp(2, "Porch Lamp"),
                {"id": 3, "name": "Door", "id_parent": 0, "device_file": "D_SDoor.xml"}],
    "scenes": [{"id": 1, "name": "Welcome",
                "triggers": [{"device": 3, "template": 1, "name": "door opened"}],
                "groups": [{"delay": 0, "actions": [switch(1)]}, {"delay": 5, "actions": [switch(2)]}]}],
}

get = functools.partial(hxengine.get, timeout=20)


def scene_status():
    answer = json.loads(get("id=status"))
    return {s["id"]: s for s in answer.get("scenes", [])}[1]


def scene_short():
    return {s["id"]: s for s in json.loads(get("id=sdata"))["scenes"]}[1]


def wait_until(check, seconds, what, root):
    """wait_for with the engine log's tail on failure."""
    return hxengine.wait_for(what, check, seconds, 0.2, lambda: log_tail(root))


@pytest.fixture()
def engine():
    with hxengine.served(hxengine.new_root("hx_scene_runs_", USER_DATA, FILES), timeout=60) as engine:
        yield engine


def test_a_triggered_scene_runs_its_groups_and_shows_its_job_and_active_state(engine):
    root = engine.root
    for device in (1, 2):
        wait_until(lambda: hxengine.variable_get(device, SP, "Ready", timeout=20) == "yes", 40,
                   "start of lamp %d" % device, root)
    assert scene_status()["status"] == -1
    assert scene_short()["active"] == 0

    started = time.monotonic()
    assert get("id=variableset&DeviceNum=3&serviceId=" + SENSOR + "&Variable=Tripped&Value=1") is not None
    returned = time.monotonic()
    # The first group ran before the request returned; the 5-s group waits for its alarm.
    assert hxengine.variable_get(1, SP, "Status", timeout=20) == "1"
    if time.monotonic() - started < 4:
        assert hxengine.variable_get(2, SP, "Status", timeout=20) == "0"

    # The lamp's job is linked to the scene: busy or already succeeded, with the lamp's name.
    state = scene_status()
    assert state["status"] in (1, 4), state
    assert len(state["Jobs"]) == 1 and state["Jobs"][0]["status"] in ("0", "1", "4", "5"), state
    assert state["tooltip"]["display"] == 1 and state["tooltip"]["tag2"] == "Hall Lamp", state
    wait_until(lambda: scene_status()["status"] == 4, 20, "success of the scene's job", root)

    wait_until(lambda: hxengine.variable_get(2, SP, "Status", timeout=20) == "1", 30, "run of the 5-s group", root)
    assert time.monotonic() - returned > 4
    state = wait_until(lambda: (lambda s: s if s["active"] else None)(scene_status()), 10,
                       "active scene", root)
    assert state["active"] is True
    assert scene_short()["active"] == 1
    # The 5-s group's lamp reports its state before its job is marked done: wait for the success.
    short = wait_until(lambda: (lambda s: s if s["state"] == 4 else None)(scene_short()), 20,
                       "success of the 5-s group's job", root)
    assert short["comment"] in ("Hall Lamp", "Porch Lamp"), short

    # A lamp switched off by hand: the scene is no longer active.
    assert get("id=variableset&DeviceNum=2&serviceId=" + SP + "&Variable=Status&Value=0") is not None
    assert scene_status()["active"] is False
    assert scene_short()["active"] == 0

    # 30 s after the last job ended there is nothing more to show.
    state = wait_until(lambda: (lambda s: s if s["status"] == -1 else None)(scene_status()), 60,
                       "end of the finished jobs' listing", root)
    assert state["tooltip"]["display"] == 0 and state["Jobs"] == [], state
