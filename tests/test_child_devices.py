"""Devices created and children declared at run time, end to end: the engine process on a root laid
out by the run command (scripts/demo.sh --layout), with a hub device whose Lua implementation
creates devices (hubl.create_device) and declares its children (hubl.chdev).

Creating a device answers its number and the user data shows it; the same MAC again updates that
device. Declaring children restarts the engine (the engine stops; the outside start script would
start it again, the test does): after the start the children are there under the hub, with the
variables their declaration set, and a declaration without one of them removes it at the next
restart. ctest runs this in a private network namespace (scripts/netns.sh); by hand:
`bash scripts/netns.sh python3 -m pytest tests/test_child_devices.py`.
"""
import functools
import json
import urllib.parse

import pytest

import hxengine

pytestmark = hxengine.not_built

HUB = "urn:hubrix-test:serviceId:Hub1"
SWITCH = "urn:upnp-org:serviceId:SwitchPower1"

FILES = {
    "D_Hub.xml": '<?xml version="1.0"?><root xmlns="urn:schemas-upnp-org:device-1-0"><device>'
                 "<deviceType>urn:hubrix-test:device:Hub:1</deviceType><serviceList><service>"
                 "<serviceType>urn:hubrix-test:service:Hub:1</serviceType><serviceId>%s</serviceId>"
                 "<SCPDURL>S_Hub1.xml</SCPDURL></service></serviceList>"
                 "<implementationList><implementationFile>I_Hub.xml</implementationFile></implementationList>"
                 "</device></root>" % HUB,
    "S_Hub1.xml": '<?xml version="1.0"?><scpd><serviceStateTable/><actionList/></scpd>',
    "I_Hub.xml": """<?xml version="1.0"?>
<implementation>
  <functions>
    local HUB_DEVICE
    function children_request(lul_request, lul_parameters, lul_outputformat)
      local c = hubl.chdev.start(HUB_DEVICE)
      for id in string.gmatch(lul_parameters.ids or "", "[^,]+") do
        hubl.chdev.append(HUB_DEVICE, c, id, "Child " .. id, "urn:schemas-upnp-org:device:BinaryLight:1",
          "D_BinaryLight1.xml", nil, "urn:upnp-org:serviceId:SwitchPower1,Status=" .. id, false)
      end
      hubl.chdev.sync(HUB_DEVICE, c)
      return "synced"
    end
    function create_request(lul_request, lul_parameters, lul_outputformat)
      local n = hubl.create_device(nil, nil, lul_parameters.name, "D_BinaryLight1.xml", nil, nil,
        lul_parameters.mac, false, false, 0, 0, 0, nil, 0, nil, nil, false, false)
      return tostring(n)
    end
    function hub_startup(lul_device)
      HUB_DEVICE = lul_device
      hubl.register_handler("children_request", "children")
      hubl.register_handler("create_request", "create")
      return true
    end
  </functions>
  <startup>hub_startup</startup>
</implementation>
""",
}

USER_DATA = {
    "sections": [{"id": 1, "name": "Home"}], "rooms": [{"id": 1, "name": "Hall", "section": 1}], "scenes": [],
    "devices": [{"id": 1, "name": "Hub", "id_parent": 0, "room": "1", "device_file": "D_Hub.xml"}],
}

get = functools.partial(hxengine.get, timeout=20)


def start(root):
    return hxengine.Engine(root, stop_timeout=30).start(timeout=60)


def request(query):
    """A hub request once the hub's Lua (which starts a few seconds after the engine) registered
    its handlers."""
    return hxengine.wait_answer(query, lambda a: a != "No handler")


def children(user_data):
    return sorted((d["altid"], d["name"]) for d in user_data["devices"] if d and d.get("id_parent") == 1)


@pytest.fixture()
def root():
    d = hxengine.new_root("hx_children_", USER_DATA, FILES)
    yield d
    hxengine.remove(d)


def declare(root, ids):
    """Declares the hub's children; the engine restarts, which here means it stops."""
    engine = start(root)
    try:
        request("id=hr_children&ids=" + urllib.parse.quote(ids))
        assert engine.proc.wait(timeout=30) is not None
    finally:
        engine.stop()


def test_create_device_answers_its_number_and_the_same_mac_updates_it(root):
    engine = start(root)
    try:
        number = request("id=hr_create&name=Porch&mac=aa:bb:cc:00:11:22")
        assert number.isdigit() and number != "1"
        devices = {d["id"]: d for d in json.loads(get("id=user_data"))["devices"] if d}
        assert devices[int(number)]["name"] == "Porch"
        assert devices[int(number)]["mac"] == "AA:BB:CC:00:11:22"
        assert request("id=hr_create&name=Front%20porch&mac=AA:BB:CC:00:11:22") == number
        devices = {d["id"]: d for d in json.loads(get("id=user_data"))["devices"] if d}
        assert devices[int(number)]["name"] == "Front porch"
        assert len([d for d in devices.values()
                    if d.get("device_type") not in (hxengine.ZIGBEE_NETWORK, hxengine.BLUETOOTH_NETWORK)]) == 2
        assert engine.proc.poll() is None
    finally:
        engine.stop()


def test_declared_children_persist_across_the_restart(root):
    declare(root, "4,7")
    engine = start(root)
    try:
        user_data = json.loads(get("id=user_data"))
        assert children(user_data) == [("4", "Child 4"), ("7", "Child 7")]
        seven = [d for d in user_data["devices"] if d and d.get("altid") == "7"][0]
        query = "id=variableget&DeviceNum=%d&serviceId=%s&Variable=Status" % (seven["id"], urllib.parse.quote(SWITCH))
        assert get(query) == "7"
    finally:
        assert engine.stop() == 0

    declare(root, "4")
    engine = start(root)
    try:
        assert children(json.loads(get("id=user_data"))) == [("4", "Child 4")]
    finally:
        engine.stop()
