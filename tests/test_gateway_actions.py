"""The gateway's own service, the action listing and the invoke page, end to end: the engine process
on a root laid out by the run command (scripts/demo.sh --layout), asked through
`data_request?id=action&serviceId=urn:domovia-com:serviceId:HomeAutomationGateway1&action=...`,
`id=actions` and `id=invoke`.

Devices: 1 a scripted device with a described service "Gw1" (Lua implementation) and one without
implementation "Bare1", its name and a variable holding "<", "&" and a quote; 3 its child and 4 its
grandchild; 2 a thermostat known only by its states; 5 a device without services; 6 one to delete.
ctest runs this in a private network namespace (scripts/netns.sh); by hand:
`bash scripts/netns.sh python3 -m pytest tests/test_gateway_actions.py`.
"""
import json
import os
import time
import urllib.parse
import urllib.request

import pytest

import hxengine
from hxengine import get, read_log, wait_for

pytestmark = hxengine.not_built

GATEWAY = "urn:domovia-com:serviceId:HomeAutomationGateway1"
GW = "urn:hubrix-test:serviceId:Gw1"
BARE = "urn:hubrix-test:serviceId:Bare1"
SENSOR = "urn:upnp-org:serviceId:TemperatureSensor1"
SETPOINT = "urn:upnp-org:serviceId:TemperatureSetpoint1"
HEAT = SETPOINT + "_Heat"
COOL = SETPOINT + "_Cool"

LAMP = 'Lamp <b>"&'
NOTE = 'a<b&c"d'
SECRET = "hunter2-secret"


def state(sid, service, variable, value):
    return {"id": sid, "service": service, "variable": variable, "value": value}


DEVICES = [
    {"id": 1, "name": LAMP, "id_parent": 0, "device_file": "D_Gw.xml", "states": [state(1, GW, "Note", NOTE)]},
    {"id": 2, "name": "Thermo", "id_parent": 0, "states": [
        state(1, SENSOR, "CurrentTemperature", "20"), state(2, SETPOINT, "AllSetpoints", "20,24,22"),
        state(3, HEAT, "CurrentSetpoint", "21"), state(4, COOL, "CurrentSetpoint", "25")]},
    {"id": 3, "name": "Child", "id_parent": 1},
    {"id": 4, "name": "Grandchild", "id_parent": 3},
    {"id": 5, "name": "Empty", "id_parent": 0},
    {"id": 6, "name": "Doomed", "id_parent": 0},
]
SCENES = [{"id": 1, "name": "Evening & night"}]


def scpd(actions, variables):
    table = "".join("<stateVariable><name>%s</name><dataType>%s</dataType></stateVariable>" % v for v in variables)
    listed = "".join(
        "<action><name>%s</name><argumentList>%s</argumentList></action>" % (name, "".join(
            "<argument><name>%s</name><direction>%s</direction><relatedStateVariable>%s</relatedStateVariable>"
            "</argument>" % a for a in arguments)) for name, arguments in actions)
    return ('<?xml version="1.0"?><scpd><serviceStateTable>%s</serviceStateTable><actionList>%s</actionList></scpd>'
            % (table, listed))


FILES = {
    "D_Gw.xml": '<?xml version="1.0"?><root xmlns="urn:schemas-upnp-org:device-1-0"><device>'
                "<deviceType>urn:hubrix-test:device:Gw:1</deviceType><serviceList>"
                "<service><serviceType>urn:hubrix-test:service:Gw:1</serviceType><serviceId>%s</serviceId>"
                "<SCPDURL>S_Gw1.xml</SCPDURL></service>"
                "<service><serviceType>urn:hubrix-test:service:Bare:1</serviceType><serviceId>%s</serviceId>"
                "<SCPDURL>S_Bare1.xml</SCPDURL></service></serviceList>"
                "<implementationList><implementationFile>I_Gw.xml</implementationFile></implementationList>"
                "</device></root>" % (GW, BARE),
    "S_Gw1.xml": scpd([("Set", [("newLevel", "in", "Level")]),
                       ("Get", [("CurrentLevel", "out", "Level"), ("CurrentNote", "out", "Note")]),
                       ("Odd", [("Thing", "in", "Missing")]),
                       ("Unimpl", [])],
                      [("Level", "ui1"), ("Note", "string")]),
    "S_Bare1.xml": scpd([("Poke", [("How", "in", "Way")])], [("Way", "string")]),
    "I_Gw.xml": """<?xml version="1.0"?>
<implementation>
  <functions>
    GW = "%s"
    function gw_startup(lul_device)
      return true
    end
  </functions>
  <startup>gw_startup</startup>
  <actionList>
    <action><serviceId>%s</serviceId><name>Set</name>
      <run>hubl.variable_set(GW, "Level", hxl_settings.newLevel, hxl_device)</run></action>
    <action><serviceId>%s</serviceId><name>Get</name><run>return true</run></action>
    <action><serviceId>%s</serviceId><name>Odd</name><run>return true</run></action>
  </actionList>
</implementation>
""" % (GW, GW, GW, GW),
}


def make_root(prefix, doc_extra=None):
    doc = {"sections": [], "rooms": [], "scenes": SCENES, "devices": DEVICES, "TemperatureFormat": "C"}
    doc.update(doc_extra or {})
    return hxengine.new_root(prefix, doc, FILES, log_levels="1,2,3,8")  # 8: the action router's argument lines


def query(**parameters):
    return urllib.parse.urlencode(parameters)


def gateway(action, output_format="text", **arguments):
    return get(query(id="action", serviceId=GATEWAY, action=action, output_format=output_format, **arguments))


def outputs(action, **arguments):
    """The output arguments of a gateway action that succeeded."""
    answer = gateway(action, "json", **arguments)
    assert answer is not None and not answer.startswith("ERROR"), answer
    (response,) = json.loads(answer).values()
    return response


def fetch(q):
    """Content type and body of an answer."""
    with urllib.request.urlopen(hxengine.BASE + q, timeout=20) as r:
        return r.headers.get("Content-Type"), r.read().decode()


@pytest.fixture(scope="module")
def engine():
    root = make_root("hx_gateway_")
    with hxengine.served(root, timeout=60) as e:
        # Device Lua starts 5 s after the start-up: until then device actions are refused.
        answer = lambda: get(query(id="action", DeviceNum=1, serviceId=GW, action="Set", newLevel=3,  # noqa: E731
                                   output_format="text"))
        wait_for("OK to the first device action", lambda: answer() == "OK", 40, 0.2, lambda: hxengine.log_tail(root))
        yield e


# ---- The dispatcher ----

def test_unknown_gateway_action_succeeds_without_effect(engine):
    # Something else may raise the version meanwhile: a few bounded tries.
    for _ in range(5):
        before = json.loads(get("id=user_data"))["DataVersion"]
        assert gateway("NoSuchAction", Variable="devices", Value="x") == "OK"
        after = json.loads(get("id=user_data"))["DataVersion"]
        if after == before:
            break
    assert after == before


def test_a_device_service_sent_to_no_device(engine):
    answer = get(query(id="action", serviceId="urn:upnp-org:serviceId:SwitchPower1", action="SetTarget",
                       newTargetValue=1))
    assert answer == "ERROR: Invalid service/action/device"


# Rows whose handlers other components carry out, with arguments for which every version of them
# answers alike: the row is reached and the action completes.
@pytest.mark.parametrize("action, arguments", [
    ("SetHouseMode", {"Mode": "1"}),
    ("LogIpRequest", {}),
])
def test_rows_of_other_components_complete(engine, action, arguments):
    assert gateway(action, **arguments) == "OK"


def test_gateway_answers_are_in_the_gateway_service_s_namespace(engine):
    # The root description (tovan.xml) lists the gateway's service: its description names the type.
    namespace = 'xmlns:u="urn:schemas-domovia-com:service:HomeAutomationGateway:1"'
    value = get(query(id="action", serviceId=GATEWAY, action="GetVariable", DeviceNum=1, Service=GW, Variable="Note"))
    assert "<u:GetVariableResponse " + namespace in (value or ""), value
    done = get(query(id="action", serviceId=GATEWAY, action="LogIpRequest"))
    assert "<u:LogIpRequestResponse " + namespace in (done or ""), done


# ---- User data ----

def test_get_user_data_by_version(engine):
    document = json.loads(outputs("GetUserData", DataVersion=0)["UserData"])
    assert [d["id"] for d in document["devices"]][:5] == [1, 2, 3, 4, 5]
    # Something else may raise the version between the two requests: a few bounded tries.
    for _ in range(5):
        version = json.loads(get("id=user_data"))["DataVersion"]
        answer = outputs("GetUserData", DataVersion=version)["UserData"]
        if answer == "NO_CHANGES":
            break
    assert answer == "NO_CHANGES"


def test_modify_user_data_with_reload_0(engine):
    # With a change or without one (no inUserData, an empty one, an empty object): the heal record
    # goes, the answer is the same, and nothing reloads.
    heal = engine.root + "/etc/vesk/heal.in.progress"
    for fields in ({"inUserData": '{"ui_theme":"dark"}'}, {}, {"inUserData": ""}, {"inUserData": " { } "}):
        open(heal, "w").close()
        assert outputs("ModifyUserData", Reload=0, **fields) == {"UserData": "{}", "Skipped": ""}, fields
        assert not os.path.exists(heal), fields
    time.sleep(2)
    assert engine.proc.poll() is None and get("id=alive") == "OK"
    assert json.loads(get("id=user_data"))["ui_theme"] == "dark"


# ---- Variables, attributes and tags ----

@pytest.mark.parametrize("arguments, answer, read, value", [
    # A device and a service: the change path, which creates the variable.
    ({"DeviceNum": 1, "Service": GW, "Variable": "Level", "Value": "7"}, "OK", (1, GW, "Level"), "7"),
    ({"DeviceNum": 1, "Service": GW, "Variable": "Fresh", "Value": "new"}, "OK", (1, GW, "Fresh"), "new"),
    # A device without service: an attribute of the device.
    ({"DeviceNum": 1, "Variable": "model", "Value": "X1"}, "OK", (1, None, "model"), "X1"),
    # No device: a top-level member; a number that names no device counts as none.
    ({"Variable": "GwTag", "Value": "tagged"}, "OK", (None, None, "GwTag"), "tagged"),
    ({"DeviceNum": 99, "Variable": "GwTag2", "Value": "t2"}, "OK", (None, None, "GwTag2"), "t2"),
    # The lists the model is built from are not tags.
    ({"Variable": "devices", "Value": "x"}, "ERROR: Invalid variable", None, None),
    ({"Variable": "scenes", "Value": "x"}, "ERROR: Invalid variable", None, None),
    ({"DeviceNum": 1, "Variable": "states", "Value": "x"}, "ERROR: Invalid variable", None, None),
    ({"DeviceNum": 1, "Service": GW, "Variable": "Level"}, "ERROR: Invalid Device", None, None),
    ({"DeviceNum": 1, "Service": GW, "Value": "1"}, "ERROR: Invalid Device", None, None),
])
def test_set_variable(engine, arguments, answer, read, value):
    assert gateway("SetVariable", **arguments) == answer
    if read:
        device, service, name = read
        q = {"id": "variableget", "Variable": name}
        if device:
            q["DeviceNum"] = device
        if service:
            q["serviceId"] = service
        assert get(query(**q)) == value


def test_refused_lists_stay(engine):
    gateway("SetVariable", Variable="devices", Value="x")
    document = json.loads(get("id=user_data"))
    assert isinstance(document["devices"], list) and isinstance(document["scenes"], list)
    assert get("id=sdata") is not None


@pytest.mark.parametrize("arguments, answer", [
    ({"DeviceNum": 1, "Service": GW, "Variable": "Note"}, {"Value": NOTE}),
    ({"UDN": "nobody", "DeviceNum": 1, "Service": GW, "Variable": "Note"}, {"Value": NOTE}),
    ({"DeviceNum": 1, "Service": GW, "Variable": "Nothing"}, "ERROR: Invalid variable"),
    ({"DeviceNum": 1, "Variable": "Note"}, "ERROR: Invalid Device"),
    ({"DeviceNum": 99, "Service": GW, "Variable": "Note"}, "ERROR: Invalid Device"),
])
def test_get_variable(engine, arguments, answer):
    if isinstance(answer, dict):
        assert outputs("GetVariable", **arguments) == answer
    else:
        assert gateway("GetVariable", **arguments) == answer


def test_get_variable_shows_a_secret_masked(engine):
    assert gateway("SetVariable", DeviceNum=1, Service=GW, Variable="AccessPassword", Value=SECRET) == "OK"
    assert outputs("GetVariable", DeviceNum=1, Service=GW, Variable="AccessPassword") == {"Value": "***"}


# ---- Status and action listings as output arguments ----

def test_get_status_and_get_actions(engine):
    status = json.loads(outputs("GetStatus")["Status"])
    assert 1 in [d["id"] for d in status["devices"]]
    actions = json.loads(outputs("GetActions", DeviceNum=1, Implemented=1)["Actions"])
    assert GW in [s["serviceId"] for s in actions["serviceList"]]
    assert "<root" in outputs("GetActions", DeviceNum=1, DataFormat="xml")["Actions"]


# ---- Deleting devices ----

@pytest.mark.parametrize("arguments", [{"DeviceNum": 0}, {}, {"DeviceNum": 99}, {"UDN": "uuid:nobody"}])
def test_delete_device_without_device(engine, arguments):
    assert gateway("DeleteDevice", **arguments) == "ERROR: Invalid device"


def test_delete_device(engine):
    assert gateway("DeleteDevice", DeviceNum=6, DataFormat="json") == "OK"
    assert 6 not in [d["id"] for d in json.loads(get("id=user_data"))["devices"]]
    assert gateway("DeleteDevice", DeviceNum=6) == "ERROR: Invalid device"


# ---- Scenes ----

@pytest.mark.parametrize("action, arguments, answer", [
    ("RunScene", {"SceneNum": 99}, "ERROR: Invalid Scene"),
    ("RunScene", {}, "ERROR: Invalid Scene"),
    ("SceneOff", {"SceneNum": 99}, "ERROR: Invalid Scene"),
    ("RunScene", {"SceneNum": 1}, "OK"),
    ("RunScene", {"SceneNum": 1, "RunAsync": 1}, "OK"),
    ("SceneOff", {"SceneNum": 1}, "OK"),
])
def test_scene_rows(engine, action, arguments, answer):
    assert gateway(action, **arguments) == answer


# ---- Lua ----

@pytest.mark.parametrize("arguments, answer, device, note", [
    ({"Code": 'hubl.variable_set("%s", "Note", "global", 1)' % GW}, "OK", 1, "global"),
    ({"DeviceNum": 0, "Code": 'hubl.variable_set("%s", "Note", "global0", 1)' % GW}, "OK", 1, "global0"),
    ({"DeviceNum": 1, "Code": 'hubl.variable_set(GW, "Note", "in device " .. type(gw_startup), 1)'}, "OK", 1,
     "in device function"),
    ({}, "ERROR: No code", None, None),
    ({"DeviceNum": 1}, "ERROR: No code", None, None),
    ({"Code": "this is not lua"}, "ERROR: Code failed", None, None),
    ({"DeviceNum": 1, "Code": 'error("boom")'}, "ERROR: Code failed", None, None),
    ({"Code": "return false"}, "ERROR: Code failed", None, None),
    ({"DeviceNum": 99, "Code": "x = 1"}, "ERROR: Bad device", None, None),
    # A device without Lua of its own.
    ({"DeviceNum": 5, "Code": "x = 1"}, "ERROR: Bad device", None, None),
])
def test_run_lua(engine, arguments, answer, device, note):
    assert gateway("RunLua", **arguments) == answer
    if device:
        assert hxengine.variable_get(device, GW, "Note") == note


def test_run_lua_logs_the_code_by_length(engine):
    code = 'local password = "%s" x = 1' % SECRET
    assert gateway("RunLua", Code=code) == "OK"
    assert gateway("RunLua", Code=code + " return false") == "ERROR: Code failed"
    lines = [line for line in read_log(engine.root).splitlines() if "RunLua" in line or "argument Code" in line]
    assert any("JobHandler_Hubrix::RunLua failed: %d bytes of code" % (len(code) + 13) in line for line in lines)
    assert any("argument Code=(%d bytes)" % len(code) in line for line in lines), lines
    assert not [line for line in lines if SECRET in line]


# ---- Geofences ----

def test_set_geofence_for_an_unknown_user(engine):
    assert gateway("SetGeoFence", userId=42, GeofenceId=3, event="Enter", deviceId=7) == "OK"
    expected = "JobHandler_Hubrix::SetGeofence unknown user: 42 id: 3 device: 7"
    wait_for("log line: " + expected, lambda: expected in read_log(engine.root), 10, 0.2)


# ---- The temperature unit ----

TEMPERATURES = [(SENSOR, "CurrentTemperature"), (SETPOINT, "AllSetpoints"), (HEAT, "CurrentSetpoint"),
                (COOL, "CurrentSetpoint")]


def temperatures():
    return [hxengine.variable_get(2, service, name) for service, name in TEMPERATURES]


def test_set_temperature_format(engine):
    assert gateway("SetTemperatureFormat", Format="F") == "OK"
    assert temperatures() == ["68.00", "68.00,75.20,71.60", "69.80", "77.00"]
    assert json.loads(get("id=user_data"))["TemperatureFormat"] == "F"
    assert get("id=variableget&Variable=TemperatureFormat") == "F"
    for format_ in ("F", "Fahrenheit", "K", None):
        arguments = {"Format": format_} if format_ else {}
        assert gateway("SetTemperatureFormat", **arguments) == "ERROR: Failed to change"
    assert temperatures() == ["68.00", "68.00,75.20,71.60", "69.80", "77.00"]
    assert gateway("SetTemperatureFormat", Format="C") == "OK"
    assert temperatures() == ["20.00", "20.00,24.00,22.00", "21.00", "25.00"]
    assert get("id=variableget&Variable=TemperatureFormat") == "C"


# ---- actions ----

def listing(**parameters):
    answer = get(query(id="actions", **parameters))
    return {s["serviceId"]: s["actionList"] for s in json.loads(answer)["serviceList"]}


def test_actions_of_a_device(engine):
    services = listing(DeviceNum=1)
    assert services[GW] == [
        {"name": "Set", "arguments": [{"dataType": "ui1", "name": "newLevel"}]},
        {"name": "Get", "arguments": []},  # only outputs
        {"name": "Odd", "arguments": [{"name": "Thing"}]},  # its related variable is missing
        {"name": "Unimpl", "arguments": []},
    ]
    assert services[BARE] == [{"name": "Poke", "arguments": [{"dataType": "string", "name": "How"}]}]


def test_actions_implemented_only(engine):
    services = listing(DeviceNum=1, Implemented=1)
    assert [a["name"] for a in services[GW]] == ["Set", "Get", "Odd"]
    assert services[BARE] == []
    assert len(listing(DeviceNum=1, Implemented=0)[GW]) == 4


def test_actions_by_udn_when_the_number_names_none(engine):
    udn = get("id=finddevice&devnum=1").split(",")[1]
    assert udn.startswith("uuid:")
    assert listing(DeviceNum=99, UDN=udn) == listing(DeviceNum=1)


@pytest.mark.parametrize("parameters", [{"DeviceNum": 99}, {}, {"DeviceNum": 5}, {"UDN": "uuid:nobody"}])
def test_actions_without_device(engine, parameters):
    assert get(query(id="actions", **parameters)) == "BAD_DEVICE"


def test_actions_as_xml(engine):
    content_type, body = fetch(query(id="actions", DeviceNum=1, output_format="xml"))
    assert content_type == "text/xml"
    assert body.startswith("<?xml") and "<root>" in body and "<serviceList>" in body


# ---- invoke ----

HEAD = ('<!DOCTYPE html PUBLIC "-//W3C//DTD XHTML 1.0 Transitional//EN" '
        '"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd">\n'
        '<html xmlns="http://www.w3.org/1999/xhtml">\n<head>\n<title>Remote Control</title>\n</head>\n'
        "<body>\n<br>\n")
TAIL = "</body>\n</html>\n"


def invoke(**parameters):
    content_type, body = fetch(query(id="invoke", **parameters))
    assert content_type == "text/html"
    assert body.startswith(HEAD) and body.endswith(TAIL), body
    return body[len(HEAD):-len(TAIL)]


def test_invoke_device_without_services_shows_only_the_engine_s_own_variables(engine):
    # A device without a description still carries the configured state the engine keeps for
    # every device; it has no actions.
    body = invoke(DeviceNum=5)
    assert "action=" not in body
    assert body == ('<br><i>urn:domovia-com:serviceId:HaDevice1</i><br>&nbsp;&nbsp;&nbsp;-<a href="data_request?'
                    'id=hx_variableset&DeviceNum=5&serviceId=urn:domovia-com:serviceId:HaDevice1&Variable=Configured'
                    '&Value=0">Configured</a><br>\n')


def test_invoke_list_page(engine):
    lines = invoke().splitlines()
    # The devices come in the list's order (by name); each top-level one is followed by every
    # device under it, a grandchild under its top-most ancestor, not under its parent.
    lamp = lines.index('<a href="data_request?id=hx_invoke&DeviceNum=1"> #1 Lamp &lt;b&gt;&quot;&amp;</a><br>')
    assert lines[lamp + 1:lamp + 3] == [
        ' &nbsp;&nbsp; <a href="data_request?id=hx_invoke&DeviceNum=3"> #3 Child</a><br>',
        ' &nbsp;&nbsp; <a href="data_request?id=hx_invoke&DeviceNum=4"> #4 Grandchild</a><br>',
    ]
    assert '<a href="data_request?id=hx_invoke&DeviceNum=2"> #2 Thermo</a><br>' in lines
    assert sum("DeviceNum=4" in line for line in lines) == 1
    assert ('<br>Scenes:<br><a href="data_request?id=action&DeviceNum=1&serviceId=%s&action=RunScene&SceneNum=1">'
            " #1 Evening &amp; night</a><br>" % GATEWAY) in lines


def test_invoke_device_page(engine):
    gateway("SetVariable", DeviceNum=1, Service=GW, Variable="Note", Value=NOTE)
    page = invoke(DeviceNum=1)
    link = "data_request?id=action&DeviceNum=1&serviceId=%s&action=" % GW
    assert "<br><i>%s</i><br>" % GW in page
    assert '<a href="%sSet&newLevel=">*Set (newLevel)</a><br>\n' % link in page
    assert '<a href="%sGet">*Get</a><br>\n' % link in page
    assert '<a href="%sUnimpl">Unimpl</a><br>\n' % link in page
    assert ('&nbsp;&nbsp;&nbsp;-<a href="data_request?id=hx_variableset&DeviceNum=1&serviceId=%s&Variable=Note'
            '&Value=a%%3Cb%%26c%%22d">Note</a><br>\n' % GW) in page
    assert NOTE not in page and "<b>" not in page
    # The same page by UDN.
    udn = get("id=finddevice&devnum=1").split(",")[1]
    assert invoke(UDN=udn) == page

