"""The RGB bulb end to end: a stored Bluetooth child whose vendor service 0xFFF0 makes it a colour
light, on the simulated peripheral acting as the bulb (tests/blesim/bulb.json: 0xFFF3 written,
0xFFF4 notified, answering from its state table). Its light actions reach the bulb as frames, its
status variables follow the bulb's answers (and not a refusal), and a poll reads its state without
rewriting the user data when nothing changed. ctest runs this in a private network namespace.
"""
import contextlib
import json
import os
import subprocess
import sys
import urllib.parse

import pytest

import hxengine
from test_bluetooth import BLUETOOTH_ID, NODE, root_with
from test_bluetooth_actions import control, job_of, job_ended

pytestmark = hxengine.not_built

HERE = os.path.dirname(os.path.abspath(__file__))
BULB = "C4:7C:8D:6A:0B:03"
BULB_ID = 20
SWITCH = "urn:upnp-org:serviceId:SwitchPower1"
DIMMING = "urn:upnp-org:serviceId:Dimming1"
COLOR = "urn:domovia-com:serviceId:Color1"
HA = "urn:domovia-com:serviceId:HaDevice1"


def u(short):
    return "0000%s-0000-1000-8000-00805F9B34FB" % short


# The bulb's description: the light's services and the device's Poll (Color1 and HaDevice1 have no
# description in the layout).
FILES = {
    "D_DimmableRGBLight1.xml": """<?xml version="1.0"?>
<root xmlns="urn:schemas-upnp-org:device-1-0"><specVersion><major>1</major><minor>0</minor></specVersion>
<device><deviceType>urn:schemas-upnp-org:device:DimmableRGBLight:1</deviceType><Category_Num>2</Category_Num>
<serviceList>
<service><serviceType>urn:schemas-upnp-org:service:SwitchPower:1</serviceType><serviceId>%s</serviceId><SCPDURL>S_SwitchPower1.xml</SCPDURL></service>
<service><serviceType>urn:schemas-upnp-org:service:Dimming:1</serviceType><serviceId>%s</serviceId><SCPDURL>S_Dimming1.xml</SCPDURL></service>
<service><serviceType>urn:schemas-domovia-com:service:Color:1</serviceType><serviceId>%s</serviceId><SCPDURL>S_Color1.xml</SCPDURL></service>
<service><serviceType>urn:schemas-domovia-com:service:HaDevice:1</serviceType><serviceId>%s</serviceId><SCPDURL>S_HaDevice1.xml</SCPDURL></service>
</serviceList></device></root>
""" % (SWITCH, DIMMING, COLOR, HA),
    "S_HaDevice1.xml": """<?xml version="1.0"?>
<scpd xmlns="urn:schemas-upnp-org:service-1-0"><specVersion><major>1</major><minor>0</minor></specVersion>
<serviceStateTable><stateVariable sendEvents="no"><name>Configured</name><dataType>i4</dataType></stateVariable></serviceStateTable>
<actionList><action><name>Poll</name></action></actionList></scpd>
""",
    "S_Color1.xml": """<?xml version="1.0"?>
<scpd xmlns="urn:schemas-upnp-org:service-1-0"><specVersion><major>1</major><minor>0</minor></specVersion>
<serviceStateTable>
<stateVariable sendEvents="yes"><name>CurrentColor</name><dataType>string</dataType></stateVariable>
<stateVariable sendEvents="yes"><name>TargetColor</name><dataType>string</dataType></stateVariable>
</serviceStateTable>
<actionList>
<action><name>SetColor</name><argumentList><argument><name>newColorTarget</name><direction>in</direction><relatedStateVariable>TargetColor</relatedStateVariable></argument></argumentList></action>
<action><name>SetColorRGB</name><argumentList><argument><name>newColorRGBTarget</name><direction>in</direction><relatedStateVariable>TargetColor</relatedStateVariable></argument></argumentList></action>
<action><name>SetColorTemp</name><argumentList><argument><name>newColorTempTarget</name><direction>in</direction><relatedStateVariable>TargetColor</relatedStateVariable></argument></argumentList></action>
</actionList></scpd>
""",
}

CHILD = {"id": BULB_ID, "name": "Bulb", "room": 0, "id_parent": BLUETOOTH_ID, "altid": BULB,
         "device_type": "urn:schemas-upnp-org:device:DimmableRGBLight:1", "device_file": "D_DimmableRGBLight1.xml",
         "device_json": "D_DimmableRGBOnlyLight1.json", "category_num": 2, "subcategory_num": 4,
         "states": [{"id": 0, "service": NODE, "variable": "ServiceList",
                     "value": u("FFF0") + ",0030,0035,1,0"},
                    {"id": 1, "service": NODE, "variable": "CharacteristicList",
                     "value": u("FFF3") + ",0031,0c,0032,0032;" + u("FFF4") + ",0033,10,0034,0035"},
                    {"id": 2, "service": NODE, "variable": "PrimaryServices", "value": "1"}]}


def act(service, action, **args):
    query = {"id": "action", "DeviceNum": BULB_ID, "serviceId": service, "action": action, "output_format": "json"}
    query.update(args)
    return hxengine.get(urllib.parse.urlencode(query))


def var(service, name):
    return hxengine.variable_get(BULB_ID, service, name)


def bulb(root, **change):
    return control(root, BULB, dict({"cmd": "bulb"}, **change))


def settles(root, service, name, wanted):
    """Waits for a variable that the job's follow-ups set: they run just after the job's end."""
    hxengine.wait_for("%s %s" % (name, wanted), lambda: var(service, name) == wanted, timeout=30,
                      detail=lambda: hxengine.log_tail(root, 12000))


def done(root, answer, how="JobDone"):
    job = job_of(answer)
    assert job, answer
    hxengine.wait_for(how, lambda: job_ended(root, job, "JobDone") or job_ended(root, job, "JobFailed"),
                      timeout=60, detail=lambda: hxengine.log_tail(root))
    assert job_ended(root, job, how), hxengine.log_tail(root)


def polls_ended(root):
    return sum(1 for line in hxengine.read_log(root).splitlines()
               if "BLEJob_Base::JobDone" in line and ":custom_poll_command " in line)


def static_version():
    return json.loads(hxengine.get("id=user_data")).get("DataVersion_Static")


# The bulb's notifications switched on: its client configuration (0x0035) written with 0x0001.
NOTIFY_ON = "1235000100"


def notifications_on(root):
    return sum(1 for line in control(root, BULB, {"cmd": "log"})["pdus"] if line == "in " + NOTIFY_ON)


def bulb_root():
    root = root_with(states=[("PollingEnabled", "0")], children=[CHILD])
    for name, text in FILES.items():
        with open(os.path.join(root, "etc", "vesk-hx", name), "w") as f:
            f.write(text)
    return root


@contextlib.contextmanager
def bulb_rig():
    """A root with the stored bulb and the simulated bulb beside it; both go at the end."""
    root = bulb_root()
    peer = subprocess.Popen([sys.executable, os.path.join(HERE, "blesim", "blesim.py"), "--root", root,
                             "--address", BULB, "--table", os.path.join(HERE, "blesim", "bulb.json")],
                            stdout=subprocess.PIPE, text=True)
    try:
        assert peer.stdout.readline().strip() == "ready"
        yield root
    finally:
        peer.terminate()
        peer.wait(timeout=10)
        hxengine.remove(root)


def started(root, switched_on=0):
    """The engine started under root, once its Bluetooth network is ready and the bulb's
    notifications were switched on `switched_on` times in all."""
    engine = hxengine.Engine(root).start(timeout=60)
    try:
        hxengine.wait_for("status", lambda: hxengine.variable_get(BLUETOOTH_ID, "urn:domovia-com:serviceId:"
                                                                  "BluetoothNetwork1", "NetStatusID") == "0",
                          detail=lambda: hxengine.log_tail(root))
        hxengine.wait_for("notifications on", lambda: notifications_on(root) >= switched_on, timeout=60,
                          detail=lambda: "\n".join(line for line in hxengine.read_log(root).splitlines()
                                                   if "Config" in line or "escriptor" in line)[-8000:])
    except BaseException:
        engine.stop()
        raise
    return engine


def test_a_stored_bulb_follows_its_notifications_after_a_restart():
    """The stored bulb's characteristics come back from the user data without their descriptors;
    on each start its client configuration is found again and its notifications switched on (the
    bulb notifies no link that did not), so its answers keep setting its state. The first start
    configures the bulb; after the restart it is configured already, and the action's own
    configuration switches them on. Before the shared engine of the tests below starts."""
    with bulb_rig() as root:
        for start, level in ((1, "50"), (2, "25")):
            engine = started(root, 1 if start == 1 else 0)
            try:
                done(root, act(DIMMING, "SetLoadLevelTarget", newLoadlevelTarget=level))
                settles(root, DIMMING, "LoadLevelStatus", level)
                assert bulb(root)["state"]["brightness"] == 2 * int(level)
                assert notifications_on(root) == start
            finally:
                stopped = engine.stop()
            assert stopped == 0
            # Job numbers start again with the engine: the next start's log stands alone.
            os.rename(root + hxengine.LOG, root + hxengine.LOG + ".%d" % start)


@pytest.fixture(scope="module")
def net():
    # Polling only when asked (bulb_root): the test counts the polls.
    with bulb_rig() as root:
        engine = started(root, 1)
        try:
            yield root
        finally:
            engine.stop()


def test_dimming_reaches_the_bulb_and_its_answer_sets_the_status(net):
    done(net, act(DIMMING, "SetLoadLevelTarget", newLoadlevelTarget="50"))
    settles(net, DIMMING, "LoadLevelStatus", "50")
    assert bulb(net)["state"]["brightness"] == 100
    assert (var(DIMMING, "LoadLevelTarget"), var(DIMMING, "LoadLevelStatus")) == ("50", "50")
    assert (var(SWITCH, "Target"), var(SWITCH, "Status")) == ("1", "1")


def test_switch_and_colour_actions(net):
    done(net, act(COLOR, "SetColorRGB", newColorRGBTarget="00ff80"))
    state = bulb(net)["state"]
    assert (state["red"], state["green"], state["blue"], state["brightness"]) == (0, 255, 128, 100)
    hxengine.wait_for("CurrentColor", lambda: (var(COLOR, "CurrentColor") or "").endswith(",R=0,G=255,B=128"),
                      timeout=30, detail=lambda: hxengine.log_tail(net, 12000))
    done(net, act(SWITCH, "SetTarget", newTargetValue="0"))
    settles(net, DIMMING, "LoadLevelStatus", "0")
    assert bulb(net)["state"]["brightness"] == 0
    assert (var(SWITCH, "Status"), var(DIMMING, "LoadLevelStatus")) == ("0", "0")
    # A colour change keeps it off.
    done(net, act(COLOR, "SetColorTemp", newColorTempTarget="100,0"))
    state = bulb(net)["state"]
    assert (state["white"], state["brightness"]) == (127, 0)
    assert var(SWITCH, "Status") == "0"
    # Refused before anything is sent.
    assert act(DIMMING, "SetLoadLevelTarget", newLoadlevelTarget="101") == "ERROR: ERROR: Level is out of range"
    assert job_of(act(COLOR, "SetColorRGB", newColorRGBTarget="#ff8000")) is None


def test_a_refusing_bulb_leaves_the_status_and_fails_the_job(net):
    done(net, act(DIMMING, "SetLoadLevelTarget", newLoadlevelTarget="40"))
    settles(net, DIMMING, "LoadLevelStatus", "40")
    bulb(net, status=1)
    try:
        done(net, act(DIMMING, "SetLoadLevelTarget", newLoadlevelTarget="20"), "JobFailed")
    finally:
        bulb(net, status=0)
    assert (var(DIMMING, "LoadLevelTarget"), var(DIMMING, "LoadLevelStatus")) == ("20", "40"), \
        hxengine.log_tail(net, 12000)
    assert bulb(net)["state"]["brightness"] == 80


def test_polls_read_the_bulb_and_an_unchanged_state_writes_nothing(net):
    bulb(net, state={"red": 1, "green": 2, "blue": 3, "brightness": 150, "white": 200, "mode": 2})
    before, first = polls_ended(net), static_version()
    assert "ERROR" not in act(HA, "Poll")
    hxengine.wait_for("poll", lambda: polls_ended(net) == before + 1, timeout=60, detail=lambda: hxengine.log_tail(net))
    assert var(COLOR, "CurrentColor") == "W=255,R=1,G=2,B=3"
    assert (var(COLOR, "ColorMode"), var(DIMMING, "LoadLevelStatus"), var(SWITCH, "Status")) == ("2", "75", "1")
    version = static_version()
    assert version is not None and version != first
    assert "ERROR" not in act(HA, "Poll")
    hxengine.wait_for("poll", lambda: polls_ended(net) == before + 2, timeout=60, detail=lambda: hxengine.log_tail(net))
    assert static_version() == version
    assert "ColorBrightnessGetResponse %d (%s) unchanged" % (BULB_ID, BULB) in hxengine.read_log(net)
