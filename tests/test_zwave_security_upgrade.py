"""Locks kept in user data from before the engine recorded what they showed of the key, on the
controller peer (tests/zwave/s0_decide.cjs: a lock included without security that lists Security,
node 2, an S0 lock, node 3, and a secure switch, node 4), decided by the engine's own questions
after the start:

- the plain lock obeys within a minute of the start, with no reconfiguration, also when the power
  is cut before its third silence (the silences counted are written with the node as they are
  counted, so the count goes on), after a cut once it is decided and after an orderly restart; the
  S0 lock stays encrypted;
- the plain lock, taken for one without the key on its silence alone, is set no code in the clear
  (the refusal says how to set one); a code entered at its keypad is revoked: the clear, refused
  while the lock was undecided, stays pending and reaches the lock once it is decided;
- "no key" kept by an earlier engine on one lost Nonce Report is asked again.

ctest runs this in a private network namespace (scripts/netns.sh), beside
test_zwave_security_decision.py.
"""
import time

import hxengine
from test_zwave_house import remove_root, house_root, start_until_configured
from test_zwave_refusing_module import sends_to
from test_zwave_security_decision import (BOUND, CONFIG, LOCK, NODES, PENDING, PLAIN_LOCK, SECURE_LOCK, action,
                                          forget_security_facts, keep_no_key_as_an_older_engine, obey_until, plain_to,
                                          slot, variable)
from zwave_peer import ZWavePeer

pytestmark = hxengine.not_built

CODE_REFUSED = "Include the lock again with security"
# A code entered at the plain lock's keypad, which the lock reports: user 2, occupied, "2468".
KEYPAD_CODE = [0x63, 0x03, 0x02, 0x01, 0x32, 0x34, 0x36, 0x38]
# The power is cut within this long after the start, before the minute within which the lock obeys.
RESTART_AFTER = 40
SECOND_SILENCE = "NonceGetUnanswered node %d acknowledged a Nonce Get and never answered it (2 of 3)"


def power_cut(engine):
    """Ends the engine as a power cut would: no stop, no save."""
    engine.proc.kill()
    engine.proc.wait()


def test_locks_from_older_user_data_are_decided_without_a_reconfigure():
    root = house_root()
    try:
        with ZWavePeer(config=CONFIG, pty=root + "/dev/ttyS0") as peer:
            # First run: the network comes up and the plain lock is decided on its silence: a code
            # is not set in the clear; one entered at its keypad is in the lock.
            engine = start_until_configured(root, NODES, BOUND)
            try:
                hxengine.wait_for("the plain lock decided", lambda: variable(PLAIN_LOCK, "SecureInclusion") == "0",
                                  timeout=120, detail=lambda: hxengine.log_tail(root, 8000))
                log_mark = hxengine.log_size(root)
                action(PLAIN_LOCK, "SetPin", user=2, UserCodeName="Guest", newPin="1357")
                hxengine.wait_for("the code refused", lambda: CODE_REFUSED in hxengine.read_log(root, log_mark),
                                  timeout=60, detail=lambda: hxengine.log_tail(root, 8000))
                assert peer.control({"cmd": "send", "node": PLAIN_LOCK, "command": KEYPAD_CODE})["ok"]
                hxengine.wait_for("the keypad's code in the lock", lambda: slot(peer, PLAIN_LOCK, 2) == 1, timeout=30)
            finally:
                assert engine.stop() == 0, "the engine did not stop in order"
            forget_security_facts(root, NODES)

            # Second run, from the older user data: no reconfiguration is asked for.
            log_mark = hxengine.log_size(root)
            wire_mark = len(peer.log_lines())
            engine = hxengine.Engine(root)
            engine.start(60)
            try:
                start = time.monotonic()
                # The PIN is revoked while the lock is not decided yet: the clear is held back, and
                # kept.
                action(PLAIN_LOCK, "ClearPin", UserCode=2)
                hxengine.wait_for("the revocation kept", lambda: PENDING in hxengine.read_log(root, log_mark),
                                  timeout=60, detail=lambda: hxengine.log_tail(root, 8000))
                assert variable(PLAIN_LOCK, "PinRemovePending", LOCK) == "2"
                assert slot(peer, PLAIN_LOCK, 2) == 1, "the code is still valid in the lock"
                obey_until(peer, root, PLAIN_LOCK, True, 60 - (time.monotonic() - start))
                print("the plain lock obeyed %.1f s after the start" % (time.monotonic() - start))
                hxengine.wait_for("the code gone from the lock", lambda: slot(peer, PLAIN_LOCK, 2) in (0, None),
                                  timeout=60, detail=lambda: hxengine.log_tail(root, 8000))
                hxengine.wait_for("the removal done", lambda: variable(PLAIN_LOCK, "PinRemovePending", LOCK) == "",
                                  timeout=30)
                assert variable(PLAIN_LOCK, "SecureInclusion") == "0"
                obey_until(peer, root, SECURE_LOCK, True, 60)
                assert variable(SECURE_LOCK, "SecureInclusion") == "1"
            finally:
                assert engine.stop() == 0, "the engine did not stop in order"
            lines = peer.log_lines()[wire_mark:]
            # Before the plain lock was decided nothing of it went in the clear: its first plain
            # Door Lock or User Code command follows the engine's questions.
            sends = sends_to(lines, PLAIN_LOCK)
            first_plain = next(i for i, c in enumerate(sends) if c[0] in (0x62, 0x63))
            assert sends[:first_plain].count((0x98, 0x40)) >= 3, sends[:first_plain + 1]

            # Third run: what was decided is kept.
            engine = hxengine.Engine(root)
            engine.start(60)
            try:
                obey_until(peer, root, PLAIN_LOCK, False, 60)
                obey_until(peer, root, SECURE_LOCK, False, 60)
            finally:
                assert engine.stop() == 0, "the engine did not stop in order"

            # Older user data again, and the power cut between the second silence and the third
            # (the engine's stop saves everything; a cut keeps only what was written): the count
            # goes on after it, and the lock obeys within the minute. A second cut, once it is
            # decided, undoes nothing.
            forget_security_facts(root, NODES)
            log_mark = hxengine.log_size(root)
            start = time.monotonic()
            engine = hxengine.Engine(root)
            engine.start(60)
            try:
                hxengine.wait_for("the second silence", lambda: SECOND_SILENCE % PLAIN_LOCK in hxengine.read_log(
                    root, log_mark), timeout=RESTART_AFTER, detail=lambda: hxengine.log_tail(root, 8000))
            finally:
                power_cut(engine)
            print("power cut %.1f s after the start" % (time.monotonic() - start))
            engine = hxengine.Engine(root)
            engine.start(60)
            try:
                obey_until(peer, root, PLAIN_LOCK, True, 60 - (time.monotonic() - start))
                print("after the cut, the plain lock obeyed %.1f s after the first start" % (time.monotonic() - start))
            finally:
                power_cut(engine)
            engine = hxengine.Engine(root)
            engine.start(60)
            try:
                assert variable(PLAIN_LOCK, "SecureInclusion") == "0"
                obey_until(peer, root, PLAIN_LOCK, False, 30)
            finally:
                assert engine.stop() == 0, "the engine did not stop in order"

            # Fourth run: both locks kept as "no key" by an earlier engine, which decided so on one
            # lost Nonce Report. That is no evidence: the secure lock is asked again and gets
            # nothing in the clear, the plain one is decided again and obeys.
            keep_no_key_as_an_older_engine(root, (PLAIN_LOCK, SECURE_LOCK))
            log_mark = hxengine.log_size(root)
            engine = hxengine.Engine(root)
            engine.start(60)
            try:
                obey_until(peer, root, SECURE_LOCK, True, 90)
                obey_until(peer, root, PLAIN_LOCK, True, 90)
                facts = lambda: (variable(SECURE_LOCK, "SecureInclusion"), variable(PLAIN_LOCK, "SecureInclusion"),
                                 variable(PLAIN_LOCK, "SecureNoKeyShown"))
                hxengine.wait_for("both locks decided again", lambda: facts() == ("1", "0", "1"), timeout=30,
                                  detail=lambda: "%s\n%s" % (facts(), "\n".join(
                                      line for line in hxengine.read_log(root, log_mark).splitlines()
                                      if "Secur" in line or "Nonce" in line)[-6000:]))
            finally:
                assert engine.stop() == 0, "the engine did not stop in order"
            lines = peer.log_lines()
            assert not plain_to(lines, SECURE_LOCK), "sent to the S0 lock in the clear: %s" % plain_to(lines, SECURE_LOCK)
            codes = [s for s in lines if " 00 13 %02X " % PLAIN_LOCK in s and " 63 01 02 01 " in s]
            assert not codes, "a code went to the plain lock in the clear: %s" % codes
    finally:
        remove_root(root)
