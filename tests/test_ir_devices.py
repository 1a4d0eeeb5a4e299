"""Infrared devices end to end: the engine in its namespace, the local HTTPS server as codeset and
plug-in server, a Lua IR transmitter (category 10) that records what it is asked to send, and IR
devices (category 15) with codeset 1200.

Device 20 starts with the generic description: the start-up pass gives it the codeset's files from
the codeset server and reloads; the engine started again sends its codes.
"""
import base64
import os
import sys
import time
import urllib.error
import urllib.parse
import urllib.request

import pytest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import hxengine  # noqa: E402
import plugin_server  # noqa: E402

pytestmark = [hxengine.not_built, hxengine.in_netns]

IRDEV = "urn:domovia-com:serviceId:IrDevice1"
IRTX = "urn:domovia-com:serviceId:IrTransmitter1"
HADEV = "urn:domovia-com:serviceId:HaDevice1"
REC = "urn:hubrix-test:serviceId:IrRec1"
KEYS = "urn:hubrix-test:serviceId:Keys1"
VOLUME = "urn:domovia-com:serviceId:Volume1"

# Codeset 1200: its implementation names the buttons of a key service; button 8 is what "Mute"
# of a TV layout presses.
CODES = {1: "0000 0071 0000 0001 0001 0001", 8: "0000 0071 0000 0001 0008 0008",
         12: "0000 0071 0000 0001 0012 0012", 13: "0000 0071 0000 0001 0013 0013"}


def scpd(actions, variables=()):
    acts = "".join("<action><name>%s</name><argumentList>%s</argumentList></action>"
                   % (name, "".join("<argument><name>%s</name><direction>in</direction>"
                                    "<relatedStateVariable>%s</relatedStateVariable></argument>" % (a, a)
                                    for a in args)) for name, args in actions)
    names = set(variables) | {a for _, args in actions for a in args}
    states = "".join("<stateVariable><name>%s</name><dataType>string</dataType></stateVariable>" % v for v in names)
    return ('<?xml version="1.0"?><scpd><serviceStateTable>%s</serviceStateTable><actionList>%s</actionList></scpd>'
            % (states, acts))


def description(device_type, services, implementation):
    listed = "".join("<service><serviceType>urn:x:service:%s:1</serviceType><serviceId>%s</serviceId>"
                     "<SCPDURL>%s</SCPDURL></service>" % (f[2:-4], s, f) for s, f in services)
    return ('<?xml version="1.0"?><root xmlns="urn:schemas-upnp-org:device-1-0"><device>'
            "<deviceType>%s</deviceType><serviceList>%s</serviceList>"
            "<implementationList><implementationFile>%s</implementationFile></implementationList>"
            "</device></root>" % (device_type, listed, implementation))


TRANSMITTER_LUA = """<?xml version="1.0"?>
<implementation>
  <functions>
    REC = "%s"
    SENT = ""
    function sent(what, device)
      SENT = SENT .. what .. ";"
      hubl.variable_set(REC, "Sent", SENT, device)
    end
    function tx_startup(device)
      hubl.variable_set(REC, "Ready", "1", device)
      return true
    end
  </functions>
  <startup>tx_startup</startup>
  <actionList>
    <action><serviceId>%s</serviceId><name>SendProntoCode</name>
      <run>sent("pronto:" .. tostring(hxl_settings.ProntoCode), hxl_device)</run></action>
    <action><serviceId>%s</serviceId><name>SendCode</name>
      <run>sent("button:" .. tostring(hxl_settings.Button) .. ":" .. tostring(hxl_settings.Codeset), hxl_device)</run></action>
  </actionList>
</implementation>
""" % (REC, IRTX, IRDEV)

FILES = {
    "S_IrTransmitter1.xml": scpd([("SendProntoCode", ["ProntoCode"])]),
    "S_IrDevice1.xml": scpd([("SendCode", ["Button", "Codeset", "Repeat"])],
                            ["Codeset", "Codesets", "MfrId", "Remote", "ProprietaryCodeset"]),
    "S_IrRec1.xml": scpd([], ["Sent", "Ready"]),
    "S_Keys1.xml": scpd([("Key%d" % b, []) for b in CODES]),
    "D_IrTx.xml": description("urn:hubrix-test:device:IrTx:1", [(IRTX, "S_IrTransmitter1.xml"),
                                                               (IRDEV, "S_IrDevice1.xml"), (REC, "S_IrRec1.xml")],
                              "I_IrTx.xml"),
    "I_IrTx.xml": TRANSMITTER_LUA,
    "D_IrDevice1.xml": description("urn:schemas-domovia-com:device:IrDevice:1", [(IRDEV, "S_IrDevice1.xml")], ""),
    # A device whose description lists the shipped volume service (data/vesk-hx/S_Volume1.xml), as
    # an AV node's does: from then on the engine has a description of that service.
    "D_AvStandIn.xml": description("urn:hubrix-test:device:AvStandIn:1", [(VOLUME, "S_Volume1.xml")], ""),
}

CODESET_DESCRIPTION = description("urn:schemas-domovia-com:device:IrDevice:1",
                                  [(IRDEV, "S_IrDevice1.xml"), (KEYS, "S_Keys1.xml")], "I_Codeset_1200.xml")
CODESET_IMPLEMENTATION = ('<?xml version="1.0"?><implementation><actionList>%s</actionList></implementation>'
                          % "".join("<action><serviceId>%s</serviceId><name>Key%d</name><ir>%s</ir>"
                                    "<button>%d</button></action>" % (KEYS, b, code, b) for b, code in CODES.items()))


def state(service, variable, value, num):
    return {"id": num, "service": service, "variable": variable, "value": value}


def device(num, name, category, device_file, states=(), impl=None):
    d = {"id": num, "name": name, "id_parent": 0, "room": 0, "category_num": category, "device_file": device_file,
         "states": [state(s, v, x, i + 1) for i, (s, v, x) in enumerate(states)]}
    if impl:
        d["impl_file"] = impl
    return d


USER_DATA = {"rooms": [], "sections": [{"id": 1, "name": "Home"}], "scenes": [], "devices": [
    device(10, "Blaster", 10, "D_IrTx.xml"),
    device(11, "Hub Blaster", 10, "D_IrTx.xml", [(IRDEV, "ProprietaryCodeset", "1")]),
    device(20, "TV", 15, "D_IrDevice1.xml", [(IRDEV, "Codeset", "1200"), (HADEV, "IODevice", "10")]),
    device(21, "Radio", 15, "D_IrDevice1.xml", [(IRDEV, "Codeset", "0"), (HADEV, "IODevice", "10")]),
    device(22, "Hub TV", 15, "D_IrDevice1.xml", [(IRDEV, "Codeset", "1200"), (HADEV, "IODevice", "11")]),
    device(23, "Receiver", 15, "D_AvStandIn.xml"),
]}


# The root of the module's engine, for the log shown when a send does not arrive.
ROOT = [None]


def packed(text):
    return {"base64": base64.b64encode(hxengine.pack_user_data(text.encode())).decode()}


@pytest.fixture(scope="module")
def setup():
    server = plugin_server.PluginServer({
        "/codesets/D_Codeset_1200.xml.lzo": packed(CODESET_DESCRIPTION),
        "/codesets/I_Codeset_1200.xml.lzo": packed(CODESET_IMPLEMENTATION),
    })
    root = hxengine.new_root("hx_ir_", USER_DATA, FILES, log_levels="")
    ROOT[0] = root
    server.trust(root, "127.0.0.1:1", "CodesetServer=127.0.0.1:1\nCodesetServer2=127.0.0.1:%d\n" % server.port)
    # The start-up pass downloads codeset 1200 for the devices that use it and reloads, which on a
    # busy machine may come before the engine has once answered: only its end is waited for.
    engine = hxengine.Engine(root)
    engine.spawn()
    hxengine.wait_exit(engine, root, timeout=40)
    engine = hxengine.Engine(root).start()
    try:
        # The transmitters' Lua starts a few seconds after the engine.
        for num in (10, 11):
            hxengine.wait_for("transmitter %d ready" % num, lambda: hxengine.variable_get(num, REC, "Ready") == "1")
        yield root, server, engine
    finally:
        engine.stop()
        server.close()
        hxengine.remove(root)


def ir(**query):
    return hxengine.get(urllib.parse.urlencode(dict({"id": "ir"}, **query)))


def action(device_num, service, name, **arguments):
    query = dict({"id": "action", "DeviceNum": device_num, "serviceId": service, "action": name,
                  "output_format": "text"}, **arguments)
    try:
        with urllib.request.urlopen(hxengine.BASE + urllib.parse.urlencode(query), timeout=20) as r:
            return r.read().decode()
    except urllib.error.HTTPError as e:
        return "HTTP %d %s" % (e.code, e.read().decode())


def sent(device_num=10):
    return [s for s in (hxengine.variable_get(device_num, REC, "Sent") or "").split(";") if s]


def wait_sent(count, device_num=10, timeout=20):
    return hxengine.wait_for("%d sends to device %d" % (count, device_num),
                             lambda: len(sent(device_num)) >= count and sent(device_num), timeout=timeout,
                             detail=lambda: "\n".join(line for line in hxengine.read_log(ROOT[0]).split("\n")
                                                      if "variableget" not in line and any(w in line for w in ("SendIR", "FetchIr", "Mute", "Action", "Lua", "IODevice", "Codeset")))[-6000:])


def test_startup_pass_fetched_the_codeset_files_and_reloaded(setup):
    root, server, _ = setup
    assert "Codeset_change" in hxengine.reload_reasons(root)
    for name in ("D_Codeset_1200.xml.lzo", "I_Codeset_1200.xml.lzo"):
        assert os.path.exists(root + "/etc/vesk-hxdl/" + name)
        assert server.requests().count("/codesets/" + name) == 1  # the second start found them
    doc = hxengine.read_user_data(root)
    tv = [d for d in doc["devices"] if d["id"] == 20][0]
    assert (tv["device_file"], tv["impl_file"]) == ("D_Codeset_1200.xml.lzo", "I_Codeset_1200.xml.lzo")
    radio = [d for d in doc["devices"] if d["id"] == 21][0]
    assert radio["device_file"] == "D_IrDevice1.xml"


def test_av_action_sends_the_codeset_code_through_the_transmitter(setup):
    # The volume service is described (device 23 lists it), and the TV's codeset implementation
    # does not carry "Mute": the button map gives its button all the same.
    assert "Mute" in (hxengine.get("id=actions&DeviceNum=23") or "")
    before = len(sent())
    assert "HTTP" not in action(20, VOLUME, "Mute")
    assert wait_sent(before + 1)[before] == "pronto:" + CODES[8]
    # A codeset action of the device's own implementation sends its code too.
    assert "HTTP" not in action(20, KEYS, "Key1")
    assert wait_sent(before + 2)[before + 1] == "pronto:" + CODES[1]
    # Without a codeset the action is no IR action at all: refused, nothing sent.
    assert action(21, VOLUME, "Mute").startswith(("ERROR", "HTTP"))
    assert len(sent()) == before + 2


def test_ir_button_request_through_transmitters(setup):
    before = len(sent())
    assert ir(action="button", device=20, button="C=12") == "OK"
    assert wait_sent(before + 1)[before] == "pronto:" + CODES[12]
    # A transmitter with codesets of its own gets the button number.
    assert ir(action="button", device=22, button="5") == "OK"
    assert wait_sent(1, 11)[-1] == "button:5:1200"
    assert ir(action="button_up", device=20, button="12") == "ERROR"
    assert ir(action="button", device=20, button="12x") == "ERROR"
    assert ir(action="button", device=20, button="99") == "ERROR"
    # Without a transmitter, a transceiver or simulation there is nothing to send with.
    assert ir(action="learnstatus") == "ERROR: NO IR BLASTER"


def test_multi_code_send_pauses_between_codes(setup):
    before = len(sent())
    assert ir(action="button", device=20, button="M=12,P_1,13") == "OK"
    wait_sent(before + 1)
    first = time.monotonic()
    codes = wait_sent(before + 2)
    gap = time.monotonic() - first
    assert codes[before:before + 2] == ["pronto:" + CODES[12], "pronto:" + CODES[13]]
    assert 0.6 <= gap <= 3.0, gap


def test_simulated_learn(setup):
    assert ir(simulate=1, action="learnstatus") == \
        '{ "status": 0, "progress": 0, "quality": 0, "frequency": 0 }'
    assert ir(simulate=1, action="lastlearn") == "ERROR"
    assert ir(simulate=1, action="learn") == "OK"
    final = hxengine.wait_answer("id=ir&simulate=1&action=learnstatus",
                                 lambda a: '"status": 3' in a or '"status": 2' in a, timeout=20)
    if '"status": 3' in final:
        assert final == '{ "status": 3, "progress": 100, "quality": 80, "frequency": 38400 }'
        assert ir(simulate=1, action="lastlearn").startswith('{ "pronto": "0000 006D 0022 0002 0157 00AC')
    else:
        assert final == '{ "status": 2, "progress": 99, "quality": 80, "frequency": 38400 }'
        assert ir(simulate=1, action="lastlearn") == "ERROR"


def test_create_makes_a_named_ir_device_and_reloads(setup):
    root, server, engine = setup
    assert ir(simulate=1, action="assign", device=20, button=5) == "ERROR"
    assert ir(action="create", type=6, codesets="1200,1300", transmitter=10) == "OK"
    hxengine.wait_exit(engine, root)
    doc = hxengine.read_user_data(root)
    made = [d for d in doc["devices"] if d.get("name") == "GET_LANG(IR_DVD,DVD)"]
    assert len(made) == 1
    states = {(s["service"], s["variable"]): s["value"] for s in made[0]["states"]}
    assert states[(IRDEV, "Codeset")] == "1200"
    assert states[(IRDEV, "Codesets")] == "1200,1300"
    assert states[(HADEV, "IODevice")] == "10"
    assert "CreateIrDevice" in hxengine.reload_reasons(root)
