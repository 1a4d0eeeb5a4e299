"""The demo end to end: the run command (scripts/demo.sh --run) plays the board's start script
around the engine on a root laid out with the demo's own tree, and a newcomer's first steps work:
the README's action switches the scripted lamp, its state follows, the demo plug-in answers its
own request, and a reload asked by a request restarts the engine.

Device Lua starts 5 s after its state was made, so the first action is retried (bounded) until the
lamp is ready. ctest runs this inside a private network namespace (scripts/netns.sh).
"""
import os
import signal
import subprocess
import tempfile

import pytest

import hxengine
from hxengine import REPO, get, get_json, wait_for
from hxengine import read_file as read

SWITCH = "urn:upnp-org:serviceId:SwitchPower1"
ACTION = "id=action&DeviceNum=1&serviceId=%s&action=SetTarget&newTargetValue=%%d" % SWITCH
PID_FILE = "/var/run/hubrix.pid"
ZIGBEE_NET = "urn:domovia-com:serviceId:ZigbeeNetwork1"
DIM = "urn:upnp-org:serviceId:Dimming1"
ZIGBEE_LIGHT = 7

pytestmark = hxengine.not_built


def lamp_status():
    states = get_json("id=status&DeviceNum=1")["Device_Num_1"]["states"]
    return {s["variable"]: s["value"] for s in states if s["service"] == SWITCH}


@pytest.fixture(scope="module")
def demo():
    root = tempfile.mkdtemp(prefix="hx_demo_")
    hxengine.lay_out(root)
    out = open(root + "/demo.out", "w")
    proc = subprocess.Popen(["bash", os.path.join(REPO, "scripts", "demo.sh"), "--run", hxengine.ENGINE, root],
                            stdout=out, stderr=subprocess.STDOUT)
    try:
        def started():
            return "%s\n%s" % (read(root + "/demo.out"), hxengine.log_tail(root))

        wait_for("start of the demo", lambda: get("id=alive", timeout=2) == "OK" or proc.poll() is not None, 60,
                 0.25, started)
        if proc.poll() is not None:
            pytest.fail("the demo did not start\n" + started())
        yield root, proc
    finally:
        hxengine.stop(proc, 30)
        out.close()
        hxengine.remove(root)


def test_first_start_creates_no_network_device_and_does_not_reload(demo):
    root, _ = demo
    log = hxengine.read_log(root)
    assert "Adding ZigBee device" not in log and "cannot create the" not in log
    assert "starting it again" not in read(root + "/demo.out")
    # The demo's Zigbee network runs on the coordinator simulator the run command started; the
    # Bluetooth one has no adapter here.
    wait_for("Zigbee network OK", lambda: get("id=variableget&DeviceNum=5&serviceId=%s&Variable=NetStatusID"
                                               % ZIGBEE_NET) == "0", 60, 0.25, lambda: hxengine.log_tail(root))
    tasks = {t["type"]: t for t in get_json("id=status")["startup"]["tasks"]}
    assert "Zigbee" not in tasks and tasks["Bluetooth"]["status"] == 2
    assert "starting it again" not in read(root + "/demo.out")


def test_the_readme_action_switches_the_lamp_through_its_lua(demo):
    root, proc = demo
    assert lamp_status()["Status"] == "0"
    answer = wait_for("OK to the lamp's action", lambda: (lambda a: a if a and "<OK>OK</OK>" in a else None)(
        get(ACTION % 1)), 40, 0.25, lambda: repr(get(ACTION % 1)))
    assert answer and "SetTargetResponse" in answer, get(ACTION % 1)
    assert get("id=variableget&DeviceNum=1&serviceId=%s&Variable=Status" % SWITCH) == "1"
    assert lamp_status() == {"Status": "1", "Target": "1"}
    assert get("id=hr_demo_lights").startswith("Floor Lamp: on, Ceiling Light: on at 40%")
    assert "<OK>OK</OK>" in get(ACTION % 0)
    assert lamp_status() == {"Status": "0", "Target": "0"}
    assert get("id=hr_demo_lights").startswith("Floor Lamp: off")
    assert proc.poll() is None and get("id=alive") == "OK"


def test_the_readme_action_switches_and_dims_the_zigbee_light(demo):
    root, proc = demo
    wait_for("Zigbee network OK", lambda: get("id=variableget&DeviceNum=5&serviceId=%s&Variable=NetStatusID"
                                               % ZIGBEE_NET) == "0", 60, 0.25, lambda: hxengine.log_tail(root))
    status = "id=variableget&DeviceNum=%d&serviceId=%s&Variable=Status" % (ZIGBEE_LIGHT, SWITCH)
    level = "id=variableget&DeviceNum=%d&serviceId=%s&Variable=LoadLevelStatus" % (ZIGBEE_LIGHT, DIM)
    assert get(status) == "0"
    answer = get("id=action&DeviceNum=%d&serviceId=%s&action=SetTarget&newTargetValue=1" % (ZIGBEE_LIGHT, SWITCH))
    assert answer and "<JobID>" in answer, answer
    wait_for("Zigbee light on", lambda: get(status) == "1", 30, 0.25, lambda: hxengine.log_tail(root))
    answer = get("id=action&DeviceNum=%d&serviceId=%s&action=SetLoadLevelTarget&newLoadlevelTarget=30"
                 % (ZIGBEE_LIGHT, DIM))
    assert answer and "<JobID>" in answer, answer
    wait_for("Zigbee light at 30 %", lambda: get(level) == "30", 30, 0.25, lambda: hxengine.log_tail(root))
    # The light was told so on the wire (Move to Level with On/Off, level 76).
    frames = read(root + "/tmp/log/vesk/zbsim.jsonl")
    assert '"cluster": 8' in frames and "044c0100" in frames
    answer = get("id=action&DeviceNum=%d&serviceId=%s&action=SetTarget&newTargetValue=0" % (ZIGBEE_LIGHT, SWITCH))
    wait_for("Zigbee light off", lambda: get(status) == "0", 30, 0.25, lambda: hxengine.log_tail(root))
    assert proc.poll() is None


def test_demo_starts_the_engine_again_after_a_reload(demo):
    root, proc = demo
    first = read(root + PID_FILE).strip()
    assert first
    assert get("id=reload") is not None
    wait_for("start again", lambda: "starting it again" in read(root + "/demo.out"), 30, 0.25)
    wait_for("answer from a new engine",
             lambda: get("id=alive", timeout=2) == "OK" and read(root + PID_FILE).strip() not in ("", first), 40, 0.25)
    assert proc.poll() is None
    # The restarted engine serves the demo again, its lamp's Lua included.
    wait_for("demo plug-in's answer", lambda: get("id=hr_demo_lights") not in (None, "No handler"), 40, 0.25)
    proc.send_signal(signal.SIGTERM)
    assert proc.wait(30) == 0
