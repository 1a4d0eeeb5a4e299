"""A network with one plainly included node that lists Security, on the controller peer
(tests/zwave/s0_network.cjs): a plain switch that lists Security (node 2), an S0 lock (3), a plain
switch (4) and a plain dimmer (5).

- Fresh, the network is configured in one pass: the switch's unanswered security question throws
  nothing of its configuration away and holds no other node, and every node obeys.
- The S0 lock, kept in user data from before its security was recorded, whose Nonce Reports a
  neighbour suppresses: the engine's questions to it hold no other node's commands; it may end up
  taken for a lock without the key on that silence, but no code ever goes to it in the clear (a PIN
  set is refused with the way to set one), also after a restart while the suppression goes on, whose
  start asks it once more; once the reports pass again, the next start asks it again and it is
  secure, and stays so.

ctest runs this in a private network namespace (scripts/netns.sh).
"""
import os
import re
import time

import hxengine
from test_zwave_house import house_root, remove_root, start_until_configured
from test_zwave_security_decision import NONCE_GET, action, forget_security_facts, obey_until, slot, variable
from test_zwave_refusing_module import sends_to
from zwave_peer import ZWavePeer

pytestmark = hxengine.not_built

CONFIG = os.path.join(os.path.dirname(os.path.abspath(__file__)), "zwave", "s0_network.cjs")
PLAIN_SECURITY_SWITCH, SECURE_LOCK, SWITCH, DIMMER = 2, 3, 4, 5
NODES = (PLAIN_SECURITY_SWITCH, SECURE_LOCK, SWITCH, DIMMER)
SWITCH_POWER = "urn:upnp-org:serviceId:SwitchPower1"
DIMMING = "urn:upnp-org:serviceId:Dimming1"
# Far above what the configuration takes (bench/zwave_house.cpp measures it: a few seconds) and far
# below the 95 s it took while each unanswered question held the network and threw the
# configuration away.
CONFIGURED_BOUND = 45
# An ordinary command's way to the node and back on a loaded machine, well short of the 11 s a
# Nonce Get once held every other node's frames.
NOT_HELD_BOUND = 6
CODE_REFUSED = "Include the lock again with security"
ASKED_AGAIN = "AskSecurity node %d is taken to have no network key on its silence alone: asked again"
# A User Code Set that carries a code (status byte not 0), written to the lock: its class and
# command follow node and length in the Send Data request.
CODE_IN_THE_CLEAR = re.compile(r" H>C 01 [0-9A-F]{2} 00 13 03 [0-9A-F]{2} 63 01 [0-9A-F]{2} (?!00)[0-9A-F]{2} ")


def binary(peer, node):
    return peer.control({"cmd": "state", "node": node})["state"].get("BinarySwitch_currentValue")


def level(peer, node):
    return peer.control({"cmd": "state", "node": node})["state"].get("MultilevelSwitch_currentValue")


def switch_to(peer, node, on, timeout):
    """SetTarget on a switch and the seconds until the mock switch is in that state."""
    start = time.monotonic()
    action(node, "SetTarget", service=SWITCH_POWER, newTargetValue=int(on))
    hxengine.wait_for("switch %d %s" % (node, "on" if on else "off"),
                      lambda: binary(peer, node) in ((True, 99, 255) if on else (False, 0)), timeout=timeout)
    return time.monotonic() - start


def lock_security_lines(root):
    return "\n".join(line for line in hxengine.read_log(root).splitlines()
                     if "node %d" % SECURE_LOCK in line and ("Secur" in line or "Nonce" in line or "sec_ask" in line))[-6000:]


def codes_in_the_clear(peer):
    return [s for s in peer.log_lines() if CODE_IN_THE_CLEAR.search(s)]


def test_a_fresh_network_is_configured_at_once_and_every_node_obeys():
    root = house_root()
    try:
        with ZWavePeer(config=CONFIG, pty=root + "/dev/ttyS0") as peer:
            start = time.monotonic()
            engine = start_until_configured(root, NODES, CONFIGURED_BOUND)
            took = time.monotonic() - start
            print("configured %.1f s after the start" % took)
            try:
                log = hxengine.read_log(root)
                assert "ChildChanged aborting" not in log, "a configuration was thrown away"
                switch_to(peer, PLAIN_SECURITY_SWITCH, True, 30)
                switch_to(peer, SWITCH, True, 30)
                action(DIMMER, "SetLoadLevelTarget", service=DIMMING, newLoadlevelTarget=40)
                hxengine.wait_for("the dimmer at 40", lambda: level(peer, DIMMER) in (39, 40), timeout=30)
                obey_until(peer, root, SECURE_LOCK, True, 60)
                assert variable(SECURE_LOCK, "SecureInclusion") == "1"
                assert variable(PLAIN_SECURITY_SWITCH, "SecureInclusion") != "1"
            finally:
                assert engine.stop() == 0, "the engine did not stop in order"
            # The switch that lists Security: its question cost one Nonce Get during the
            # configuration, not one per encrypted send.
            lines = peer.log_lines()
            assert sends_to(lines, PLAIN_SECURITY_SWITCH).count((0x98, 0x40)) <= 5, sends_to(lines, PLAIN_SECURITY_SWITCH)
    finally:
        remove_root(root)


def test_a_suppressed_lock_holds_no_one_up_and_gets_no_code_in_the_clear():
    root = house_root()
    try:
        with ZWavePeer(config=CONFIG, pty=root + "/dev/ttyS0") as peer:
            engine = start_until_configured(root, NODES, 240)
            assert engine.stop() == 0, "the engine did not stop in order"
            # Older user data, and a neighbour that suppresses every Nonce Report of the lock.
            forget_security_facts(root, (SECURE_LOCK,), secure_classes=True)
            assert peer.control({"cmd": "drop", "node": SECURE_LOCK, "command": NONCE_GET, "count": 100000})["ok"]
            log_mark = hxengine.log_size(root)
            engine = hxengine.Engine(root)
            engine.start(60)
            try:
                # While the lock's questions go unanswered, the other switch obeys each time
                # without waiting behind them; the user tries a code now and then.
                on = True
                tries = 0
                worst = 0.0
                asked = lambda: sends_to(peer.log_lines(), SECURE_LOCK).count((0x98, 0x40))
                # Once the engine's start is done (its first command may wait behind the start's
                # own work), each command is timed.
                switch_to(peer, SWITCH, False, 60)
                first = asked()
                deadline = time.monotonic() + 150
                while variable(SECURE_LOCK, "SecureInclusion") != "0" or asked() < first + 2:
                    assert time.monotonic() < deadline, hxengine.log_tail(root, 8000)
                    worst = max(worst, switch_to(peer, SWITCH, on, 30))
                    on = not on
                    tries += 1
                    if tries % 4 == 0:
                        action(SECURE_LOCK, "SetPin", user=3, UserCodeName="Guest", newPin="1357")
                print("the other switch obeyed within %.1f s at worst" % worst)
                assert worst < NOT_HELD_BOUND, "a command waited behind the lock's Nonce Get"
                # Taken for a lock without the key on its silence alone: a code is refused, with
                # the way to set one.
                action(SECURE_LOCK, "SetPin", user=3, UserCodeName="Guest", newPin="1357")
                hxengine.wait_for("the code refused", lambda: CODE_REFUSED in hxengine.read_log(root, log_mark),
                                  timeout=60, detail=lambda: hxengine.log_tail(root, 8000))
                assert variable(SECURE_LOCK, "SecureNoKeyEvidence")
            finally:
                assert engine.stop() == 0, "the engine did not stop in order"
            assert not codes_in_the_clear(peer), codes_in_the_clear(peer)

            # Restarted while the reports are still suppressed: the start asks the lock once more,
            # the silence changes nothing of what was decided, and a code is still refused.
            log_mark = hxengine.log_size(root)
            wire_mark = len(peer.log_lines())
            engine = hxengine.Engine(root)
            engine.start(60)
            try:
                hxengine.wait_for("the lock asked again", lambda: ASKED_AGAIN % SECURE_LOCK in hxengine.read_log(
                    root, log_mark), timeout=60, detail=lambda: lock_security_lines(root))
                action(SECURE_LOCK, "SetPin", user=3, UserCodeName="Guest", newPin="1357")
                hxengine.wait_for("the code refused", lambda: CODE_REFUSED in hxengine.read_log(root, log_mark),
                                  timeout=60, detail=lambda: hxengine.log_tail(root, 8000))
                assert variable(SECURE_LOCK, "SecureInclusion") == "0"
            finally:
                assert engine.stop() == 0, "the engine did not stop in order"
            assert sends_to(peer.log_lines()[wire_mark:], SECURE_LOCK).count((0x98, 0x40)) == 1, \
                sends_to(peer.log_lines()[wire_mark:], SECURE_LOCK)
            assert not codes_in_the_clear(peer), codes_in_the_clear(peer)

            # The reports pass again: the next start asks once more, and the lock is secure.
            assert peer.control({"cmd": "drop", "node": SECURE_LOCK, "command": NONCE_GET, "count": 0})["ok"]
            engine = hxengine.Engine(root)
            engine.start(60)
            try:
                hxengine.wait_for("the lock secure again", lambda: variable(SECURE_LOCK, "SecureInclusion") == "1",
                                  timeout=90, detail=lambda: lock_security_lines(root))
                obey_until(peer, root, SECURE_LOCK, True, 60)
                action(SECURE_LOCK, "SetPin", user=3, UserCodeName="Guest", newPin="1357")
                hxengine.wait_for("the code in the lock", lambda: slot(peer, SECURE_LOCK, 3) == 1, timeout=90,
                                  detail=lambda: hxengine.log_tail(root, 8000))
            finally:
                assert engine.stop() == 0, "the engine did not stop in order"
            # Kept: the next start takes it as secure.
            engine = hxengine.Engine(root)
            engine.start(60)
            try:
                assert variable(SECURE_LOCK, "SecureInclusion") == "1"
                obey_until(peer, root, SECURE_LOCK, False, 60)
            finally:
                assert engine.stop() == 0, "the engine did not stop in order"
            assert not codes_in_the_clear(peer), codes_in_the_clear(peer)
    finally:
        remove_root(root)
