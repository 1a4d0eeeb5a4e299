"""The Z-Wave network in the running engine, end to end on a temporary root, against the controller
peer (tests/zwave: the zwave-js mock controller) whose network starts with no node but the
controller: the network's status in `status`, a node included without a reload that takes
actions at once, and the job notification that an action's "callback" number asks for, which
reaches the event server (the local HTTPS cloud of the alert tests, tests/cloud_server.py).

ctest runs this in a private network namespace (scripts/netns.sh); by hand:
`bash scripts/netns.sh python3 -m pytest tests/test_zwave_runtime.py`.
"""
import json
import os
import tempfile
import urllib.parse

import pytest

import hxengine
from cloud_server import CloudServer
from zwave_peer import ZWavePeer

pytestmark = hxengine.not_built

NET = "urn:domovia-com:serviceId:ZWaveNetwork1"
SWITCH = "urn:upnp-org:serviceId:SwitchPower1"
ZWAVE_ID = 1
SERIAL = 35007001
NEW_NODE = 7


def action(device, service, name, **arguments):
    query = dict({"id": "action", "DeviceNum": device, "serviceId": service, "action": name}, **arguments)
    return hxengine.get(urllib.parse.urlencode(query))


@pytest.fixture(scope="module")
def network():
    """The engine on a root with the Z-Wave network device only (no node device), the peer with an
    empty network, and the cloud stand-in as the event server."""
    cloud = CloudServer({"answers": {"/log_job.php": [[200, "OK"]]}})
    doc = {"sections": [], "rooms": [], "scenes": [], "devices": [
        {"id": ZWAVE_ID, "name": "ZWave", "room": 0, "id_parent": 0, "category_num": 1,
         "device_type": "urn:schemas-domovia-com:device:ZWaveNetwork:1", "device_file": "D_ZWaveNetwork1.xml",
         "states": [{"id": 0, "service": NET, "variable": "ComPort", "value": "/dev/ttyS0"}]}]}
    root = hxengine.new_root("hx_zwrt_", doc, log_levels="1,2,3,4,6,10,24,35")
    cloud.configure_cloud(root, SERIAL)
    os.makedirs(root + "/dev", exist_ok=True)
    config = tempfile.NamedTemporaryFile("w", suffix=".json", delete=False)
    json.dump({"nodes": []}, config)
    config.close()
    peer = ZWavePeer(config=config.name, pty=root + "/dev/ttyS0")
    engine = None
    try:
        peer.__enter__()
        engine = hxengine.Engine(root).start(timeout=60)
        # The first start makes the controller's own device and reloads, as a controller that
        # meets its network for the first time does; the start script would start it again.
        for _ in range(3):
            hxengine.wait_for("running network or reload", lambda: engine.proc.poll() is not None or
                              status().get("ZWaveStatus") == 1, timeout=120, detail=lambda: hxengine.log_tail(root))
            if engine.proc.poll() is None:
                break
            engine.start(timeout=60)
        yield {"root": root, "peer": peer, "cloud": cloud, "engine": engine, "node": {}}
    finally:
        if engine:
            engine.stop()
        peer.stop()
        cloud.close()
        os.unlink(config.name)
        hxengine.remove(root)


def status():
    """The status answer, or {} while the engine answers nothing or, stopping for its reload, answers
    "Exiting"."""
    answer = hxengine.get("id=status")
    return json.loads(answer) if answer and answer != "Exiting" else {}


def included_switch(net):
    """The device of mock node 7, a binary switch included through AddNodes with Reload 0 (once
    per module)."""
    if "device" in net["node"]:
        return net["node"]["device"]
    root, peer = net["root"], net["peer"]
    hxengine.wait_for("running network", lambda: status().get("ZWaveStatus") == 1, timeout=90,
                      detail=lambda: hxengine.log_tail(root))
    assert peer.control({"cmd": "include", "node": {
        "id": NEW_NODE, "listening": True, "basic": 4, "generic": 0x10, "specific": 1,
        "commandClasses": [{"id": 0x25}, {"id": 0x72, "version": 2}, {"id": 0x86, "version": 2}]}})["ok"]
    answer = action(ZWAVE_ID, NET, "AddNodes", Reload=0)
    assert "JobID" in (answer or ""), answer

    def device():
        for d in json.loads(hxengine.get("id=user_data"))["devices"]:
            if d.get("id_parent") == ZWAVE_ID and str(d.get("altid")) == str(NEW_NODE):
                return d["id"]
        return None

    number = hxengine.wait_for("device of node 7", device, timeout=90, detail=lambda: hxengine.log_tail(root))
    hxengine.wait_for("the inclusion's end", lambda: "ZWJob_AddRemoveNodes::CheckForResend" in hxengine.read_log(root)
                      or "Done. Added 1 nodes" in hxengine.read_log(root), timeout=120,
                      detail=lambda: hxengine.log_tail(root))
    net["node"]["device"] = number
    return number


def test_status_shows_the_network_running(network):
    status_now = hxengine.wait_for("ZWaveStatus 1", lambda: status().get("ZWaveStatus") == 1 and status(),
                                   timeout=90, detail=lambda: hxengine.log_tail(network["root"]))
    assert status_now["ZWaveStatus"] == 1
    assert hxengine.variable_get(ZWAVE_ID, NET, "NetStatusID") == "1"


def test_a_node_included_without_reload_takes_actions_at_once(network):
    root, peer, engine = network["root"], network["peer"], network["engine"]
    number = included_switch(network)
    # The same process: no reload came in between.
    assert engine.proc.poll() is None
    assert "Invalid service/action/device" not in (action(number, SWITCH, "SetTarget", newTargetValue=0) or "")
    answer = hxengine.wait_answer(urllib.parse.urlencode(
        {"id": "action", "DeviceNum": number, "serviceId": SWITCH, "action": "SetTarget", "newTargetValue": 1}),
        lambda a: "JobID" in a, timeout=30)
    assert "JobID" in (answer or ""), answer
    # A Binary Switch Set that switches on goes to node 7.
    lines = peer.wait_for_log(lambda s: " H>C " in s and " 00 13 07 03 25 01 " in s and
                              " 00 13 07 03 25 01 00 " not in s, timeout=60)
    assert any(" C>H " in s and " 01 04 01 13 01 " in s for s in lines), "the module took it"
    assert "JobHandler_Hubrix::HandleActionRequest can't find" not in hxengine.read_log(root)


def test_an_action_with_a_callback_number_posts_one_job_notification_when_its_job_ends(network):
    root, cloud = network["root"], network["cloud"]
    number = included_switch(network)
    answer = hxengine.wait_answer(urllib.parse.urlencode(
        {"id": "action", "DeviceNum": number, "serviceId": SWITCH, "action": "SetTarget", "newTargetValue": 0,
         "callback": 7}), lambda a: "JobID" in a, timeout=30)
    assert "JobID" in (answer or ""), answer

    def notifications():
        return [r for r in cloud.records() if r["path"].startswith("/log_job.php?")]

    sent = hxengine.wait_for("job notification", notifications, timeout=60, detail=lambda: hxengine.log_tail(root))
    query = urllib.parse.parse_qs(urllib.parse.urlsplit(sent[0]["path"]).query)
    assert query["ID"] == ["7"]
    assert query["PK_AccessPoint"] == [str(SERIAL)]
    assert query["Status"] == ["4"], query
    # Once: the server said OK, nothing is sent again (a retry would come 30 s later).
    hxengine.wait_for("the notification's answer", lambda: "RAServerSync::SendJobNotification ID" in
                      hxengine.read_log(root), timeout=30, detail=lambda: hxengine.log_tail(root))
    assert len(notifications()) == 1
