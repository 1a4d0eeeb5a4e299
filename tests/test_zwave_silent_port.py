"""A stick that opens and never answers (wedged, still booting, or not a Z-Wave module at all),
then is pulled out: the engine ends in order (status 0) whatever it was doing when the port went,
never by its watchdog; and the next start finds the stick when it is plugged in again, and the
switch obeys. The stick is a USB serial adapter as the kernel lists it (/proc/tty/driver/usbserial
under the root), so the engine knows where to look for it once it has given up on its stored port.
The silent stick is socat's pseudo-terminal with nothing behind it; the answering one is the
zwave-js mock of tests/zwave/five_nodes.cjs. ctest runs this in a private network namespace
(scripts/netns.sh).
"""
import os
import re
import signal
import subprocess
import time
import urllib.parse

import hxengine
from test_zwave_house import CONFIG, NET, SWITCH, ZWAVE_ID, house_root, node_devices, remove_root, wait_switch_on
from zwave_peer import ZWavePeer

pytestmark = hxengine.not_built

PORT = "/dev/ttyUSB0"
USBSERIAL = ("usbserinfo:1.0 driver:2.0\n"
             "0: module:cp210x name:\"cp210x\" vendor:10c4 product:ea60 num_ports:1 port:0 path:usb-1\n")
# Seconds after the engine opened the silent port: during its start, around the start's own
# deadline for the module, while the start-up goes on without it, and in the connect loop's
# pause between two tries.
DELAYS = (3, 8, 14, 20)
# The watchdog ends a stop that hangs 7.1 s after it began (status -9).
WATCHDOG = 15


def usb_root():
    root = house_root()
    doc = hxengine.read_user_data(root)
    for d in doc["devices"]:
        if d.get("id") == ZWAVE_ID:
            d["states"] = [s for s in d.get("states", []) if s.get("variable") != "ComPort"] + [
                {"id": 0, "service": NET, "variable": "ComPort", "value": PORT}]
    hxengine.write_user_data(root, doc)
    os.makedirs(root + "/proc/tty/driver", exist_ok=True)
    with open(root + "/proc/tty/driver/usbserial", "w") as f:
        f.write(USBSERIAL)
    return root


def silent_stick(root):
    """A pseudo-terminal at the stick's path that takes what is written and never answers."""
    path = root + PORT
    proc = subprocess.Popen(["socat", "-u", "PTY,link=%s,raw,echo=0" % path, "OPEN:/dev/null,wronly"],
                            stderr=subprocess.DEVNULL)
    hxengine.wait_for("the silent stick's pseudo-terminal", lambda: os.path.lexists(path), timeout=10)
    return proc


def pull(proc):
    proc.send_signal(signal.SIGTERM)
    proc.wait(timeout=10)


def wait_opened(root, mark):
    """Until the engine has begun a try on the stick's port (after the first start, which gave up
    on its stored port, the try on the port the kernel lists)."""
    hxengine.wait_for("a try on " + PORT, lambda: re.search(r"ZWaveJobHandler::Run connect to %s -\d+ lock" % PORT,
                                                            hxengine.read_log(root, mark)),
                      timeout=120, detail=lambda: hxengine.log_tail(root))


def assert_orderly(engine, root, what, timeout):
    hxengine.wait_ended_in_order(engine, root, what, timeout)
    assert hxengine.read_user_data(root)["devices"], what


def test_a_silent_stick_pulled_at_any_moment_ends_in_order_and_is_found_again():
    root = usb_root()
    try:
        with ZWavePeer(config=CONFIG, pty=root + "/dev/ttyZWave") as peer:
            peer.stop_socat()
            removed = 0
            for delay in DELAYS:
                what = "pulled %d s after the port opened" % delay
                stick = silent_stick(root)
                mark = hxengine.log_size(root)
                engine = hxengine.Engine(root)
                engine.spawn()
                try:
                    wait_opened(root, mark)
                    time.sleep(delay)
                    pull(stick)
                    stick = None
                    # The port's death was seen: the engine reloads by itself.
                    seen = hxengine.wait_for("the engine's verdict on the port", lambda: engine.proc.poll() is not None
                                             or "Port died" in hxengine.read_log(root, mark), timeout=60,
                                             detail=lambda: hxengine.log_tail(root, 6000))
                    if "Port died" in hxengine.read_log(root, mark):
                        removed += 1
                        assert_orderly(engine, root, what, WATCHDOG)
                    else:
                        assert_orderly(engine, root, what, 0.1)
                    assert seen
                finally:
                    if stick:
                        pull(stick)
                    if engine.proc.poll() is None:
                        engine.stop()
            assert removed, "the port's death was never seen\n" + hxengine.log_tail(root, 6000)

            # The stick is back, answering: the next starts find it and the switch obeys.
            peer.pty = root + PORT
            peer.start_socat()
            engine = hxengine.Engine(root)
            try:
                end = time.monotonic() + 300
                while True:
                    if engine.proc is None or engine.proc.poll() is not None:
                        if engine.proc is not None:
                            # A reload (the port found on a later try is kept, new devices) ends
                            # with 0; the start script starts the engine again.
                            assert engine.proc.returncode == 0, hxengine.log_tail(root, 6000)
                        engine.spawn()
                        # It may reload before it answers (the port found on a later try).
                        hxengine.wait_for("the engine's answer", lambda: engine.proc.poll() is not None or
                                          hxengine.get("id=alive", timeout=2) == "OK", timeout=120,
                                          detail=lambda: hxengine.log_tail(root, 6000))
                        continue
                    switch = node_devices().get(2)
                    if switch and set_target(switch["id"], peer):
                        break
                    assert time.monotonic() < end, "the switch never got SetTarget\n" + hxengine.log_tail(root, 6000)
                    time.sleep(1)
                assert hxengine.variable_get(ZWAVE_ID, NET, "ComPort") == PORT
                wait_switch_on(peer, timeout=60)
            finally:
                assert engine.stop() is not None, "the engine had to be killed"
    finally:
        remove_root(root)


def set_target(device, peer):
    """Asks the switch on; true once a Binary Switch Set to it is on the wire."""
    if any(" H>C " in s and " 00 13 02 03 25 01 " in s for s in peer.log_lines()):
        return True
    hxengine.get(urllib.parse.urlencode({"id": "action", "DeviceNum": device, "serviceId": SWITCH,
                                         "action": "SetTarget", "newTargetValue": 1}), timeout=10)
    return False
