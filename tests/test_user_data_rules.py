"""Every request that stores a text keeps the user data's rules, end to end.

The rules (one function in the user data, used by every way in): a text is valid UTF-8, fits
next to the document under the loader's limit, and a name of a room, section, scene or device is
at most 255 bytes. A refused change changes nothing and answers the request's usual error form
carrying the refusal's text.

The table below lists every request id of the dispatcher and every gateway action, read from
their sources, so that a new one cannot be missed: each is either a row (how it stores a text) or
says why it stores none. For each row a value that is not UTF-8 and one over its limit are refused;
`user_data` and `sdata` still parse with python's json, and a change made afterwards survives a
restart. ctest runs this in a private network namespace (scripts/netns.sh).
"""
import base64
import json
import os
import re
import sys
import urllib.parse
import urllib.request

import pytest

import hxengine
from hxengine import REPO, USER_DATA, read_user_data, write_user_data

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from plugin_server import PluginServer  # noqa: E402

pytestmark = hxengine.not_built

GATEWAY = "urn:domovia-com:serviceId:HomeAutomationGateway1"
SWITCH = "urn:upnp-org:serviceId:SwitchPower1"
BAD = b"\xff\xfe\xc3"
LONG_NAME = b"n" * 256
BIG = b"a" * 6100000
UTF8 = "error: invalid UTF-8"
NAME = "error: name too long (at most 255 bytes)"
TOO_BIG = "error: user data too big"

DISPATCHER = os.path.join(REPO, "Hubrix", "Web", "JobHandler_Hubrix_Requests.cpp")
GATEWAY_SOURCE = os.path.join(REPO, "Hubrix", "Web", "JobHandler_Hubrix_Gateway.cpp")


def request_ids():
    """The ids the dispatcher answers, and the prefixes it hands on ("cam_", "hr_", "hx_")."""
    text = open(DISPATCHER).read()
    return set(re.findall(r'id == "([^"]+)"', text)) | set(re.findall(r'compare\(0, \d+, "([^"]+)"\)', text))


def gateway_actions():
    return set(re.findall(r'ActionEquals\("([^"]+)"\)', open(GATEWAY_SOURCE).read()))


def raw(query, body=None, timeout=120):
    """The answer's bytes; a body (bytes) goes as a form POST."""
    request = urllib.request.Request(hxengine.BASE + query, data=body)
    if body is not None:
        request.add_header("Content-Type", "application/x-www-form-urlencoded")
    with urllib.request.urlopen(request, timeout=timeout) as r:
        return r.read()


def form(**fields):
    return "&".join("%s=%s" % (k, urllib.parse.quote_from_bytes(v if isinstance(v, bytes) else str(v).encode()))
                    for k, v in fields.items()).encode()


def data_request(rid, **fields):
    return raw("id=" + rid, form(**fields)).decode("utf-8", "replace")


def gateway(action, **fields):
    return raw("id=action&output_format=text&serviceId=%s&action=%s" % (GATEWAY, action),
               form(**fields)).decode("utf-8", "replace")


def scene_json(value):
    return b'{"name":"' + value + b'","groups":[]}'


def lua_row(value):
    # The implementation of device 1 writes the value; the setter says whether it took it.
    code = ('local v = "%s" if #v == 1 then v = string.rep("a", %d) end '
            'local ok = hubl.attr_set("lua_row", v, 1) '
            'hubl.attr_set("lua_row_result", ok and "stored" or "refused", 0, true)'
            % ("\\255\\254\\195" if value == BAD else "x", len(BIG)))
    assert gateway("RunLua", DeviceNum=1, Code=code) == "OK"
    result = hxengine.get("id=variableget&Variable=lua_row_result")
    return {BAD: UTF8, BIG: TOO_BIG}[value] if result == "refused" else result


BAD_RECORD = {"base64": base64.b64encode(b'{"Title":"\xff","Version":1,"Files":[]}').decode()}
BIG_RECORD = {"base64": base64.b64encode(b'{"Title":"' + BIG + b'","Version":1,"Files":[]}').decode()}

# id -> rows: (what, write(value), kind). The kind gives the over-limit value and what a refusal
# answers: "name" (256 bytes), "text" (6.1 MB), "server" (the server's record: the request's own
# "BAD_PLUGIN", the refusal in the log).
ROWS = {
    "device": [
        ("rename name", lambda v: data_request("device", device=1, action="rename", name=v), "name"),
        ("rename to a new room", lambda v: data_request("device", device=1, action="rename", room=v), "name"),
    ],
    "room": [
        ("create", lambda v: data_request("room", action="create", name=v), "name"),
        ("rename", lambda v: data_request("room", action="rename", room=1, name=v), "name"),
    ],
    "scene": [
        ("create", lambda v: data_request("scene", action="create", json=scene_json(v)), "name"),
        ("create big", lambda v: data_request("scene", action="create",
                                              json=b'{"name":"big","lua":"' + v + b'","groups":[]}'), "text"),
        ("rename", lambda v: data_request("scene", action="rename", scene=1, name=v), "name"),
        ("rename to a new room", lambda v: data_request("scene", action="rename", scene=1, name="x", room=v),
         "name"),
        ("saverecord", lambda v: (data_request("scene", action="record"),
                                  gateway("SetVariable", DeviceNum=1, Variable="rec", Value="1"),
                                  data_request("scene", action="saverecord", name=v))[-1], "name"),
    ],
    "ir": [
        ("create", lambda v: data_request("ir", action="create", name=v), "name"),
        ("create in a new room", lambda v: data_request("ir", action="create", name="IR", room=v), "name"),
    ],
    "variableset": [
        ("tag", lambda v: data_request("variableset", Variable="vs_tag", Value=v), "text"),
        ("device name", lambda v: data_request("variableset", DeviceNum=1, Variable="name", Value=v), "name"),
        ("variable", lambda v: data_request("variableset", DeviceNum=1, serviceId=SWITCH, Variable="VsVar", Value=v),
         "text"),
    ],
    "action": [
        ("gateway SetVariable", lambda v: data_request("action", serviceId=GATEWAY, action="SetVariable",
                                                       output_format="text", Variable="act_tag", Value=v), "text"),
    ],
    "update_plugin": [
        ("record from the server", lambda v: data_request("update_plugin", Plugin=801 if v == BAD else 802), "server"),
    ],
}
GATEWAY_ROWS = {
    "ModifyUserData": [
        ("tag", lambda v: gateway("ModifyUserData", Reload=0, inUserData=b'{"mu_tag":"' + v + b'"}'), "text"),
        ("room name", lambda v: gateway("ModifyUserData", Reload=0,
                                        inUserData=b'{"rooms":{"rooms_9":{"id":9,"name":"' + v +
                                                   b'","section":1,"json_action":"add"}}}'), "name"),
    ],
    "SetVariable": [
        ("tag", lambda v: gateway("SetVariable", Variable="gw_tag", Value=v), "text"),
        ("device name", lambda v: gateway("SetVariable", DeviceNum=1, Variable="name", Value=v), "name"),
        ("variable", lambda v: gateway("SetVariable", DeviceNum=1, Service=SWITCH, Variable="GwVar", Value=v), "text"),
    ],
    "SetGeoFence": [
        ("event", lambda v: gateway("SetGeoFence", userId=1, GeofenceId=1, event=v, deviceId=0), "text"),
    ],
    "CreateDevice": [
        ("name", lambda v: gateway("CreateDevice", deviceType="urn:x:device:Row:1", Description=v), "name"),
        ("altid", lambda v: gateway("CreateDevice", deviceType="urn:x:device:Row:1", internalID=v), "text"),
    ],
    "ProcessChildDevices": [
        ("list", lambda v: gateway("ProcessChildDevices", DeviceNumParent=1,
                                   DeviceList=b"ID=row\tDescription=" + v), "text"),
    ],
    "RunLua": [
        ("hubl.attr_set", lua_row, "text"),
    ],
}
# Why the others store no text of their own.
NO_TEXT = {
    "user_data": "read only", "user_data2": "read only", "static": "read only", "actions": "read only",
    "invoke": "read only", "sdata": "read only", "sud": "read only", "status": "read only", "status2": "read only",
    "jobstatus": "read only", "camera_port": "read only", "deviceip": "read only", "file": "read only",
    "lua": "read only", "variableget": "read only", "objectget": "read only", "finddevice": "read only",
    "childdevices": "read only", "iprequests": "read only", "live_energy_usage": "read only",
    "temperature": "read only", "alive": "read only", "readaldb": "reads a device's link database",
    "variableclear": "only removes a variable",
    "resync": "empties a tag", "reload": "restarts", "purge_upnpdevices": "empties a list",
    "wget": "fetches for the client", "find_upnp": "starts a search", "relay": "fetches for the client",
    "blacklistip": "fetches for the client", "hole_punching": "network only", "camlights": "camera only",
    "request_image": "camera only", "archive_video": "camera only", "video_stream": "camera only",
    "serve_stream": "camera only", "stream": "camera only", "cam_": "camera only",
    "ble_scan_result": "Bluetooth scan answer", "add_alert": "alerts are not user data",
    "del_alert": "alerts are not user data", "provision": "answers the identity",
    "master_registering": "stores the caller's own address only",
    "slave_data_changed": "schedules a fetch; the peer's devices go through device creation and the setters",
    "hx_": "the same ids without the prefix", "hr_": "plug-in handlers, whose writes go through hubl (row RunLua)",
}
GATEWAY_NO_TEXT = {
    "GetUserData": "read only", "GetVariable": "read only", "GetStatus": "read only", "GetActions": "read only",
    "SetHouseMode": "a number", "DeleteDevice": "removes", "DeletePlugin": "removes", "RunScene": "runs",
    "SceneOff": "runs", "Reload": "restarts", "SetTemperatureFormat": "F or C",
    "LogIpRequest": "well-formed addresses only",
    "CreatePlugin": "the server's record, as request update_plugin",
    "CreatePluginDevice": "devices of the server's record, made through device creation",
    "ImportUpnpDevice": "a discovered device, made through device creation",
}


def test_every_request_id_and_gateway_action_has_a_row_or_a_reason():
    ids = request_ids()
    assert not ids - set(ROWS) - set(NO_TEXT), "ids without a row: %s" % sorted(ids - set(ROWS) - set(NO_TEXT))
    assert not (set(ROWS) | set(NO_TEXT)) - ids, "rows for ids the dispatcher no longer has"
    actions = gateway_actions()
    missing = actions - set(GATEWAY_ROWS) - set(GATEWAY_NO_TEXT)
    assert not missing, "gateway actions without a row: %s" % sorted(missing)
    assert not (set(GATEWAY_ROWS) | set(GATEWAY_NO_TEXT)) - actions


def parses(query):
    """The answer parses with python's json (which refuses bytes that are not UTF-8)."""
    return json.loads(raw(query))


def fixture_document():
    doc = json.load(open(os.path.join(REPO, "demo", "user_data.json")))
    doc["scenes"] = [s for s in doc.get("scenes", []) if s and s.get("id") != 1] + [
        {"id": 1, "name": "Row scene", "groups": []}]
    doc["usergeofences"] = [{"iduser": 1, "geotags": [{"id": 1, "name": "Home", "ishome": 0}]}]
    return doc


@pytest.fixture
def engine():
    server = PluginServer({"/get_plugin_json2.php:801": BAD_RECORD, "/get_plugin_json2.php:802": BIG_RECORD})
    root = hxengine.new_root("hx_rules_", fixture_document())
    server.configure(root)
    running = hxengine.Engine(root)
    try:
        yield running
    finally:
        running.stop()
        server.close()
        hxengine.remove(root)


def test_no_request_stores_a_text_that_breaks_the_user_data(engine):
    engine.start(60)
    before = read_user_data(engine.root)
    rows = [(rid, what, write, kind) for rid, rs in ROWS.items() for what, write, kind in rs]
    rows += [(action, what, write, kind) for action, rs in GATEWAY_ROWS.items() for what, write, kind in rs]
    failures = []
    for rid, what, write, kind in rows:
        over = LONG_NAME if kind == "name" else BIG
        for value, refusal in ((BAD, UTF8), (over, NAME if kind == "name" else TOO_BIG)):
            answer = write(value)
            expected = "BAD_PLUGIN" if kind == "server" else refusal
            if not (answer or "").endswith(expected):
                failures.append((rid, what, refusal, (answer or "")[:200]))
    assert not failures, failures
    assert engine.proc.poll() is None, "a refused request restarted the engine"

    doc = parses("id=user_data")
    short = parses("id=sdata")
    assert [r["name"] for r in doc["rooms"] if r] == [r["name"] for r in before["rooms"] if r]
    assert {r["name"] for r in short["rooms"]} == {r["name"] for r in before["rooms"] if r}
    assert {d["name"] for d in doc["devices"]} == {d["name"] for d in before["devices"]}
    assert [s["name"] for s in doc["scenes"] if s] == [s["name"] for s in before["scenes"] if s]
    assert not [p for p in doc.get("InstalledPlugins2", []) if p and p.get("id") in (801, 802)]
    for name in ("vs_tag", "gw_tag", "act_tag", "mu_tag", "lua_row\"", "VsVar", "GwVar"):
        assert name not in json.dumps(doc), name
    log = hxengine.read_log(engine.root)
    assert "JobHandler_Hubrix::DownloadPlugin refused a text that is not UTF-8" in log

    # A change made afterwards is written, and survives a restart.
    assert data_request("scene", action="create", json='{"name":"Caf\u00e9 after","groups":[]}'.encode()) == "OK"
    assert data_request("variableset", Variable="after", Value="kept") == "OK"
    engine.stop()
    on_file = read_user_data(engine.root)
    assert on_file["after"] == "kept"
    engine.start(60)
    doc = parses("id=user_data")
    parses("id=sdata")
    assert doc["after"] == "kept"
    assert "Caf\u00e9 after" in [s["name"] for s in doc["scenes"] if s]
    assert "User data invalid" not in hxengine.get("id=status")
