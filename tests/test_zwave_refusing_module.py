"""The small house of tests/zwave/five_nodes.cjs behind a module that refuses Send Data at random
(the peer's HX_ZWAVE_REFUSE: response retVal 0, as a module with a full transmit queue answers,
whether it is busy or not; seeded, so a run repeats). Every node, the S0 lock included, still gets
configured; the refusals were really met and tried again after a pause; and nothing the engine
sends to the lock goes out in the clear, the lock command of a user included. How long it takes is
bench_zwave_house's figure, not this test's. ctest runs this in a private network namespace
(scripts/netns.sh).
"""
import re
import urllib.parse

import pytest

import hxengine
from test_zwave_house import CONFIG, LOCK_NODE, house_root, node_devices, remove_root, run_house
from zwave_peer import ZWavePeer

pytestmark = hxengine.not_built

LOCK = "urn:domovia-com:serviceId:DoorLock1"
# A Send Data request on the wire: "H>C 01 LEN 00 13 NODE CMDLEN CLASS ...".
SEND_DATA = re.compile(r" H>C 01 [0-9A-F]{2} 00 13 ([0-9A-F]{2}) [0-9A-F]{2} ([0-9A-F]{2}) ([0-9A-F]{2})")
REFUSAL = " C>H 01 04 01 13 00 "


def sends_to(lines, node):
    """(class, command) of every Send Data request written to node."""
    out = []
    for line in lines:
        m = SEND_DATA.search(line)
        if m and int(m.group(1), 16) == node:
            out.append((int(m.group(2), 16), int(m.group(3), 16)))
    return out


# The classes the mock lock names in its node information frame, not under S0 (five_nodes.cjs):
# once the lock has said which classes it takes under S0, these may go in the clear.
LOCK_PLAIN_CLASSES = {0x72, 0x86}


def assert_lock_never_in_the_clear(lines, secure_classes_read=False):
    """Nothing goes to the lock in the clear before its first encrypted frame (the engine's question
    for its secure classes), and after it only the classes it announces in the clear; the rest is
    S0's own: a nonce exchange or the encrypted envelope."""
    sends = sends_to(lines, LOCK_NODE)
    first_secure = len(sends) if secure_classes_read else (
        sends.index((0x98, 0x81)) if (0x98, 0x81) in sends else len(sends))
    plain = [(i, c) for i, c in enumerate(sends) if c[0] != 0x98 and (i < first_secure or c[0] not in LOCK_PLAIN_CLASSES)]
    assert not plain, "sent to the lock in the clear: %s" % ["#%d %02x %02x" % (i, *c) for i, c in plain]
    assert (0x98, 0x81) in sends


@pytest.mark.parametrize("refuse", ["10:7", "3:11"], ids=["one_in_ten", "one_in_three"])
def test_every_node_is_configured_behind_a_refusing_module(refuse, monkeypatch):
    monkeypatch.setenv("HX_ZWAVE_REFUSE", refuse)
    root = house_root()
    try:
        with ZWavePeer(config=CONFIG, pty=root + "/dev/ttyS0") as peer:
            engine, elapsed = run_house(peer, root)
            try:
                print("every node configured %.1f s after the engine's start, module refusing %s" % (elapsed, refuse))
                lines = peer.log_lines()
                log = hxengine.read_log(root)
                assert sum(REFUSAL in s for s in lines) > 0
                # A refusal ends the link's wait at once and is tried again after a pause.
                assert "refused by the module (retVal 0)" in log, hxengine.log_tail(root)
                assert re.search(r"refused by the module \(\d+ in a row\): again in \d+ s", log)
                assert_lock_never_in_the_clear(lines)

                # The user locks the door: the command reaches the lock under S0 only.
                lock = node_devices()[LOCK_NODE]["id"]
                before = len(lines)
                answer = hxengine.get(urllib.parse.urlencode(
                    {"id": "action", "DeviceNum": lock, "serviceId": LOCK, "action": "SetTarget",
                     "newTargetValue": 1}))
                assert answer and "JobID" in answer, answer
                hxengine.wait_for("the lock locked", lambda: peer.control({"cmd": "state", "node": LOCK_NODE})[
                    "state"].get("DoorLock_currentMode") in (255, "Secured"), timeout=90,
                    detail=lambda: str(peer.control({"cmd": "state", "node": LOCK_NODE})) + hxengine.log_tail(root))
                after = peer.log_lines()[before:]
                assert (0x62, 0x01) not in sends_to(after, LOCK_NODE)
                assert_lock_never_in_the_clear(after, secure_classes_read=True)
            finally:
                assert engine.stop() is not None, "the engine had to be killed"
    finally:
        remove_root(root)
