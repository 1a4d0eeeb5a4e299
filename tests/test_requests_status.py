"""The status, data and variable requests against the engine process under a temporary root.

The root is laid out by the run command's layout step (scripts/demo.sh --layout), so the same
tests check that the demo tree starts an engine that serves its rooms and devices on port 3480.
"""
import json
import threading
import time

import pytest

import hxengine

SWITCH = "urn:upnp-org:serviceId:SwitchPower1"

pytestmark = hxengine.not_built


def get(query, timeout=30):
    """(body, elapsed seconds); body None when the engine answered nothing."""
    start = time.monotonic()
    body = hxengine.get(query, timeout)
    return body, time.monotonic() - start


def get_json(query):
    body, _ = get(query)
    assert body is not None, query
    return json.loads(body)


@pytest.fixture(scope="module")
def engine():
    root = hxengine.new_root("hx_status_")
    with hxengine.served(root, timeout=30):
        # No long poll below may be released by the start-up's own changes.
        assert hxengine.wait_settled()
        yield root


def set_switch(value, device=1):
    body, _ = get("id=variableset&DeviceNum=%d&serviceId=%s&Variable=Status&Value=%s" % (device, SWITCH, value))
    assert body == "OK"


def test_sdata_lists_the_demo_rooms_and_devices(engine):
    full = get_json("id=sdata")
    assert full["full"] == 1
    assert {r["name"] for r in full["rooms"]} == {"Living Room", "Kitchen", "Hallway"}
    assert {d["name"] for d in full["devices"]} == {"Floor Lamp", "Ceiling Light", "Kitchen Temperature",
                                                    "Hall Motion", "Zigbee Light"}
    assert {c["id"] for c in full["categories"]} == {2, 3, 4, 17}


def test_sdata_delta_answers_only_the_changes_at_once(engine):
    full = get_json("id=sdata")
    delta, elapsed = get("id=sdata&dataversion=%d&loadtime=%d&timeout=0" % (full["dataversion"], full["loadtime"]))
    delta = json.loads(delta)
    assert delta["full"] == 0 and delta["dataversion"] == full["dataversion"]
    assert "devices" not in delta and "scenes" not in delta and "rooms" not in delta
    # Another load time is an out-of-date view: everything again.
    again = get_json("id=sdata&dataversion=%d&loadtime=1" % full["dataversion"])
    assert again["full"] == 1 and again["rooms"]


def test_sdata_delta_lists_a_scene_that_a_run_made_active(engine):
    """A client polling the short data with its data version sees the demo scene become active
    after RunScene switches its lamp on; the full answer is not needed for it."""
    def scene(answer):
        return next((s for s in answer.get("scenes", []) if str(s["id"]) == "1"), None)

    set_switch(0)
    full = hxengine.wait_for("scene 1 inactive", lambda: (lambda a: a if scene(a)["active"] == 0 else None)(
        get_json("id=sdata")))
    assert scene(full)["name"] == "Lamp On"
    body, _ = get("id=action&serviceId=urn:domovia-com:serviceId:HomeAutomationGateway1&action=RunScene"
                  "&SceneNum=1&output_format=text")
    assert body == "OK"
    query = "id=sdata&dataversion=%d&loadtime=%d&timeout=0" % (full["dataversion"], full["loadtime"])
    # Changes carry every member but the name, each as text.
    delta = hxengine.wait_for("scene 1 active in the changes",
                              lambda: (lambda a: a if (scene(a) or {}).get("active") == "1" else None)(get_json(query)))
    assert delta["full"] == 0 and delta["dataversion"] > full["dataversion"]
    assert "name" not in scene(delta)
    set_switch(0)  # the lamp as the other tests find it


def test_status_long_poll_is_released_by_a_change_from_another_client(engine):
    result = {}

    # The longest time-out a client may ask for: an answer before it can only be the change's.
    def poll(version):
        result["body"], result["elapsed"] = get("id=status&DataVersion=%d&Timeout=60" % version, timeout=120)

    # A change still on its way from an earlier test (a scene's state, a device's own update)
    # releases a poll too: such a poll is asked again from the version it brought, until one is
    # still waiting after a second with nothing changed.
    for _ in range(10):
        current = get_json("id=status")["DataVersion"]
        waiter = threading.Thread(target=poll, args=(current,))
        waiter.start()
        time.sleep(1.0)
        if waiter.is_alive():
            break
        assert json.loads(result["body"])["DataVersion"] > current, "the long poll answered without a change"
    assert waiter.is_alive(), "the long poll answered before any change, ten times"
    set_switch(1)
    waiter.join(120)
    assert not waiter.is_alive()
    answer = json.loads(result["body"])
    assert answer["DataVersion"] > current
    assert result["elapsed"] < 60, "released by the change, not by the time-out"

    # An old version answers without waiting, with the counters and versions but without unchanged
    # lists: within the client's 30 s, where a wait would take the poll's 60.
    body, _ = get("id=status&DataVersion=%d&Timeout=60" % current)
    assert body is not None, "an old version waited for a change"
    old = json.loads(body)
    assert old["DataVersion"] >= answer["DataVersion"]
    assert "startup" in old and "LocalTime" in old


def switch_states(status_answer, device):
    """The Status values of the device's entry in a status answer (empty: not listed)."""
    entries = [d for d in status_answer.get("devices", []) if d["id"] == device]
    return [s["value"] for e in entries for s in e.get("states", []) if s["variable"] == "Status"]


def test_answers_follow_every_change_and_repeat_unchanged(engine):
    """No answer is stale: after each change status (full and since a version) shows it, an
    unchanged device is not listed again, and sdata asked twice without a change of the short data
    comes back byte for byte."""
    first = get("id=variableget&DeviceNum=1&serviceId=%s&Variable=Status" % SWITCH)[0]
    values = ["1", "0"] if first == "0" else ["0", "1"]
    for value in values * 2:
        before = get_json("id=status")["DataVersion"]
        set_switch(value)
        since = get_json("id=status&DataVersion=%d&Timeout=0" % before)
        assert switch_states(since, 1) == [value]
        assert switch_states(get_json("id=status"), 1) == [value]
        # The demo's scene "Lamp On" holds this lamp: its "active" follows the lamp a moment later,
        # a change of its own that a poll since the lamp's change rightly lists.
        hxengine.wait_for("scene 1 following the lamp", lambda: next(
            s for s in get_json("id=sdata")["scenes"] if str(s["id"]) == "1")["active"] == int(value == "1"))
        now = get_json("id=status")["DataVersion"]
        unchanged = get_json("id=status&DataVersion=%d&Timeout=0" % now)
        # Nothing changed since (the engine settled before the first test, and the demo's devices
        # run no jobs): the version stays and the device is not listed again.
        assert unchanged["DataVersion"] == now
        assert switch_states(unchanged, 1) == []
        first_text, _ = get("id=sdata")
        again_text, _ = get("id=sdata")
        assert json.loads(again_text)["dataversion"] == json.loads(first_text)["dataversion"]
        assert again_text == first_text


def test_status_for_a_missing_device_is_bad_device(engine):
    assert get("id=status&DeviceNum=999")[0] == "Bad Device"


def test_variableget_reads_back_what_variableset_wrote(engine):
    set_switch(0, device=2)
    assert get("id=variableget&DeviceNum=2&serviceId=%s&Variable=Status" % SWITCH)[0] == "0"
    set_switch(1, device=2)
    assert get("id=variableget&DeviceNum=2&serviceId=%s&Variable=Status" % SWITCH)[0] == "1"
    # A top-level tag of the user data, and a missing state variable (no answer at all).
    assert get("id=variableset&Variable=DemoTag&Value=hello")[0] == "OK"
    assert get("id=variableget&Variable=DemoTag")[0] == "hello"
    assert get("id=variableget&DeviceNum=2&serviceId=%s&Variable=NoSuch" % SWITCH)[0] is None
    assert get("id=variableset&DeviceNum=2")[0] == "error: no device/service/action"
    # The structures the engine parsed are not tags: replacing one is refused.
    assert get("id=variableset&Variable=devices&Value=x")[0] == "ERROR: error: not a tag"
    assert get_json("id=sdata")["devices"]


@pytest.mark.parametrize("path", ["../vesk/PK_Account", "/etc/vesk/PK_Account", "../../etc/passwd", "nosuch.xml"])
def test_file_outside_its_folders_is_refused(engine, path):
    assert get("id=file&parameters=" + path)[0] == "error: unauthorized path"


def test_file_inside_the_built_in_folder_is_served(engine):
    body, _ = get("id=file&parameters=tovan.xml")
    assert body is not None and "<root" in body


def test_jobstatus_of_an_unknown_job(engine):
    assert get_json("id=jobstatus&job=424242") == {"status": -1}
    assert get_json("id=jobstatus&job=424242&plugin=zwave") == {"status": -1}
    assert get_json("id=jobstatus") == {}


def test_objectget_answers_the_named_members_in_order(engine):
    body, _ = get("id=objectget&key=rooms,nosuch,sections")
    assert body.startswith('{"rooms":')
    answer = json.loads(body)
    assert list(answer) == ["rooms", "sections"]
    assert get("id=objectget&key=nosuch")[0] == "{}"


def test_objectget_for_a_device(engine):
    devices = get_json("id=objectget&key=devices")["devices"]
    lamp = [d for d in devices if d["id"] == 1][0]
    assert lamp["name"] == "Floor Lamp"


def test_sud_and_lookups(engine):
    sud = get_json("id=sud")
    # The four devices, the demo's two (invisible) network devices and the Zigbee light.
    assert sorted(d["id"] for d in sud["devices"]) == [1, 2, 3, 4, 5, 6, 7]
    # The demo's devices are described by files, so each has its UDN.
    assert get("id=finddevice&devnum=3")[0] == (
        "3,uuid:52485a51-4b54-574d-0003-000002162a19,urn:schemas-domovia-com:device:TemperatureSensor:1")
    assert get("id=finddevice&devnum=77")[0] == "0"
    assert get("id=childdevices&DeviceNum=1")[0] == ""
    assert get("id=childdevices&DeviceNum=77")[0] == "BAD_DEVICE"
    assert get("id=hr_nosuch")[0] == "No handler"
