"""The Z-Wave network coming up in the engine, end to end on a temporary root: the network device's
ComPort is "/dev/ttyS0", where the controller peer's pseudo-terminal (tests/zwave: the zwave-js
mock controller with a binary switch 2, a multilevel switch 3 and a door lock 4) appears under the
root. The start reads the module, learns its node list and each node's protocol information; an
action asked on port 3480 reaches the mock switch through the controller. ctest runs this in a
private network namespace (scripts/netns.sh); by hand:
`bash scripts/netns.sh python3 -m pytest tests/test_zwave_network.py`.
"""
import os
import urllib.parse

import hxengine
from zwave_peer import ZWavePeer

pytestmark = hxengine.not_built

NET = "urn:domovia-com:serviceId:ZWaveNetwork1"
ZWAVE_ID = 1


def root_with_zwave():
    doc = hxengine.with_networks({"sections": [], "rooms": [], "scenes": [], "devices": [
        {"id": ZWAVE_ID, "name": "ZWave", "room": 0, "id_parent": 0, "category_num": 1,
         "device_type": "urn:schemas-domovia-com:device:ZWaveNetwork:1", "device_file": "D_ZWaveNetwork1.xml",
         "states": [{"id": 0, "service": NET, "variable": "ComPort", "value": "/dev/ttyS0"}]}]})
    return hxengine.new_root("hx_zwave_", doc, log_levels="1,2,3,10,24,35")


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

                # Malformed requests are refused and queue nothing.
                sent = len([s for s in peer.log_lines() if " H>C " in s and " 00 13 " in s])
                refused = action("SendData", Node=2, Data="x25")
                assert "-115" in refused or "recognizable" in refused, refused
                refused = action("PutByte", StartAddress="0x14FD", Value="1")
                assert "-115" in refused or "recognizable" in refused, refused
                assert len([s for s in peer.log_lines() if " H>C " in s and " 00 13 " in s]) == sent
            finally:
                engine.stop()
    finally:
        hxengine.remove(root)
