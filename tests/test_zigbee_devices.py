"""Zigbee devices end to end on a temporary root: the engine's Zigbee network on the coordinator
simulator (tests/zbsim/zbsim.py), with a light, a meter and a lamp paired before (child devices of
the network device in the user data, the same devices in the simulator's table). What the devices
report reaches their device variables as a client sees them, and actions asked with curl reach the
devices on the wire and come back as their status. ctest runs this in a private network namespace
(scripts/netns.sh); by hand:
`bash scripts/netns.sh python3 -m pytest tests/test_zigbee_devices.py`.
"""
import json
import re
import subprocess

import hxengine
from test_zigbee_network import DEV, NET, PORT, ZIGBEE_ID, Coordinator

pytestmark = hxengine.not_built

SWITCH = "urn:upnp-org:serviceId:SwitchPower1"
DIM = "urn:upnp-org:serviceId:Dimming1"
ENERGY = "urn:domovia-com:serviceId:EnergyMetering1"
HA = "urn:domovia-com:serviceId:HaDevice1"
LIGHT, METER, LAMP = 10, 11, 12
LIGHT_EUI, METER_EUI, LAMP_EUI = "0022a30000001111", "0022a30000003333", "0022a30000004444"

SIM_DEVICES = json.dumps([
    {"eui64": LIGHT_EUI, "short": "0x1a2b",
     "endpoints": [{"id": 1, "profile": "0x0104", "device": "0x0101", "in": ["0x0000", "0x0006", "0x0008"],
                    "out": []}],
     "attributes": {"0x0006": {"0x0000": {"type": "0x10", "value": 0}},
                    "0x0008": {"0x0000": {"type": "0x20", "value": 0}}}},
    {"eui64": METER_EUI, "short": "0x5e6f",
     "endpoints": [{"id": 1, "profile": "0x0104", "device": "0x0051", "in": ["0x0000", "0x0b04"], "out": []}]},
    {"eui64": LAMP_EUI, "short": "0x3344",
     "endpoints": [{"id": 1, "profile": "0x0104", "device": "0x0100", "in": ["0x0000", "0x0006"], "out": []}],
     "attributes": {"0x0006": {"0x0000": {"type": "0x10", "value": 0}}}},
])


def states(values):
    return [{"id": i, "service": service, "variable": k, "value": v} for i, (service, k, v) in enumerate(values)]


def with_zigbee_port(doc):
    """The document with the network devices, the Zigbee one on the simulator's port."""
    doc = hxengine.with_networks(doc)
    for device in doc["devices"]:
        if device["device_type"] == hxengine.ZIGBEE_NETWORK:
            device["states"] = [{"id": 0, "service": NET, "variable": "ComPort", "value": PORT}]
    return doc


def root_with_devices():
    doc = with_zigbee_port({"sections": [], "rooms": [], "scenes": [], "devices": []})
    doc["devices"] += [
        {"id": LIGHT, "name": "Light", "room": 0, "id_parent": ZIGBEE_ID, "altid": "1a2b", "mac": LIGHT_EUI.upper(),
         "device_type": "urn:schemas-upnp-org:device:DimmableLight:1", "device_file": "D_DimmableLight1.xml",
         "states": states([(HA, "Configured", "1"), (DEV, "SupportedClusters", "0000,0006,0008"), (DEV, "HaEndpoint", "01"),
                           (DEV, "PollEnabled", "1"), (SWITCH, "Status", "0"), (DIM, "LoadLevelStatus", "0")])},
        {"id": METER, "name": "Meter", "room": 0, "id_parent": ZIGBEE_ID, "altid": "5e6f", "mac": METER_EUI.upper(),
         "device_type": "urn:schemas-domovia-com:device:PowerMeter:1", "device_file": "D_PowerMeter1.xml",
         "states": states([(HA, "Configured", "1"), (DEV, "SupportedClusters", "0000,0b04"), (DEV, "HaEndpoint", "01"),
                           (DEV, "ActivePowerDivisor", "10")])},
        {"id": LAMP, "name": "Lamp", "room": 0, "id_parent": ZIGBEE_ID, "altid": "3344", "mac": LAMP_EUI.upper(),
         "device_type": "urn:schemas-upnp-org:device:BinaryLight:1", "device_file": "D_BinaryLight1.xml",
         "states": states([(HA, "Configured", "1"), (DEV, "SupportedClusters", "0000,0006"), (DEV, "HaEndpoint", "01"),
                           (SWITCH, "Status", "0")])},
    ]
    return hxengine.new_root("hx_zigbee_devices_", doc, log_levels="1,2,3,10,22,27,35")


def network_up(root):
    """Waits for the network's status OK and its nodes loaded (the lamp's is the last)."""
    hxengine.wait_for("Zigbee status OK", lambda: hxengine.variable_get(ZIGBEE_ID, NET, "NetStatusID") == "0",
                      timeout=60, detail=lambda: hxengine.log_tail(root))
    hxengine.wait_for("nodes loaded", lambda: "ZigbeeNode::loadFromDevice 0x3344 (%d)" % LAMP in
                      hxengine.read_log(root), detail=lambda: hxengine.log_tail(root))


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
            network_up(root)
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


def curl(query):
    """The engine's answer to a data request, fetched with curl as a user would."""
    done = subprocess.run(["curl", "-s", "--max-time", "20", "http://127.0.0.1:3480/data_request?" + query],
                          capture_output=True, text=True, timeout=30)
    return done.stdout


def sends_to(sim, short, cluster):
    """The payloads (hex) the coordinator was given for a device and cluster, in order."""
    return [e["hex"] for e in sim.command({"cmd": "log"})["log"]
            if e["dir"] == "rx" and e["type"] == "send" and e["dest"] == short and e["cluster"] == cluster]


def test_actions_asked_with_curl_reach_the_devices_and_their_status():
    root = root_with_devices()
    sim = Coordinator(root, SIM_DEVICES)
    try:
        sim.start()
        with hxengine.served(root, timeout=60):
            network_up(root)
            answer = curl("id=action&DeviceNum=%d&serviceId=%s&action=SetTarget&newTargetValue=1" % (LAMP, SWITCH))
            assert re.search(r"<JobID>\d+</JobID>", answer), answer
            # On, cluster-specific without a default response, on the On/Off cluster.
            sent = hxengine.wait_for("On on the wire", lambda: sends_to(sim, 0x3344, 6))
            assert sent[0][:2] == "11" and sent[0][4:6] == "01" and len(sent[0]) == 6, sent
            hxengine.wait_for("lamp status", lambda: curl("id=variableget&DeviceNum=%d&serviceId=%s&Variable=Status"
                                                          % (LAMP, SWITCH)) == "1",
                              detail=lambda: hxengine.log_tail(root))
            # The light dims through Move to Level with On/Off: 50 % is level 127 in a tenth of a second.
            answer = curl("id=action&DeviceNum=%d&serviceId=%s&action=SetLoadLevelTarget&newLoadlevelTarget=50"
                          % (LIGHT, DIM))
            assert re.search(r"<JobID>\d+</JobID>", answer), answer
            sent = hxengine.wait_for("level on the wire", lambda: sends_to(sim, 0x1a2b, 8))
            assert sent[0][:2] == "11" and sent[0][4:] == "047f0100", sent
            hxengine.wait_for("light level", lambda: hxengine.variable_get(LIGHT, DIM, "LoadLevelStatus") == "50")
            assert hxengine.variable_get(LIGHT, SWITCH, "Status") == "1"
            # A refused action names what was wrong and sends nothing.
            answer = curl("id=action&DeviceNum=%d&serviceId=%s&action=SetLoadLevelTarget&newLoadlevelTarget=101"
                          % (LIGHT, DIM))
            assert "Level is out of range" in answer, answer
            assert len(sends_to(sim, 0x1a2b, 8)) == 1
    finally:
        sim.stop()
        hxengine.remove(root)


SENSOR = "urn:domovia-com:serviceId:SecuritySensor1"
TEMP = "urn:upnp-org:serviceId:TemperatureSensor1"
DOOR, THERMOSTAT = 13, 14
DOOR_EUI, THERMOSTAT_EUI = "0022a30000005555", "0022a30000006666"
SECURITY_DEVICES = json.dumps([
    {"eui64": DOOR_EUI, "short": "0x5555",
     "endpoints": [{"id": 1, "profile": "0x0104", "device": "0x0402", "in": ["0x0000", "0x0500"], "out": []}]},
    {"eui64": THERMOSTAT_EUI, "short": "0x6666",
     "endpoints": [{"id": 1, "profile": "0x0104", "device": "0x0301", "in": ["0x0000", "0x0201"], "out": []}]},
])
# A door sensor whose trip is the event its scene is triggered on.
DOOR_FILES = {
    "D_ZbDoor.xml": '<?xml version="1.0"?><root xmlns="urn:schemas-upnp-org:device-1-0"><device>'
                    "<deviceType>urn:schemas-domovia-com:device:DoorSensor:1</deviceType>"
                    "<staticJson>J_ZbDoor.json</staticJson></device></root>",
    "J_ZbDoor.json": json.dumps({"eventList2": [
        {"id": 1, "serviceId": SENSOR, "serviceStateTable": {"Tripped": {"value": "1"}}}]}),
}


def test_a_door_sensor_trip_runs_its_scene_and_a_thermostat_shows_its_temperature():
    doc = with_zigbee_port({"sections": [], "rooms": [], "devices": [], "TemperatureFormat": "C",
                            "scenes": [{"id": 1, "name": "Door opened",
                                        "triggers": [{"device": DOOR, "template": 1, "name": "opened"}]}]})
    doc["devices"] += [
        {"id": DOOR, "name": "Door", "room": 0, "id_parent": ZIGBEE_ID, "altid": "5555", "mac": DOOR_EUI.upper(),
         "device_type": "urn:schemas-domovia-com:device:DoorSensor:1", "device_file": "D_ZbDoor.xml",
         "states": states([(HA, "Configured", "1"), (DEV, "SupportedClusters", "0000,0500"), (DEV, "HaEndpoint", "01"),
                           (DEV, "ZoneInfo", "0015,0000,01"), (SENSOR, "Tripped", "0")])},
        {"id": THERMOSTAT, "name": "Thermostat", "room": 0, "id_parent": ZIGBEE_ID, "altid": "6666",
         "mac": THERMOSTAT_EUI.upper(), "device_type": "urn:schemas-upnp-org:device:HVAC_ZoneThermostat:1",
         "device_file": "D_HVAC_ZoneThermostat1.xml",
         "states": states([(HA, "Configured", "1"), (DEV, "SupportedClusters", "0000,0201"), (DEV, "HaEndpoint", "01")])},
    ]
    root = hxengine.new_root("hx_zigbee_zones_", doc, DOOR_FILES, log_levels="1,2,3,10,22,27,35")
    sim = Coordinator(root, SECURITY_DEVICES)
    try:
        sim.start()
        with hxengine.served(root, timeout=60):
            hxengine.wait_for("Zigbee status OK", lambda: hxengine.variable_get(ZIGBEE_ID, NET, "NetStatusID") == "0",
                              timeout=60, detail=lambda: hxengine.log_tail(root))
            hxengine.wait_for("nodes loaded", lambda: "ZigbeeNode::loadFromDevice 0x6666 (%d)" % THERMOSTAT in
                              hxengine.read_log(root), detail=lambda: hxengine.log_tail(root))
            answer = sim.command({"cmd": "zone", "eui64": DOOR_EUI, "status": 1})
            assert answer and answer["ok"], answer
            hxengine.wait_for("door tripped", lambda: status_states(DOOR).get((SENSOR, "Tripped")) == "1",
                              detail=lambda: hxengine.log_tail(root))

            def trigger():
                return json.loads(hxengine.get("id=user_data"))["scenes"][0]["triggers"][0]
            hxengine.wait_for("scene run by the trip", lambda: trigger().get("last_run", 0) > 0,
                              detail=lambda: "%s\n%s" % (trigger(), hxengine.log_tail(root)))
            report(sim, THERMOSTAT_EUI, 0x0201, 0x0000, 0x29, 0x0834)
            hxengine.wait_for("thermostat temperature",
                              lambda: status_states(THERMOSTAT).get((TEMP, "CurrentTemperature")) == "21.00",
                              detail=lambda: hxengine.log_tail(root))
    finally:
        sim.stop()
        hxengine.remove(root)
