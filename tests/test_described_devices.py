"""Described devices end to end: the engine process on a root whose devices name description files.

The root is the run command's layout (scripts/demo.sh --layout) with this module's own user data,
device and service descriptions, static JSON and "generic_device.json". The engine serves the
fixed port 3480: ctest runs these tests inside a private network namespace (scripts/netns.sh);
run by hand, use `bash scripts/netns.sh python3 -m pytest tests/test_described_devices.py`.
"""
import functools
import json
import subprocess

import pytest

import hxengine

SWITCH = "urn:upnp-org:serviceId:SwitchPower1"
NET = "urn:hubrix-test:serviceId:Net1"

pytestmark = hxengine.not_built
get_json = functools.partial(hxengine.get_json, timeout=20)

# A network (1) with a lamp below it (2); a device whose description is missing (3); a device
# described by no file (4).
DEVICES = [
    {"id": 1, "name": "Net Hub", "id_parent": 0, "device_file": "D_TestNet.xml",
     "states": [{"id": 1, "service": NET, "variable": "Mode", "value": "7"}]},
    {"id": 2, "name": "Hall Lamp #2", "id_parent": 1, "device_file": "D_TestLamp.xml",
     "states": [{"id": 1, "service": SWITCH, "variable": "Status", "value": "1"}]},
    {"id": 3, "name": "Lost", "id_parent": 0, "device_file": "D_Missing.xml",
     "states": [{"id": 1, "service": SWITCH, "variable": "Status", "value": "0"}]},
    {"id": 4, "name": "Plain", "id_parent": 0},
]


def description(device_type, services, extra=""):
    body = "".join("<service><serviceType>%s</serviceType><serviceId>%s</serviceId><SCPDURL>%s</SCPDURL></service>"
                   % s for s in services)
    return ('<?xml version="1.0"?><root xmlns="urn:schemas-upnp-org:device-1-0"><device>'
            "<deviceType>%s</deviceType>%s<serviceList>%s</serviceList></device></root>" % (device_type, extra, body))


def scpd(variable):
    return ('<?xml version="1.0"?><scpd><serviceStateTable><stateVariable><name>%s</name><dataType>string</dataType>'
            "</stateVariable></serviceStateTable><actionList/></scpd>" % variable)


FILES = {
    "D_TestNet.xml": description("urn:hubrix-test:device:Net:1",
                                 [("urn:hubrix-test:service:Net:1", NET, "S_TestNet1.xml")],
                                 "<staticJson>J_TestNet.json</staticJson>"),
    "D_TestLamp.xml": description("urn:schemas-upnp-org:device:BinaryLight:1",
                                  [("urn:schemas-upnp-org:service:SwitchPower:1", SWITCH, "S_SwitchPower1.xml")]),
    "S_TestNet1.xml": scpd("Mode"),
    "S_SwitchPower1.xml": scpd("Status"),
    "J_TestNet.json": json.dumps({"flashicon": "net.png", "sceneList": {"group_1": {"cmd_1": {}}}}),
    "generic_device.json": json.dumps([{"generic": "first"}, {"generic": "second"}]),
}


@pytest.fixture(scope="module")
def engine():
    doc = {"sections": [], "rooms": [], "scenes": [], "devices": DEVICES}
    with hxengine.served(hxengine.new_root("hx_described_", doc, FILES), timeout=60) as engine:
        yield engine.root


def states(device):
    return {(s["service"], s["variable"]): s["value"] for s in device.get("states", [])}


def test_status_lists_each_described_device_with_its_saved_states(engine):
    status = get_json("id=status")
    networks = {d["id"] for d in get_json("id=user_data")["devices"]
                if d.get("device_type") in (hxengine.ZIGBEE_NETWORK, hxengine.BLUETOOTH_NETWORK)}
    devices = {d["id"]: d for d in status["devices"] if d["id"] not in networks}
    assert set(devices) == {1, 2, 3}, "every device that names a description file, loaded or not"
    assert states(devices[1])[(NET, "Mode")] == "7"
    assert states(devices[2])[(SWITCH, "Status")] == "1"
    assert states(devices[3])[(SWITCH, "Status")] == "0"


def test_a_missing_description_is_announced_once_in_status(engine):
    # The network devices, with no radio here, add their own failures.
    tasks = [t for t in get_json("id=status")["startup"]["tasks"] if t.get("type") not in ("Zigbee", "Bluetooth")]
    comments = [t.get("comments") for t in tasks]
    assert comments == ["Device: 3. Fail to load implementation file D_Missing.xml"]
    assert tasks[0]["status"] == 2
    assert tasks[0]["type"] == "GET_LANG(system_error,System error)"


def test_user_data_shows_local_udn_and_control_urls(engine):
    devices = {d["id"]: d for d in get_json("id=user_data")["devices"]}
    assert devices[1]["local_udn"] == "uuid:52485a51-4b54-574d-0001-000002162a19"
    assert devices[2]["local_udn"] == "uuid:52485a51-4b54-574d-0002-000002162a19"
    assert "local_udn" not in devices[3] and "local_udn" not in devices[4]
    urls = {u["service"]: u for u in devices[2]["ControlURLs"].values()}
    assert urls[SWITCH]["ControlURL"].startswith("/upnp/control/dev_")
    assert urls[SWITCH]["EventURL"] == urls[SWITCH]["ControlURL"].replace("control", "event")
    assert devices[1]["device_json"] == "J_TestNet.json"
    # The description named no name for the lamp's type; the device keeps its own.
    assert devices[2]["name"] == "Hall Lamp #2"


def test_static_carries_the_device_static_data_and_the_generic_definitions(engine):
    data = get_json("id=static")["static_data"]
    assert {"flashicon": "net.png", "sceneList": {"group_1": {"cmd_1": {}}}, "device_json": "J_TestNet.json"} in data
    assert {"generic": "first"} in data and {"generic": "second"} in data


def test_root_description_nests_the_child_under_its_parent(engine):
    path = engine + "/tmp/hubrix.xml"
    subprocess.run(["xmllint", "--noout", path], check=True)
    def xpath(expr):
        out = subprocess.run(["xmllint", "--xpath", "string(%s)" % expr, path], capture_output=True, text=True)
        return out.stdout.strip()

    top = "/*[local-name()='root']/*[local-name()='device']/*[local-name()='deviceList']/*[local-name()='device']"
    child = top + "/*[local-name()='deviceList']/*[local-name()='device']"
    assert xpath(top + "/*[local-name()='friendlyName']") == "NetHub [1]"
    assert xpath(child + "/*[local-name()='friendlyName']") == "HallLamp2 [2]"
    assert xpath(child + "/*[local-name()='UDN']") == "uuid:52485a51-4b54-574d-0002-000002162a19"
    # The device whose description is missing is offline and not published.
    assert "D_Missing.xml" not in open(path).read()
