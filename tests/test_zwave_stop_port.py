"""The engine stops in order when its Z-Wave port ends at the same time: the controller's line (socat
in front of the zwave-js mock) and the engine signalled in the same instant, again and again, as
Ctrl-C on the demo does to both; and a line that dies under a running engine, as an unplugged stick
does. Each stop ends with status 0 before the engine's watchdog would have to end it, and the user
data is still whole. ctest runs this in a private network namespace (scripts/netns.sh).
"""
import signal

import hxengine
from test_zwave_house import house_root, remove_root
from zwave_peer import ZWavePeer

pytestmark = hxengine.not_built

ROUNDS = 20
# The watchdog ends a stop that hangs 7.1 s after it began; what is left is the process's exit.
WATCHDOG = 15


def wait_network_up(engine, peer, root):
    """Until the engine has talked to the module on this line (its start-up requests went out)."""
    start = len(peer.log_lines())
    hxengine.wait_for("the engine's requests on the line", lambda: any(
        " H>C " in s and " REQ " in s for s in peer.log_lines()[start:]), timeout=120,
        detail=lambda: hxengine.log_tail(root))
    engine.wait_alive(120)


def assert_stopped(engine, root, what):
    hxengine.wait_ended_in_order(engine, root, what, WATCHDOG)
    assert hxengine.read_user_data(root)["devices"], what


def test_stop_while_the_port_ends_is_orderly():
    root = house_root()
    try:
        with ZWavePeer(pty=root + "/dev/ttyS0") as peer:
            for i in range(ROUNDS):
                if i:
                    peer.start_socat()
                engine = hxengine.Engine(root)
                engine.spawn()
                wait_network_up(engine, peer, root)
                # Both in the same instant, in either order.
                first, second = (engine.proc, peer.socat) if i % 2 else (peer.socat, engine.proc)
                first.send_signal(signal.SIGTERM)
                second.send_signal(signal.SIGTERM)
                peer.socat.wait(timeout=10)
                peer.socat = None
                assert_stopped(engine, root, "round %d" % (i + 1))

            # The line dies under a running engine: it reloads by itself, in order.
            peer.start_socat()
            engine = hxengine.Engine(root)
            engine.spawn()
            wait_network_up(engine, peer, root)
            peer.stop_socat()
            assert_stopped(engine, root, "line died")
            assert "ZWave removed" in hxengine.read_log(root), hxengine.log_tail(root)
    finally:
        remove_root(root)
