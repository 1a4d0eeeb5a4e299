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


def gateway_json(action, **fields):
    """The output arguments of a gateway action answered in JSON."""
    answer = raw("id=action&output_format=json&serviceId=%s&action=%s" % (GATEWAY, action), form(**fields))
    (outputs,) = json.loads(answer).values()
    return outputs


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


# ---- The document's shape: no request changes the type of a member the engine reads ----

def merge(document):
    """ModifyUserData with a request given as bytes (sent as they are) or as a JSON value."""
    text = document if isinstance(document, bytes) else json.dumps(document).encode()
    return gateway("ModifyUserData", Reload=0, inUserData=text)


# Every type change of every list of the house and of the typed settings, through the merge.
SHAPE_MERGES = [{key: value} for key in ("rooms", "sections", "scenes", "devices", "users_settings")
                for value in ("x", 5, None, {"json_action": "del"}, {"json_action": "add", "k": 1})]
SHAPE_MERGES += [{key: []} for key in ("rooms", "sections", "scenes", "devices")]
SHAPE_MERGES += [
    {"rooms": {"rooms_1": {"name": 5}}},
    {"rooms": {"rooms_1": {"section": "one"}}},
    {"rooms": {"rooms_1": "Den"}},
    {"rooms": {"rooms_9": {"name": "No id"}}},
    {"rooms": {"rooms_1": {"id": {"json_action": "del"}}}},
    {"rooms": {"rooms_99": {"json_action": "del"}}},
    {"sections": {"sections_1": {"name": ["My Home"]}}},
    {"scenes": {"scenes_1": {"name": "No id"}}},
    {"scenes": {"scenes_1": {"id": 1, "groups": {}}}},
    {"devices": {"devices_1": {"states": "x"}}},
    {"devices": {"devices_1": {"room": {"id": 2}}}},
    {"devices": {"devices_1": {"name": None}}},
    {"devices": {"devices_20": {"name": "No id", "json_action": "add"}}},
    {"Mode": "abc"}, {"Mode": {"json_action": "add"}}, {"latitude": "north"}, {"TemperatureFormat": ["F"]},
    # A valid change next to a breaking one: nothing of the request is stored.
    {"rooms": {"rooms_1": {"name": "Half"}}, "devices": "x"},
]
# Texts the document cannot keep as they were sent.
HOSTILE_MERGES = [
    b'{"rooms":{"rooms_1":{"name":"Den"}}',                 # malformed
    b'{"rooms":{"rooms_1":{"name":"Den"}}} trailing',
    b'{"rooms":{"rooms_1":{"name":"A\\ud800B"}}}',         # a lone surrogate
    b'{"rooms":{"rooms_1":{"name":"\\udc00"}}}',
    b'{"rooms":{"rooms_1":{"name":"A\\u0000B"}}}',          # a NUL inside the JSON text
    b'{"rooms":{"rooms_1":{"name":"A\x00B"}}}',            # a NUL in the request itself (%00)
    b'["rooms"]',
]
NUL_NAME = b"Cut\x00short"
# Every other storing request with a value it must refuse: (what, send()).
HOSTILE_REQUESTS = [
    ("variableset Mode", lambda: data_request("variableset", Variable="Mode", Value="abc")),
    ("variableset latitude", lambda: data_request("variableset", Variable="latitude", Value="north")),
    ("variableset rooms", lambda: data_request("variableset", Variable="rooms", Value="x")),
    ("variableset NUL", lambda: data_request("variableset", Variable="nul_tag", Value=NUL_NAME)),
    ("variableset device id", lambda: data_request("variableset", DeviceNum=1, Variable="id", Value="abc")),
    ("variableset device room", lambda: data_request("variableset", DeviceNum=1, Variable="room", Value="Den")),
    ("SetVariable device id", lambda: gateway("SetVariable", DeviceNum=2, Variable="id", Value="")),
    ("SetVariable Mode", lambda: gateway("SetVariable", Variable="Mode", Value="abc")),
    ("SetVariable sections", lambda: gateway("SetVariable", Variable="sections", Value="x")),
    ("SetHouseMode 0", lambda: gateway("SetHouseMode", Mode=0)),
    ("SetHouseMode 256", lambda: gateway("SetHouseMode", Mode=256)),
    ("SetHouseMode x", lambda: gateway("SetHouseMode", Mode="x")),
    ("room create NUL", lambda: data_request("room", action="create", name=NUL_NAME)),
    ("room rename NUL", lambda: data_request("room", action="rename", room=1, name=NUL_NAME)),
    ("device rename NUL", lambda: data_request("device", device=1, action="rename", name=NUL_NAME)),
    ("scene create NUL", lambda: data_request("scene", action="create", json=scene_json(NUL_NAME))),
    ("scene create surrogate", lambda: data_request("scene", action="create", json=b'{"name":"\\udc00","groups":[]}')),
    ("scene create malformed", lambda: data_request("scene", action="create", json=b'{"name":"x",')),
]
# hubl setters from RunLua: each refusal gives the script nil and the reason.
LUA_SHAPE = r'''
local r = {}
local function try(...) local ok, why = ... r[#r + 1] = tostring(ok) .. "|" .. tostring(why) end
try(hubl.attr_set("Mode", "abc", 0, true))
try(hubl.attr_set("rooms", "x", 0, true))
try(hubl.attr_set("lua_nul", "a\0b", 0, true))
try(hubl.attr_set("lua_nul", "a\0b", 1))
try(hubl.variable_set("urn:upnp-org:serviceId:SwitchPower1", "LuaNul", "a\0b", 1))
try(hubl.attr_set("lua_ok", "fine", 0, true))
hubl.attr_set("lua_shape", table.concat(r, ";"), 0, true)
'''
LUA_SHAPE_RESULTS = ["nil|error: Mode must be an integer from 1 to 255", "nil|error: not a tag",
                     "nil|error: a text holds a NUL byte", "nil|error: a text holds a NUL byte",
                     "nil|error: a text holds a NUL byte", "nil|nil"]


def house(doc):
    """What must never be lost: the lists of the house with what they hold, and the typed settings."""
    for key in ("rooms", "sections", "scenes", "devices"):
        assert isinstance(doc[key], list), (key, doc[key])
    return {
        "rooms": sorted((r["id"], r["name"], r.get("section")) for r in doc["rooms"] if r),
        "sections": sorted((s["id"], s["name"]) for s in doc["sections"] if s),
        "scenes": sorted((s["id"], s["name"]) for s in doc["scenes"] if s),
        "devices": sorted((d["id"], d["name"], d.get("room")) for d in doc["devices"] if d),
        "Mode is a number": str(doc.get("Mode", 0)).isdigit(),
    }


def test_no_request_changes_the_shape_of_the_user_data(engine):
    engine.start(60)
    # Made before the hostile requests; must survive them and the restart. A new room reloads the
    # engine a second later, which cuts off whatever request it is serving then: it is made last
    # and the engine started again once it went, as the start script does.
    assert data_request("scene", action="create", json=b'{"name":"Made before","groups":[]}') == "OK"
    assert data_request("room", action="create", name="Made before") == "OK"
    hxengine.wait_exit(engine, engine.root, timeout=120)
    assert "Room Change" in hxengine.reload_reasons(engine.root)
    engine.start(60)
    before = house(parses("id=user_data"))

    failures = []
    for request in SHAPE_MERGES + HOSTILE_MERGES:
        answer = merge(request)
        if not answer.startswith("ERROR: "):
            failures.append((request, answer[:200]))
    for what, send in HOSTILE_REQUESTS:
        answer = send()
        if not answer.startswith("ERROR: "):
            failures.append((what, answer[:200]))
    assert not failures, failures
    assert gateway("RunLua", DeviceNum=1, Code=LUA_SHAPE) == "OK"
    assert hxengine.get("id=variableget&Variable=lua_shape").split(";") == LUA_SHAPE_RESULTS
    assert engine.proc.poll() is None, "a refused request restarted the engine"

    doc = parses("id=user_data")
    assert house(doc) == before
    assert "nul_tag" not in doc and "lua_nul" not in json.dumps(doc) and "Cut" not in json.dumps(doc)
    assert "\ufffd" not in json.dumps(doc, ensure_ascii=False)
    log = hxengine.read_log(engine.root)
    assert "UserData::MergeUpdates refused: error: rooms must be an array" in log
    assert "UserData::MergeUpdates refused: error: devices.devices_1.states must be an array" in log
    assert "the value of name holds a NUL byte" in log
    assert "hubl_attr_set refused: error: Mode must be an integer" in log

    engine.stop()
    assert house(read_user_data(engine.root)) == before
    engine.start(60)
    assert house(parses("id=user_data")) == before
    assert {r["name"] for r in parses("id=sdata")["rooms"]} == {r[1] for r in before["rooms"]}


def test_everyday_merges_still_work(engine):
    # What a user interface sends: a member of its own, a device's new name, room and state value.
    engine.start(60)
    assert merge({"ui_cards": {"json_action": "add", "order": [3, 1]}, "ui_theme": "dark"}) == "OK"
    assert merge({"devices": {"devices_1": {"name": "Reading Lamp", "room": 2,
                                            "states": {"states_1": {"value": "1"}}}}}) == "OK"
    assert merge({"rooms": {"rooms_9": {"id": 9, "name": "Attic", "section": 1, "json_action": "add"}}}) == "OK"

    def check(doc):
        assert doc["ui_cards"] == {"order": [3, 1]} and doc["ui_theme"] == "dark"
        lamp = [d for d in doc["devices"] if d and d["id"] == 1][0]
        assert (lamp["name"], lamp["room"]) == ("Reading Lamp", 2)
        assert [s["value"] for s in lamp["states"] if s["id"] == 1] == ["1"]
        assert "Attic" in [r["name"] for r in doc["rooms"] if r]

    check(parses("id=user_data"))
    engine.stop()
    engine.start(60)
    check(parses("id=user_data"))
    assert [d["room"] for d in parses("id=sdata")["devices"] if d["id"] == 1] == [2]


# ---- Names and ids stay, deletions leave no holes ----

def nulls(value, path="$"):
    """The paths of the nulls inside every list of a document (clients read every element)."""
    found = []
    if isinstance(value, dict):
        for key, member in value.items():
            found += nulls(member, "%s.%s" % (path, key))
    elif isinstance(value, list):
        for i, element in enumerate(value):
            found += ["%s[%d]" % (path, i)] if element is None else nulls(element, "%s[%d]" % (path, i))
    return found


def element(doc, key, number):
    return [e for e in doc[key] if e and e["id"] == number]


# Each row: (what, send(), the answer's start, check(user_data) afterwards or None). Rows that
# delete an element by merge come last: their elements are gone for the rows after them.
HOLES = [
    # A deleted name or a changed id would leave the house with a nameless room, or its devices,
    # scenes and plug-ins pointing at nothing.
    ("room name deleted", lambda: merge({"rooms": {"rooms_1": {"name": {"json_action": "del"}}}}),
     "ERROR: error: rooms.rooms_1.name cannot be deleted", None),
    ("device name deleted", lambda: merge({"devices": {"devices_2": {"name": {"json_action": "del"}}}}),
     "ERROR: error: devices.devices_2.name cannot be deleted", None),
    ("section name deleted", lambda: merge({"sections": {"sections_1": {"name": {"json_action": "del"}}}}),
     "ERROR: error: sections.sections_1.name cannot be deleted", None),
    ("device room deleted", lambda: merge({"devices": {"devices_1": {"room": {"json_action": "del"}}}}),
     "ERROR: error: devices.devices_1.room cannot be deleted", None),
    ("room id changed", lambda: merge({"rooms": {"rooms_1": {"id": 7}}}),
     "ERROR: error: rooms.rooms_1.id cannot be changed", None),
    ("device id changed", lambda: merge({"devices": {"devices_1": {"id": 40}}}),
     "ERROR: error: devices.devices_1.id cannot be changed", None),
    ("scene id changed", lambda: merge({"scenes": {"scenes_1": {"id": 9, "name": "Row scene", "groups": []}}}),
     "ERROR: error: scenes.scenes_1.id cannot be changed", None),
    ("device id changed by variableset", lambda: data_request("variableset", DeviceNum=1, Variable="id", Value="40"),
     "ERROR: error: devices.id cannot be changed", None),
    ("a null inside a device's states", lambda: merge({"devices": {"devices_1": {"states": [None]}}}),
     "ERROR: error: devices.devices_1.states", None),
    # A ModifyUserData without a change merges nothing and succeeds (it drops an interrupted heal
    # and reloads when asked); a scene made by request keeps the types a merge keeps.
    ("inUserData empty", lambda: gateway("ModifyUserData", Reload=0, inUserData=""), "OK", None),
    ("inUserData absent", lambda: gateway("ModifyUserData", Reload=0), "OK", None),
    ("scene created with timers a text",
     lambda: data_request("scene", action="create", json=b'{"name":"T","timers":"x","groups":[]}'),
     "ERROR: error: scene.timers must be an array", lambda doc: "T" not in [s["name"] for s in doc["scenes"]]),
    ("scene created in a room by name",
     lambda: data_request("scene", action="create", json=b'{"name":"R","room":"Den","groups":[]}'),
     "ERROR: error: scene.room must be an integer", lambda doc: "R" not in [s["name"] for s in doc["scenes"]]),
    ("scene created with groups an object",
     lambda: data_request("scene", action="create", json=b'{"name":"G","groups":{}}'),
     "ERROR: error: scene.groups must be an array", None),
    ("scene created with triggers a number",
     lambda: data_request("scene", action="create", json=b'{"name":"N","triggers":5,"groups":[]}'),
     "ERROR: error: scene.triggers must be an array", lambda doc: "N" not in [s["name"] for s in doc["scenes"]]),
    # In a member the engine does not know, a part that cannot be stored counts as much.
    ("a list of the client's own", lambda: merge({"myarr": [{"id": 1, "v": 1}]}), "OK",
     lambda doc: doc["myarr"] == [{"id": 1, "v": 1}]),
    ("its element given a number", lambda: merge({"myarr": {"myarr_1": 5}}),
     "ERROR: error: myarr.myarr_1 must be an object", lambda doc: doc["myarr"] == [{"id": 1, "v": 1}]),
    ("its missing element deleted", lambda: merge({"myarr": {"myarr_9": {"json_action": "del"}}}),
     "ERROR: error: myarr.myarr_9 is not there to delete", lambda doc: doc["myarr"] == [{"id": 1, "v": 1}]),
    # Deleting what exists takes it out of its list.
    ("its element deleted", lambda: merge({"myarr": {"myarr_1": {"json_action": "del"}}}), "OK",
     lambda doc: doc["myarr"] == []),
    ("room deleted", lambda: merge({"rooms": {"rooms_3": {"json_action": "del"}}}), "OK",
     lambda doc: not element(doc, "rooms", 3)),
    ("scene deleted", lambda: merge({"scenes": {"scenes_1": {"json_action": "del"}}}), "OK",
     lambda doc: not element(doc, "scenes", 1)),
    ("device deleted", lambda: merge({"devices": {"devices_4": {"json_action": "del"}}}), "OK",
     lambda doc: not element(doc, "devices", 4)),
]


def test_no_merge_deletes_a_name_changes_an_id_or_leaves_a_null(engine):
    engine.start(60)
    failures = []
    for what, send, expected, check in HOLES:
        answer = send()
        doc = parses("id=user_data")
        if not answer.startswith(expected) or nulls(doc) or (check and not check(doc)):
            failures.append((what, answer[:200], nulls(doc)[:5]))
    assert not failures, failures
    assert engine.proc.poll() is None, "a merge restarted the engine"

    def kept(doc):
        assert not nulls(doc), nulls(doc)
        assert [r["name"] for r in doc["rooms"]] == ["Living Room", "Kitchen"]
        assert [s["name"] for s in doc["sections"]] == ["My Home"]
        assert all(d.get("name") for d in doc["devices"]), doc["devices"]
        assert [(d["id"], d["room"]) for d in doc["devices"] if d["id"] in (1, 2)] == [(1, 1), (2, 1)]
        assert not element(doc, "devices", 4) and not element(doc, "scenes", 1)
        assert [d["name"] for d in doc["devices"] if d["id"] == 2] == ["Ceiling Light"]

    kept(parses("id=user_data"))
    engine.stop()
    kept(read_user_data(engine.root))
    engine.start(60)
    kept(parses("id=user_data"))
    short = parses("id=sdata")
    assert not nulls(short), nulls(short)
    assert [d["name"] for d in short["devices"] if d["id"] == 2] == ["Ceiling Light"]


def test_a_stale_deletion_is_skipped_and_the_rest_stored(engine):
    # A user interface retries a request whose answer it lost (a room change restarts the engine a
    # second later): its deletion went through the first time, its rename did not.
    engine.start(60)
    request = {"rooms": {"rooms_3": {"json_action": "del"}, "rooms_1": {"name": "Lounge"}},
               "scenes": {"scenes_9": {"json_action": "del"}}}
    assert merge({"rooms": {"rooms_3": {"json_action": "del"}}}) == "OK"
    answer = gateway_json("ModifyUserData", Reload=0, inUserData=json.dumps(request))
    assert answer == {"UserData": "{}", "Skipped": "rooms.rooms_3 is not there to delete; "
                                                   "scenes.scenes_9 is not there to delete"}
    assert merge({"rooms": {"rooms_1": {"name": "Den"}}}) == "OK"
    assert gateway_json("ModifyUserData", Reload=0, inUserData=json.dumps(request)) == answer

    def check(doc):
        assert [(r["id"], r["name"]) for r in doc["rooms"]] == [(1, "Lounge"), (2, "Kitchen")]
        assert not nulls(doc)

    check(parses("id=user_data"))
    assert "UserData::MergeUpdates cannot delete rooms_3" in hxengine.read_log(engine.root)
    engine.stop()
    check(read_user_data(engine.root))
    # Nothing stored: the error form, and nothing written.
    engine.start(60)
    assert merge({"scenes": {"scenes_9": {"json_action": "del"}}}) == \
        "ERROR: error: scenes.scenes_9 is not there to delete"
    check(parses("id=user_data"))


# ---- One house mode, whichever way it comes in ----

HOUSE_MODE_WAYS = {
    "SetHouseMode": lambda mode: gateway("SetHouseMode", Mode=mode),
    "merge": lambda mode: merge({"Mode": mode}),
    "variableset": lambda mode: data_request("variableset", Variable="Mode", Value=mode),
}


def test_a_house_mode_is_accepted_or_refused_alike_by_every_way_in(engine):
    engine.start(60)
    results = {}
    for way, send in HOUSE_MODE_WAYS.items():
        for mode in (5, 255, 0, 256):
            before = parses("id=user_data").get("Mode")
            answer = send(mode)
            after = parses("id=user_data").get("Mode")
            results[(way, mode)] = (answer, str(after) if answer == "OK" else after == before)
    expected = {}
    for way in HOUSE_MODE_WAYS:
        expected.update({(way, 5): ("OK", "5"), (way, 255): ("OK", "255"),
                         (way, 0): ("ERROR: error: Mode must be an integer from 1 to 255", True),
                         (way, 256): ("ERROR: error: Mode must be an integer from 1 to 255", True)})
    assert results == expected
    # Mode 5 has no settings: it is kept, and reported, across a restart.
    assert gateway("SetHouseMode", Mode=5) == "OK"
    engine.stop()
    engine.start(60)
    assert str(parses("id=user_data")["Mode"]) == "5"
    assert parses("id=sdata")["mode"] == 5
