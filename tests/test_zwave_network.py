"""The Z-Wave network coming up in the engine, end to end on a temporary root: the network device's
ComPort is "/dev/ttyS0", where the controller peer's pseudo-terminal (tests/zwave: the zwave-js
mock controller with a binary switch 2, a multilevel switch 3 and a door lock 4) appears under the
root. The start reads the module, learns its node list and each node's protocol information; an
action asked on port 3480 reaches the mock switch through the controller. ctest runs this in a
private network namespace (scripts/netns.sh); by hand:
`bash scripts/netns.sh python3 -m pytest tests/test_zwave_network.py`.
"""
import json
import os
import tempfile
import urllib.parse

import hxengine
from zwave_peer import ZWavePeer, controller_device

pytestmark = hxengine.not_built

NET = "urn:domovia-com:serviceId:ZWaveNetwork1"
ZWAVE_ID = 1


def root_with_zwave(devices=(), files=None, **doc_fields):
    doc = hxengine.with_networks(dict({"sections": [], "rooms": [], "scenes": [], "devices": [
        {"id": ZWAVE_ID, "name": "ZWave", "room": 0, "id_parent": 0, "category_num": 1,
         "device_type": "urn:schemas-domovia-com:device:ZWaveNetwork:1", "device_file": "D_ZWaveNetwork1.xml",
         "states": [{"id": 0, "service": NET, "variable": "ComPort", "value": "/dev/ttyS0"}]}] + list(devices)},
        **doc_fields))
    return hxengine.new_root("hx_zwave_", doc, files=files, log_levels="1,2,3,10,24,35")


def var(name):
    return hxengine.variable_get(ZWAVE_ID, NET, name)


def action(name, **arguments):
    query = dict({"id": "action", "DeviceNum": ZWAVE_ID, "serviceId": NET, "action": name}, **arguments)
    return hxengine.get(urllib.parse.urlencode(query))


def test_the_network_starts_on_the_peer_and_an_action_reaches_its_switch():
    root = root_with_zwave()
    os.makedirs(root + "/dev", exist_ok=True)
    try:
        with ZWavePeer(pty=root + "/dev/ttyS0") as peer:
            engine = hxengine.Engine(root).start(timeout=60)
            try:
                # The start-up read the module and the enumeration reached the node table: one
                # protocol-information request per node, in order.
                hxengine.wait_for("node table", lambda: "ZWJob_GetNodes::JobDone node 4 generic 0x40"
                                  in hxengine.read_log(root), timeout=60, detail=lambda: hxengine.log_tail(root))
                assert var("HomeID") == "House: c0ffee01 Node 1 Suc 1"
                assert var("VersionInfo").startswith("7.17")
                asked = [line for line in peer.log_lines() if " H>C 01 04 00 41 " in line]
                assert [line.split(" H>C 01 04 00 41 ")[1][:2] for line in asked] == ["01", "02", "03", "04"]
                with open(root + "/etc/vesk/zwave_version") as f:
                    assert f.read().startswith("7.17-")

                # A Binary Switch Set for node 2 asked on port 3480 reaches the mock switch.
                answer = hxengine.wait_answer(urllib.parse.urlencode(
                    {"id": "action", "DeviceNum": ZWAVE_ID, "serviceId": NET, "action": "SendData", "Node": 2,
                     "Data": "x25 x01 xFF"}), lambda a: "JobID" in a, timeout=30)
                assert "JobID" in (answer or ""), answer
                peer.wait_for_log(lambda s: " H>C " in s and " 00 13 02 03 25 01 FF " in s, timeout=30)
                # The switch took it: asked for its state, it reports on (25 03 FF).
                action("SendData", Node=2, Data="x25 x02")
                peer.wait_for_log(lambda s: " C>H " in s and " 00 04 00 02 03 25 03 FF " in s, timeout=30)

                # Malformed requests are refused and queue nothing. (The engine's own interview of
                # the node may send meanwhile, so the frames the refused requests would make are
                # counted: a one-byte Send Data to node 2, a memory write.)
                def refused_frames():
                    frames = [s.split(" H>C ")[1].split() for s in peer.log_lines() if " H>C " in s]
                    return [b for b in frames if b[2:7] == ["00", "13", "02", "01", "25"] or b[2:4] == ["00", "22"]]
                sent = len(refused_frames())
                refused = action("SendData", Node=2, Data="x25")
                assert "-115" in refused or "recognizable" in refused, refused
                refused = action("PutByte", StartAddress="0x14FD", Value="1")
                assert "-115" in refused or "recognizable" in refused, refused
                assert len(refused_frames()) == sent
            finally:
                engine.stop()
    finally:
        hxengine.remove(root)


TEMP = "urn:upnp-org:serviceId:TemperatureSensor1"
METER = "urn:domovia-com:serviceId:EnergyMetering1"
HEAT = "urn:upnp-org:serviceId:TemperatureSetpoint1_Heat"
COLOR = "urn:domovia-com:serviceId:Color1"
HA = "urn:domovia-com:serviceId:HaDevice1"
ZWDEV = "urn:domovia-com:serviceId:ZWaveDevice1"
VALUES_NODE, VALUES_DEVICE = 5, 20
# Node 5 of the mock network: a multilevel switch with a temperature sensor, a meter, heating set
# points and red, green and blue channels.
VALUES_CLASSES = [(0x26, 2), (0x31, 5), (0x32, 3), (0x33, 1), (0x43, 2), (0x72, 2), (0x86, 2)]
# Its device: a temperature sensor with the colour service.
VALUES_FILES = {
    "D_ZwValues1.xml": '<?xml version="1.0"?><root xmlns="urn:schemas-upnp-org:device-1-0"><device>'
                       "<deviceType>urn:schemas-domovia-com:device:TemperatureSensor:1</deviceType>"
                       "<Category_Num>17</Category_Num><serviceList>"
                       "<service><serviceType>urn:schemas-upnp-org:service:TemperatureSensor:1</serviceType>"
                       "<serviceId>%s</serviceId><SCPDURL>S_TemperatureSensor1.xml</SCPDURL></service>"
                       "<service><serviceType>urn:schemas-domovia-com:service:Color:1</serviceType>"
                       "<serviceId>%s</serviceId><SCPDURL>S_ZwColor1.xml</SCPDURL></service>"
                       "</serviceList></device></root>" % (TEMP, COLOR),
    "S_ZwColor1.xml": '<?xml version="1.0"?><scpd xmlns="urn:schemas-upnp-org:service-1-0"><serviceStateTable>'
                      '<stateVariable sendEvents="yes"><name>CurrentColor</name><dataType>string</dataType>'
                      "</stateVariable></serviceStateTable><actionList><action><name>SetColorRGB</name>"
                      "<argumentList><argument><name>newColorRGBTarget</name><direction>in</direction>"
                      "</argument></argumentList></action></actionList></scpd>",
}


def test_sensor_meter_set_point_and_colour_values_through_port_3480():
    states = [(HA, "Configured", "1"), (COLOR, "SupportedColors", "R,G,B"),
              (ZWDEV, "Capabilities", "211,156,0,4,17,1|" + ",".join("%d:%d" % c for c in VALUES_CLASSES) + "|")]
    device = {"id": VALUES_DEVICE, "name": "Values", "room": 0, "id_parent": ZWAVE_ID, "altid": str(VALUES_NODE),
              "category_num": 17, "device_type": "urn:schemas-domovia-com:device:TemperatureSensor:1",
              "device_file": "D_ZwValues1.xml",
              "states": [{"id": i, "service": sv, "variable": n, "value": v} for i, (sv, n, v) in enumerate(states)]}
    root = root_with_zwave([device, controller_device(VALUES_DEVICE + 1, ZWAVE_ID)], VALUES_FILES,
                           TemperatureFormat="C")
    os.makedirs(root + "/dev", exist_ok=True)
    config = tempfile.NamedTemporaryFile("w", suffix=".json", delete=False)
    json.dump({"nodes": [{"id": VALUES_NODE, "listening": True, "basic": 0x04, "generic": 0x11, "specific": 0x01,
                          "commandClasses": [{"id": c, "version": v} for c, v in VALUES_CLASSES]}]}, config)
    config.close()
    try:
        with ZWavePeer(config=config.name, pty=root + "/dev/ttyS0") as peer:
            engine = hxengine.Engine(root).start(timeout=60)
            try:
                hxengine.wait_for("node table", lambda: "ZWJob_GetNodes::JobDone node 5 " in hxengine.read_log(root),
                                  timeout=60, detail=lambda: hxengine.log_tail(root))

                def report(command, device_service, variable, wanted):
                    assert peer.control({"cmd": "raw", "node": VALUES_NODE, "command": command})["ok"]
                    hxengine.wait_for("%s %s" % (variable, wanted), lambda: hxengine.variable_get(
                        VALUES_DEVICE, device_service, variable) == wanted, timeout=30,
                        detail=lambda: hxengine.log_tail(root))

                # 72.5 F in a Celsius installation, 12.34 kWh, a heating set point of 21.0 C.
                report([0x31, 0x05, 0x01, 0x2A, 0x02, 0xD5], TEMP, "CurrentTemperature", "22.50")
                report([0x32, 0x02, 0x01, 0x44, 0x00, 0x00, 0x04, 0xD2], METER, "KWH", "12.3400")
                report([0x43, 0x03, 0x01, 0x22, 0x00, 0xD2], HEAT, "CurrentSetpoint", "21.00")

                # An orange asked on port 3480 goes out as one Switch Color Set, the mock node takes
                # it, and the device's current colour follows. The node's poll after its configuration
                # may hold the network first: the mock leaves its Sensor Multilevel Get unanswered,
                # and the poll waits 20 s for it.
                answer = action("SetColorRGB", DeviceNum=VALUES_DEVICE, serviceId=COLOR, newColorRGBTarget="FF8000")
                assert "JobID" in answer, answer
                peer.wait_for_log(lambda s: " H>C " in s and " 00 13 05 09 33 05 03 02 FF 03 80 04 00 " in s,
                                  timeout=90, detail=lambda: hxengine.log_tail(root, 12000))
                hxengine.wait_for("mock colour", lambda: peer.control({"cmd": "state", "node": VALUES_NODE})[
                    "state"].get("ColorSwitch_Green") == 128, timeout=30,
                    detail=lambda: "\n".join(peer.log_lines()[-80:]) + "\n" + str(peer.control({"cmd": "state", "node": VALUES_NODE})))
                state = peer.control({"cmd": "state", "node": VALUES_NODE})["state"]
                assert (state.get("ColorSwitch_Red"), state.get("ColorSwitch_Blue")) == (255, 0), state
                hxengine.wait_for("current colour", lambda: hxengine.variable_get(
                    VALUES_DEVICE, COLOR, "CurrentColor") == "2=255,3=128,4=0", timeout=30,
                    detail=lambda: hxengine.log_tail(root))
                # A malformed colour is refused and sends nothing.
                sent = len([s for s in peer.log_lines() if " H>C " in s and " 33 05 " in s])
                action("SetColorRGB", DeviceNum=VALUES_DEVICE, serviceId=COLOR, newColorRGBTarget="GG8000")
                assert len([s for s in peer.log_lines() if " H>C " in s and " 33 05 " in s]) == sent

                # Once the node's configuration is over the network's devices are checked: every node
                # has its device, the controller's own as well, so nothing is made and the engine
                # runs on (a slow start used to reach this check in the middle of the test above).
                hxengine.wait_for("the devices checked", lambda: "ZWaveNode::ReportChildDevices device %d node %d"
                                  % (VALUES_DEVICE, VALUES_NODE) in hxengine.read_log(root), timeout=90,
                                  detail=lambda: hxengine.log_tail(root))
                assert hxengine.reload_reasons(root) == [] and engine.proc.poll() is None, hxengine.log_tail(root)
            finally:
                engine.stop()
    finally:
        os.unlink(config.name)
        hxengine.remove(root)
