"""Whether a node that lists S0 holds the network key, as a hostile neighbour and an upgrading user
meet it, on the controller peer (tests/zwave/s0_decide.cjs): a lock included without security that
lists Security (node 2), an S0 lock (node 3) and a secure switch (node 4).

- A plain Security Commands Supported Report that claims to come from the S0 lock, before and after
  its set-up, changes nothing, and a Nonce Report lost once decides nothing: nothing of Door Lock
  reaches the S0 lock in the clear, and no secure node is taken for one without the key.
- Locks kept in user data from before the engine recorded what they showed of the key: see
  test_zwave_security_upgrade.py, which runs beside this file.

ctest runs this in a private network namespace (scripts/netns.sh).
"""
import os
import time

import pytest

import hxengine
from test_zwave_house import (ZWAVE_ID, action_once_taken, house_root, node_devices, remove_root,
                              start_until_configured, state)
from test_zwave_refusing_module import sends_to
from zwave_peer import ZWavePeer

pytestmark = hxengine.not_built

CONFIG = os.path.join(os.path.dirname(os.path.abspath(__file__)), "zwave", "s0_decide.cjs")
PLAIN_LOCK, SECURE_LOCK, SECURE_SWITCH = 2, 3, 4
NODES = (PLAIN_LOCK, SECURE_LOCK, SECURE_SWITCH)
ZWAVE_DEVICE = "urn:domovia-com:serviceId:ZWaveDevice1"
LOCK = "urn:domovia-com:serviceId:DoorLock1"
NO_KEY = "lists Security but has no network key"
PLAIN_CLAIM = "plain SECURITY_COMMANDS_SUPPORTED_REPORT dropped"
REFUSED = "to node %d command 0x62/0x1: the node's secure classes are not known yet, not sent in the clear"
PENDING = "code 2: the clear was not sent in the clear; its removal is pending"
NONCE_GET = [0x98, 0x40]
BOUND = 240


def variable(node, name, service=ZWAVE_DEVICE):
    return state(node_devices().get(node, {}), service, name)


def action(node, name, service=LOCK, **args):
    action_once_taken(lambda: node_devices()[node]["id"], service, name, **args)


def lock_mode(peer, node):
    return peer.control({"cmd": "state", "node": node})["state"].get("DoorLock_currentMode")


def secured(peer, node):
    return lock_mode(peer, node) in (255, "Secured")


def slot(peer, node, user):
    """The mock lock's status of a user slot (1 occupied; 0 or None free)."""
    return peer.control({"cmd": "state", "node": node})["state"].get("UserCode_userIdStatus_%d" % user)


def plain_to(lines, node, classes=(0x62, 0x63)):
    return ["#%d %02x %02x" % (i, *c) for i, c in enumerate(sends_to(lines, node)) if c[0] in classes]


def claim_plain_classes(peer):
    """A neighbour's plain Security Commands Supported Report (no class) with the S0 lock's id."""
    assert peer.control({"cmd": "raw", "node": SECURE_LOCK, "command": [0x98, 0x03, 0x00]})["ok"]


def obey_until(peer, root, node, lock, bound):
    """SetTarget on the lock every few seconds until the mock lock is in that state; the seconds it
    took."""
    start = time.monotonic()
    deadline = start + bound
    while True:
        action(node, "SetTarget", newTargetValue=int(lock))
        until = time.monotonic() + 5
        while time.monotonic() < until:
            if secured(peer, node) == lock:
                return time.monotonic() - start
            time.sleep(0.2)
        if time.monotonic() > deadline:
            pytest.fail("lock %d did not obey within %d s\n%s" % (node, bound, hxengine.log_tail(root, 8000)))


def test_plain_claims_and_a_lost_nonce_report_decide_nothing():
    root = house_root()
    try:
        with ZWavePeer(config=CONFIG, pty=root + "/dev/ttyS0") as peer:
            engine = start_until_configured(root, NODES, BOUND)
            try:
                hxengine.wait_for("both secure nodes decided", lambda: variable(SECURE_LOCK, "SecureClassesRead") == "1"
                                  and variable(SECURE_SWITCH, "SecureInclusion") == "1", timeout=120,
                                  detail=lambda: hxengine.log_tail(root, 8000))
            finally:
                assert engine.stop() == 0, "the engine did not stop in order"
            # Kept by an engine from before it read secure classes: the S0 lock's set-up is not
            # finished when the engine starts again, and the secure nodes' first Nonce Reports
            # are lost.
            forget_security_facts(root, (SECURE_LOCK, SECURE_SWITCH), secure_classes=True)
            for node in (SECURE_LOCK, SECURE_SWITCH):
                assert peer.control({"cmd": "drop", "node": node, "command": NONCE_GET, "count": 1})["ok"]
            log_mark = hxengine.log_size(root)
            wire_mark = len(peer.log_lines())
            engine = hxengine.Engine(root)
            engine.start(60)
            try:
                # A neighbour claims the lock takes nothing under S0, and the user unlocks at once.
                action(SECURE_LOCK, "SetTarget", newTargetValue=1)
                node_id = node_devices()[SECURE_LOCK]["id"]
                claim = "node %d device %d %s" % (SECURE_LOCK, node_id, PLAIN_CLAIM)
                claim_plain_classes(peer)
                # Frames wait while the engine waits for a node's nonce (up to 11 s each).
                hxengine.wait_for("the claim dropped", lambda: claim in hxengine.read_log(root, log_mark), timeout=90,
                                  detail=lambda: hxengine.log_tail(root, 8000))
                action(SECURE_LOCK, "SetTarget", newTargetValue=0)
                hxengine.wait_for("the unlock refused or sent", lambda: REFUSED % SECURE_LOCK in hxengine.read_log(
                    root, log_mark) or plain_to(peer.log_lines()[wire_mark:], SECURE_LOCK), timeout=60)
                assert not plain_to(peer.log_lines()[wire_mark:], SECURE_LOCK), "the unlock went in the clear"
                hxengine.wait_for("both secure nodes decided", lambda: variable(SECURE_LOCK, "SecureClassesRead") == "1"
                                  and variable(SECURE_SWITCH, "SecureInclusion") == "1", timeout=120,
                                  detail=lambda: hxengine.log_tail(root, 8000))
                assert variable(SECURE_LOCK, "SecureInclusion") == "1"
                # After the set-up, the same claim again; the lock obeys, under S0.
                claim_plain_classes(peer)
                hxengine.wait_for("the claim dropped again", lambda: hxengine.read_log(root, log_mark).count(claim) == 2,
                                  timeout=90, detail=lambda: hxengine.log_tail(root, 8000))
                obey_until(peer, root, SECURE_LOCK, True, 90)
                obey_until(peer, root, SECURE_LOCK, False, 90)
                assert variable(SECURE_LOCK, "SecureClassesRead") == "1"
            finally:
                assert engine.stop() == 0, "the engine did not stop in order"
            log = hxengine.read_log(root)
            for node in (SECURE_LOCK, SECURE_SWITCH):
                assert "node %d %s" % (node, NO_KEY) not in log
                assert any("peer: node %d leaves 152/64 unanswered" % node in s for s in peer.log_lines()[wire_mark:])
            lines = peer.log_lines()
            assert not plain_to(lines, SECURE_LOCK), "sent to the S0 lock in the clear: %s" % plain_to(lines, SECURE_LOCK)
            assert (0x98, 0x81) in sends_to(lines[wire_mark:], SECURE_LOCK)
    finally:
        remove_root(root)


def forget_security_facts(root, nodes, secure_classes=False):
    """The user data as an engine kept the nodes before it recorded what each showed of the key (and,
    with secure_classes, before it read which classes a node takes under S0: no class marked "S" or "B")."""
    doc = hxengine.read_user_data(root)
    for d in doc.get("devices", []):
        if not d or "states" not in d or d.get("id_parent") != ZWAVE_ID or str(d.get("altid")) not in map(str, nodes):
            continue
        d["states"] = [s for s in d["states"] if s.get("variable") not in (
            "SecureInclusion", "SecureClassesRead", "SecureNoKeyShown", "SecureNoKeyEvidence")]
        for s in d["states"]:
            if secure_classes and s.get("variable") == "Capabilities" and "|" in str(s.get("value")):
                head, classes = s["value"].split("|", 1)
                s["value"] = head + "|" + classes.replace("S", "").replace("B", "")
    hxengine.write_user_data(root, doc)


def keep_no_key_as_an_older_engine(root, nodes):
    """The user data as an earlier engine kept "no key" for the nodes: after one lost Nonce Report,
    without the mark of a decision made on the evidence taken now."""
    doc = hxengine.read_user_data(root)
    for d in doc.get("devices", []):
        if not d or "states" not in d or d.get("id_parent") != ZWAVE_ID or str(d.get("altid")) not in map(str, nodes):
            continue
        d["states"] = [s for s in d["states"] if s.get("variable") != "SecureNoKeyShown"]
        for s in d["states"]:
            if s.get("variable") == "SecureInclusion":
                s["value"] = "0"
    hxengine.write_user_data(root, doc)
