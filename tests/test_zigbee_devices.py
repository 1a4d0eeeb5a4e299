"""Zigbee devices end to end on a temporary root: the engine's Zigbee network on the coordinator
simulator (tests/zbsim/zbsim.py), with a light and a meter paired before (child devices of the
network device in the user data, the same devices in the simulator's table). What the devices
report reaches their device variables as a client sees them. ctest runs this in a private network
namespace (scripts/netns.sh); by hand:
`bash scripts/netns.sh python3 -m pytest tests/test_zigbee_devices.py`.
"""
import json

import hxengine
from test_zigbee_network import DEV, NET, PORT, ZIGBEE_ID, Coordinator

pytestmark = hxengine.not_built

SWITCH = "urn:upnp-org:serviceId:SwitchPower1"
DIM = "urn:upnp-org:serviceId:Dimming1"
ENERGY = "urn:domovia-com:serviceId:EnergyMetering1"
HA = "urn:domovia-com:serviceId:HaDevice1"
LIGHT, METER = 10, 11
LIGHT_EUI, METER_EUI = "0022a30000001111", "0022a30000003333"

SIM_DEVICES = json.dumps([
    {"eui64": LIGHT_EUI, "short": "0x1a2b",
     "endpoints": [{"id": 1, "profile": "0x0104", "device": "0x0101", "in": ["0x0000", "0x0006", "0x0008"],
                    "out": []}],
     "attributes": {"0x0006": {"0x0000": {"type": "0x10", "value": 0}},
                    "0x0008": {"0x0000": {"type": "0x20", "value": 0}}}},
    {"eui64": METER_EUI, "short": "0x5e6f",
     "endpoints": [{"id": 1, "profile": "0x0104", "device": "0x0051", "in": ["0x0000", "0x0b04"], "out": []}]},
])


def root_with_devices():
    def states(values):
        return [{"id": i, "service": service, "variable": k, "value": v} for i, (service, k, v) in enumerate(values)]
    doc = hxengine.with_networks({"sections": [], "rooms": [], "scenes": [], "devices": []})
    for device in doc["devices"]:
        if device["device_type"] == hxengine.ZIGBEE_NETWORK:
            device["states"] = [{"id": 0, "service": NET, "variable": "ComPort", "value": PORT}]
    doc["devices"] += [
        {"id": LIGHT, "name": "Light", "room": 0, "id_parent": ZIGBEE_ID, "altid": "1a2b", "mac": LIGHT_EUI.upper(),
         "device_type": "urn:schemas-upnp-org:device:DimmableLight:1", "device_file": "D_DimmableLight1.xml",
         "states": states([(HA, "Configured", "1"), (DEV, "SupportedClusters", "0000,0006,0008"), (DEV, "HaEndpoint", "01"),
                           (DEV, "PollEnabled", "1"), (SWITCH, "Status", "0"), (DIM, "LoadLevelStatus", "0")])},
        {"id": METER, "name": "Meter", "room": 0, "id_parent": ZIGBEE_ID, "altid": "5e6f", "mac": METER_EUI.upper(),
         "device_type": "urn:schemas-domovia-com:device:PowerMeter:1", "device_file": "D_PowerMeter1.xml",
         "states": states([(HA, "Configured", "1"), (DEV, "SupportedClusters", "0000,0b04"), (DEV, "HaEndpoint", "01"),
                           (DEV, "ActivePowerDivisor", "10")])},
    ]
    return hxengine.new_root("hx_zigbee_devices_", doc, log_levels="1,2,3,10,22,27,35")


def status_states(device):
    """The device's states as id=status shows them: {(service, variable): value}."""
    status = json.loads(hxengine.get("id=status&DeviceNum=%d" % device))
    entry = status.get("Device_Num_%d" % device) or status
    return {(s["service"], s["variable"]): s["value"] for s in entry.get("states", [])}


def report(sim, eui, cluster, attribute, type_id, value):
    answer = sim.command({"cmd": "report", "eui64": eui, "cluster": cluster,
                          "attributes": {str(attribute): {"type": type_id, "value": value}}})
    assert answer and answer["ok"], answer


def test_reports_of_a_light_and_a_meter_reach_their_variables():
    root = root_with_devices()
    sim = Coordinator(root, SIM_DEVICES)
    try:
        sim.start()
        with hxengine.served(root, timeout=60):
            hxengine.wait_for("Zigbee status OK", lambda: hxengine.variable_get(ZIGBEE_ID, NET, "NetStatusID") == "0",
                              timeout=60, detail=lambda: hxengine.log_tail(root))
            hxengine.wait_for("nodes loaded", lambda: "ZigbeeNode::loadFromDevice 0x5e6f (11)" in
                              hxengine.read_log(root), detail=lambda: hxengine.log_tail(root))
            report(sim, LIGHT_EUI, 0x0006, 0x0000, 0x10, 1)
            report(sim, LIGHT_EUI, 0x0008, 0x0000, 0x20, 127)
            hxengine.wait_for("light status", lambda: status_states(LIGHT).get((DIM, "LoadLevelStatus")) == "50",
                              detail=lambda: hxengine.log_tail(root))
            assert status_states(LIGHT)[(SWITCH, "Status")] == "1"
            assert hxengine.variable_get(LIGHT, SWITCH, "Status") == "1"
            assert hxengine.variable_get(LIGHT, DIM, "LoadLevelStatus") == "50"
            # The meter's active power with its divisor of 10.
            report(sim, METER_EUI, 0x0b04, 0x050b, 0x29, 1234)
            hxengine.wait_for("meter watts", lambda: hxengine.variable_get(METER, ENERGY, "Watts") == "123.40",
                              detail=lambda: hxengine.log_tail(root))
            # Switched off, the light shows level 0 whatever level it reports.
            report(sim, LIGHT_EUI, 0x0006, 0x0000, 0x10, 0)
            report(sim, LIGHT_EUI, 0x0008, 0x0000, 0x20, 200)
            hxengine.wait_for("light off", lambda: hxengine.variable_get(LIGHT, SWITCH, "Status") == "0")
            hxengine.wait_for("level 0", lambda: hxengine.variable_get(LIGHT, DIM, "LoadLevelStatus") == "0")
            # Configured devices queue no configuration job when they report.
            assert "zb_config_wakeup" not in hxengine.read_log(root)
    finally:
        sim.stop()
        hxengine.remove(root)
