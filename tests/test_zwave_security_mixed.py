"""Nodes that offer S0 and nodes that use it, side by side on the controller peer
(tests/zwave/s0_mixed.cjs): a binary switch that lists Security but was included without it, a
switch included securely whose secure class list is empty, and an S0 door lock. Both switches obey
SetTarget, the first on the wire in the clear, before and after a restart; the lock gets nothing in
the clear; what the engine learnt of each node's key is kept in the user data, and the switch
without one is named so once in the log. ctest runs this in a private network namespace
(scripts/netns.sh).
"""
import os
import re

import hxengine
from test_zwave_house import (SWITCH, action_once_taken, house_root, node_devices, remove_root, start_until_configured,
                              state)
from test_zwave_refusing_module import sends_to
from zwave_peer import ZWavePeer

pytestmark = hxengine.not_built

CONFIG = os.path.join(os.path.dirname(os.path.abspath(__file__)), "zwave", "s0_mixed.cjs")
PLAIN_SWITCH, SECURE_SWITCH, LOCK_NODE = 2, 3, 4
NODES = (PLAIN_SWITCH, SECURE_SWITCH, LOCK_NODE)
ZWAVE_DEVICE = "urn:domovia-com:serviceId:ZWaveDevice1"
LOCK = "urn:domovia-com:serviceId:DoorLock1"
NO_KEY = "lists Security but has no network key"
BOUND = 240


def variable(device, name, service=ZWAVE_DEVICE):
    return state(device, service, name)


def switch_to(peer, root, node, on):
    """SetTarget on a switch's device; waits until the mock switch is in that state."""
    action_once_taken(node_devices()[node]["id"], SWITCH, "SetTarget", newTargetValue=int(on))
    hxengine.wait_for("switch %d %s" % (node, "on" if on else "off"), lambda: peer.control(
        {"cmd": "state", "node": node})["state"].get("BinarySwitch_currentValue") in (
        (True, 99, 255) if on else (False, 0)), timeout=90,
        detail=lambda: str(peer.control({"cmd": "state", "node": node})) + hxengine.log_tail(root, 6000))


def plain_to_lock(lines):
    """The commands written to the lock in the clear that are not S0's own nor the two classes its
    node information names outside S0, which may go in the clear once it is known secure."""
    sends = sends_to(lines, LOCK_NODE)
    first_secure = sends.index((0x98, 0x81)) if (0x98, 0x81) in sends else len(sends)
    return ["#%d %02x %02x" % (i, *c) for i, c in enumerate(sends)
            if c[0] != 0x98 and (i < first_secure or c[0] not in (0x72, 0x86))]


def test_a_switch_included_without_security_obeys_beside_an_s0_lock_and_a_secure_switch():
    root = house_root()
    try:
        with ZWavePeer(config=CONFIG, pty=root + "/dev/ttyS0") as peer:
            engine = start_until_configured(root, NODES, BOUND)
            try:
                mark = len(peer.log_lines())
                switch_to(peer, root, PLAIN_SWITCH, True)
                # In the clear on the wire: a Binary Switch Set to node 2, not an S0 envelope.
                assert any(" H>C " in s and re.search(" 00 13 02 03 25 01 (FF|63) ", s) for s in peer.log_lines()[mark:])
                switch_to(peer, root, SECURE_SWITCH, True)
                # "No key" takes Nonce Gets left unanswered at separate times, while the switch
                # answers plain frames; until then it obeys in the clear as it did above.
                hxengine.wait_for("the plain switch decided", lambda: variable(
                    node_devices()[PLAIN_SWITCH], "SecureInclusion") == "0", timeout=120,
                    detail=lambda: hxengine.log_tail(root, 6000))
                log = hxengine.read_log(root)
                assert log.count(NO_KEY) == 1, hxengine.log_tail(root, 6000)
                assert "node %d %s" % (PLAIN_SWITCH, NO_KEY) in log
                devices = node_devices()
                assert variable(devices[PLAIN_SWITCH], "SecureInclusion") == "0"
                assert variable(devices[SECURE_SWITCH], "SecureInclusion") == "1"
                assert variable(devices[LOCK_NODE], "SecureInclusion") == "1"
            finally:
                assert engine.stop() == 0, "the engine did not stop in order"

            # After a restart, from what the user data kept.
            log_mark = hxengine.log_size(root)
            engine = hxengine.Engine(root)
            engine.start(60)
            try:
                mark = len(peer.log_lines())
                switch_to(peer, root, PLAIN_SWITCH, False)
                assert any(" H>C " in s and " 00 13 02 03 25 01 00 " in s for s in peer.log_lines()[mark:])
                switch_to(peer, root, SECURE_SWITCH, False)
                action_once_taken(node_devices()[LOCK_NODE]["id"], LOCK, "SetTarget", newTargetValue=1)
                hxengine.wait_for("the lock locked", lambda: peer.control({"cmd": "state", "node": LOCK_NODE})[
                    "state"].get("DoorLock_currentMode") in (255, "Secured"), timeout=90,
                    detail=lambda: hxengine.log_tail(root, 6000))
                assert NO_KEY not in hxengine.read_log(root, log_mark), "said more than once"
            finally:
                assert engine.stop() == 0, "the engine did not stop in order"
            lines = peer.log_lines()
            assert not plain_to_lock(lines), "sent to the lock in the clear: %s" % plain_to_lock(lines)
            assert (0x62, 0x01) not in sends_to(lines, LOCK_NODE)
    finally:
        remove_root(root)
