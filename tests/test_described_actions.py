"""Actions of network devices described by the system's own descriptions, end to end: on a root laid
out by the run command (which installs data/vesk-hx), a Z-Wave door lock and thermostat on the
controller peer (tests/zwave: the zwave-js mock controller) and a Zigbee thermostat on the coordinator
simulator (tests/zbsim) take Lock/Unlock, SetModeTarget and SetCurrentSetpoint asked with
id=action, and a Z-Wave AV control point an action of each AV service: each is answered with a job
id and its command reaches the node on the wire. The devices name only the shipped descriptions
(D_DoorLock1.xml, D_HVAC_ZoneThermostat1.xml, D_AvMisc1.xml). ctest runs this in
a private network namespace (scripts/netns.sh); by hand:
`bash scripts/netns.sh python3 -m pytest tests/test_described_actions.py`.
"""
import json
import os
import re
import tempfile
import urllib.parse

import hxengine
from test_zigbee_devices import sends_to, states, with_zigbee_port
from test_zigbee_network import DEV, ZIGBEE_ID, Coordinator
from zwave_peer import ZWavePeer, controller_device

pytestmark = hxengine.not_built

ZW_NET = "urn:domovia-com:serviceId:ZWaveNetwork1"
ZWAVE_ID = 1
HA = "urn:domovia-com:serviceId:HaDevice1"
ZWDEV = "urn:domovia-com:serviceId:ZWaveDevice1"
LOCK = "urn:domovia-com:serviceId:DoorLock1"
MODE = "urn:upnp-org:serviceId:HVAC_UserOperatingMode1"
HEAT = "urn:upnp-org:serviceId:TemperatureSetpoint1_Heat"

# Node 6: a door lock without security (Door Lock, Manufacturer Specific, Version); node 7: a
# thermostat (Thermostat Mode, Thermostat Setpoint, Manufacturer Specific, Version).
LOCK_NODE, LOCK_DEVICE = 6, 30
THERMOSTAT_NODE, THERMOSTAT_DEVICE = 7, 31
CONTROLLER_DEVICE = 29
# Node 8: an AV control point (Simple AV Control, Manufacturer Specific, Version).
AV_NODE, AV_DEVICE = 8, 32
NODES = [(LOCK_NODE, LOCK_DEVICE, 0x40, 0x03, [(0x62, 2), (0x72, 2), (0x86, 2)], "D_DoorLock1.xml",
          "urn:schemas-domovia-com:device:DoorLock:1", 7),
         (THERMOSTAT_NODE, THERMOSTAT_DEVICE, 0x08, 0x06, [(0x40, 2), (0x43, 2), (0x72, 2), (0x86, 2)],
          "D_HVAC_ZoneThermostat1.xml", "urn:schemas-upnp-org:device:HVAC_ZoneThermostat:1", 5),
         (AV_NODE, AV_DEVICE, 0x03, 0x01, [(0x94, 1), (0x72, 2), (0x86, 2)], "D_AvMisc1.xml",
          "urn:schemas-domovia-com:device:avmisc:1", 15)]
# One action of each AV service and the AV command number its Simple AV Control Set carries.
AV_ACTIONS = [("DiscretePower1", "On", 248), ("InputSelection1", "Input2", 355), ("MediaNavigation1", "Play", 19),
              ("MenuNavigation1", "Select", 36), ("Misc1", "Record", 25), ("NumericEntry1", "7", 13),
              ("PIP1", "Swap", 244), ("TogglePower1", "OnOff", 39), ("Tuning1", "ChannelUp", 4),
              ("TV1", "Guide", 28), ("VideoAdjustment1", "Wide", 64), ("Volume1", "Mute", 1),
              ("WMC1", "RecordedTV", 368)]


def action(device, service, name, **arguments):
    query = dict({"id": "action", "DeviceNum": device, "serviceId": service, "action": name}, **arguments)
    return hxengine.get(urllib.parse.urlencode(query))


def zwave_root():
    devices = [{"id": ZWAVE_ID, "name": "ZWave", "room": 0, "id_parent": 0, "category_num": 1,
                "device_type": "urn:schemas-domovia-com:device:ZWaveNetwork:1", "device_file": "D_ZWaveNetwork1.xml",
                "states": [{"id": 0, "service": ZW_NET, "variable": "ComPort", "value": "/dev/ttyS0"}]}]
    for node, number, generic, specific, classes, device_file, device_type, category in NODES:
        capabilities = "211,156,0,4,%d,%d|%s|" % (generic, specific, ",".join("%d:%d" % c for c in classes))
        devices.append({"id": number, "name": device_file[2:-5], "room": 0, "id_parent": ZWAVE_ID,
                        "altid": str(node), "category_num": category, "device_type": device_type,
                        "device_file": device_file,
                        "states": states([(HA, "Configured", "1"), (ZWDEV, "Capabilities", capabilities)])})
    devices.append(controller_device(CONTROLLER_DEVICE, ZWAVE_ID))
    doc = hxengine.with_networks({"sections": [], "rooms": [], "scenes": [], "devices": devices,
                                  "TemperatureFormat": "C"})
    return hxengine.new_root("hx_described_zw_", doc, log_levels="1,2,3,10,24")


def job_id(answer):
    found = re.search(r"<JobID>(\d+)</JobID>", answer or "")
    assert found and int(found.group(1)) > 0, answer
    return int(found.group(1))


def test_a_zwave_lock_thermostat_and_av_node_take_their_actions_through_id_action():
    root = zwave_root()
    os.makedirs(root + "/dev", exist_ok=True)
    config = tempfile.NamedTemporaryFile("w", suffix=".json", delete=False)
    json.dump({"nodes": [{"id": node, "listening": True, "secure": False, "basic": 0x04, "generic": generic,
                          "specific": specific, "commandClasses": [{"id": c, "version": v} for c, v in classes]}
                         for node, _, generic, specific, classes, _, _, _ in NODES]}, config)
    config.close()
    try:
        with ZWavePeer(config=config.name, pty=root + "/dev/ttyS0") as peer:
            engine = hxengine.Engine(root).start(timeout=60)
            try:
                hxengine.wait_for("node table", lambda: "ZWJob_GetNodes::JobDone node %d " % THERMOSTAT_NODE
                                  in hxengine.read_log(root), timeout=60, detail=lambda: hxengine.log_tail(root))

                def sent(frame):
                    """Waits for the Send Data of this node command on the wire, host to controller."""
                    peer.wait_for_log(lambda s: " H>C " in s and (" 00 13 %s " % frame) in s, timeout=30)

                # Lock (mode FF) and unlock (mode 00): Door Lock Operation Set to node 6.
                for target, mode in (("1", "FF"), ("0", "00")):
                    job_id(hxengine.wait_answer(urllib.parse.urlencode(
                        {"id": "action", "DeviceNum": LOCK_DEVICE, "serviceId": LOCK, "action": "SetTarget",
                         "newTargetValue": target}), lambda a: "JobID" in a, timeout=30))
                    sent("06 03 62 01 %s" % mode)
                # Heating (mode 1): Thermostat Mode Set to node 7.
                job_id(action(THERMOSTAT_DEVICE, MODE, "SetModeTarget", NewModeTarget="HeatOn"))
                sent("07 03 40 01 01")
                # 21 degrees on the heating set point: Thermostat Setpoint Set, type 1, one byte 0x15.
                job_id(action(THERMOSTAT_DEVICE, HEAT, "SetCurrentSetpoint", NewCurrentSetpoint="21"))
                sent("07 05 43 01 01 01 15")
                # Each AV service's action: a Simple AV Control Set (sequence, key attributes 0, item
                # id 0) with the key's AV command number, to node 8.
                for service, name, command in AV_ACTIONS:
                    job_id(action(AV_DEVICE, "urn:domovia-com:serviceId:" + service, name))
                    peer.wait_for_log(lambda s: " H>C " in s and re.search(
                        r" 00 13 08 08 94 01 [0-9A-F]{2} 00 00 00 %02X %02X " % (command >> 8, command & 0xFF), s),
                        timeout=30)
                log = hxengine.read_log(root)
                assert "m_sMissingFile_set" not in log
                assert "Invalid Service" not in log
            finally:
                engine.stop()
    finally:
        os.unlink(config.name)
        hxengine.remove(root)


THERMOSTAT, THERMOSTAT_EUI, THERMOSTAT_SHORT = 14, "0022a30000006666", 0x6666
SIM_DEVICES = json.dumps([
    {"eui64": THERMOSTAT_EUI, "short": "0x6666",
     "endpoints": [{"id": 1, "profile": "0x0104", "device": "0x0301", "in": ["0x0000", "0x0201"], "out": []}]},
])


def test_a_zigbee_thermostat_takes_its_mode_and_set_point_through_id_action():
    doc = with_zigbee_port({"sections": [], "rooms": [], "scenes": [], "devices": [], "TemperatureFormat": "C"})
    doc["devices"].append(
        {"id": THERMOSTAT, "name": "Thermostat", "room": 0, "id_parent": ZIGBEE_ID, "altid": "6666",
         "mac": THERMOSTAT_EUI.upper(), "device_type": "urn:schemas-upnp-org:device:HVAC_ZoneThermostat:1",
         "device_file": "D_HVAC_ZoneThermostat1.xml",
         "states": states([(HA, "Configured", "1"), (DEV, "SupportedClusters", "0000,0201"), (DEV, "HaEndpoint", "01")])})
    root = hxengine.new_root("hx_described_zb_", doc, log_levels="1,2,3,10,27")
    sim = Coordinator(root, SIM_DEVICES)
    try:
        sim.start()
        with hxengine.served(root, timeout=60):
            hxengine.wait_for("thermostat loaded", lambda: "ZigbeeNode::loadFromDevice 0x6666 (%d)" % THERMOSTAT in
                              hxengine.read_log(root), timeout=60, detail=lambda: hxengine.log_tail(root))
            # Heating: a write of the system mode (attribute 0x001C, enum8) with 4.
            job_id(action(THERMOSTAT, MODE, "SetModeTarget", NewModeTarget="HeatOn"))
            writes = hxengine.wait_for("mode on the wire", lambda: sends_to(sim, THERMOSTAT_SHORT, 0x0201))
            assert any("1c003004" in w for w in writes), writes
            # 21 degrees: a write of the occupied heating set point (0x0012, int16) with 2100 (0x0834).
            count = len(writes)
            job_id(action(THERMOSTAT, HEAT, "SetCurrentSetpoint", NewCurrentSetpoint="21"))
            writes = hxengine.wait_for("set point on the wire",
                                       lambda: sends_to(sim, THERMOSTAT_SHORT, 0x0201)[count:])
            assert any("12002934" + "08" in w for w in writes), writes
            assert "m_sMissingFile_set" not in hxengine.read_log(root)
    finally:
        sim.stop()
        hxengine.remove(root)
