"""Zigbee pairing end to end on a temporary root: the engine's Zigbee network on the coordinator
simulator (tests/zbsim/zbsim.py) with no device paired yet. A user opens the network with the
OpenJoin action (asking for the engine's reload once devices were added), the simulator's light
joins, and the light comes out interviewed and configured as a dimmable light; once the pairing
window has closed the engine ends for its reload ("new zigbee device"); started again, it switches the
light. ctest runs this in a private network
namespace (scripts/netns.sh); by hand:
`bash scripts/netns.sh python3 -m pytest tests/test_zigbee_pairing.py`.
"""
import json
import re

import hxengine
from test_zigbee_devices import HA, SWITCH, curl, sends_to, with_zigbee_port
from test_zigbee_network import NET, ZIGBEE_ID, Coordinator

pytestmark = hxengine.not_built

LIGHT_EUI = "0022a30000007777"
SIM_DEVICES = json.dumps([
    {"eui64": LIGHT_EUI, "short": "0x7abc", "joined": False,
     "endpoints": [{"id": 1, "profile": "0x0104", "device": "0x0101", "in": ["0x0000", "0x0006", "0x0008"],
                    "out": []}],
     "attributes": {"0x0000": {"0x0004": {"type": "0x42", "value": "Acme"}, "0x0005": {"type": "0x42", "value": "L1"}},
                    "0x0006": {"0x0000": {"type": "0x10", "value": 0}},
                    "0x0008": {"0x0000": {"type": "0x20", "value": 0}}}},
])


def paired_light():
    """The device made for the light (by its MAC), or None."""
    devices = json.loads(hxengine.get("id=user_data"))["devices"]
    return next((d for d in devices if d.get("mac", "").upper() == LIGHT_EUI.upper()), None)


def zigbee_up(root):
    hxengine.wait_for("Zigbee status OK", lambda: hxengine.variable_get(ZIGBEE_ID, NET, "NetStatusID") == "0",
                      timeout=60, detail=lambda: hxengine.log_tail(root))


def test_a_light_joining_through_open_join_ends_configured_and_obeys():
    doc = with_zigbee_port({"sections": [], "rooms": [], "scenes": [], "devices": []})
    root = hxengine.new_root("hx_zigbee_pairing_", doc, log_levels="1,2,3,10,22,27,35")
    sim = Coordinator(root, SIM_DEVICES)
    try:
        sim.start()
        engine = hxengine.Engine(root).start(60)
        try:
            zigbee_up(root)
            answer = curl("id=action&DeviceNum=%d&serviceId=%s&action=OpenJoin&Duration=15&Reload=1" % (ZIGBEE_ID, NET))
            assert re.search(r"<JobID>\d+</JobID>", answer), answer
            hxengine.wait_for("joining open", lambda: sim.command({"cmd": "state"})["joining"],
                              detail=lambda: hxengine.log_tail(root))
            permits = [e for e in sim.command({"cmd": "log"})["log"] if e["type"] == "permit_join"]
            assert permits[-1]["seconds"] == 15, permits
            answer = sim.command({"cmd": "join", "eui64": LIGHT_EUI})
            assert answer and answer["ok"], answer

            light = hxengine.wait_for("light paired", paired_light, timeout=60, detail=lambda: hxengine.log_tail(root))
            number = int(light["id"])
            hxengine.wait_for("light configured", lambda: hxengine.variable_get(number, HA, "Configured") == "1",
                              timeout=60, detail=lambda: hxengine.log_tail(root))
            light = paired_light()
            assert light["id_parent"] == ZIGBEE_ID
            assert light["altid"] == "7abc"
            assert light["device_file"] == "D_DimmableLight1.xml"
            assert int(light["category_num"]) == 2
            assert light["manufacturer"] == "Acme"
            # Interviewed on the wire: endpoints, descriptors, Basic read, bindings, reporting.
            requests = [(e["profile"], e["cluster"]) for e in sim.command({"cmd": "log"})["log"]
                        if e["dir"] == "rx" and e["type"] == "send" and e["dest"] == 0x7abc]
            for wanted in [(0, 0x0005), (0, 0x0004), (0, 0x0003), (0x0104, 0x0000), (0, 0x0021)]:
                assert wanted in requests, requests

            # The window closes and the engine ends for its reload (the start script would start it
            # again).
            hxengine.wait_for("reload asked", lambda: "new zigbee device" in hxengine.read_log(root), timeout=60,
                              detail=lambda: hxengine.log_tail(root))
            hxengine.wait_exit(engine, root, timeout=60)
            assert engine.proc.returncode == 0, hxengine.log_tail(root)
        finally:
            engine.stop()

        # The start script starts the engine again on the same root: the new light is a whole
        # device now and switches at once.
        engine = hxengine.Engine(root).start(60)
        try:
            zigbee_up(root)
            before = len(sends_to(sim, 0x7abc, 8))
            answer = curl("id=action&DeviceNum=%d&serviceId=%s&action=SetTarget&newTargetValue=1" % (number, SWITCH))
            assert re.search(r"<JobID>\d+</JobID>", answer), answer
            # A dimmable light goes on through Move to Level with On/Off, to its full level.
            sent = hxengine.wait_for("On on the wire", lambda: sends_to(sim, 0x7abc, 8)[before:], timeout=30,
                                     detail=lambda: hxengine.log_tail(root))
            assert sent[0][:2] == "11" and sent[0][4:8] == "04fe", sent
            hxengine.wait_for("light on", lambda: hxengine.variable_get(number, SWITCH, "Status") == "1", timeout=30,
                              detail=lambda: hxengine.log_tail(root))
        finally:
            engine.stop()
    finally:
        sim.stop()
        hxengine.remove(root)
