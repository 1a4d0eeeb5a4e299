"""Stopping the engine while its Z-Wave network is being configured: SIGTERM at random moments of
the nodes' configuration against the controller peer (tests/zwave: the zwave-js mock controller
with four listening nodes), twenty times. Each stop ends in order, with status 0, well within the
shutdown watchdog's 7.1 s, and never by the watchdog's SIGKILL.

ctest runs this in a private network namespace (scripts/netns.sh); by hand:
`bash scripts/netns.sh python3 -m pytest tests/test_zwave_stop.py`.
"""
import json
import os
import random
import shutil
import signal
import subprocess
import tempfile
import time

import hxengine
from zwave_peer import ZWavePeer

pytestmark = hxengine.not_built

NET = "urn:domovia-com:serviceId:ZWaveNetwork1"
HA = "urn:domovia-com:serviceId:HaDevice1"
ZWAVE_ID = 1
# Two binary switches and two dimmers, all listening: each is configured at every start.
NODES = [(2, 0x10, "D_BinaryLight1.xml", "urn:schemas-upnp-org:device:BinaryLight:1", 0x25),
         (3, 0x11, "D_DimmableLight1.xml", "urn:schemas-upnp-org:device:DimmableLight:1", 0x26),
         (5, 0x10, "D_BinaryLight1.xml", "urn:schemas-upnp-org:device:BinaryLight:1", 0x25),
         (6, 0x11, "D_DimmableLight1.xml", "urn:schemas-upnp-org:device:DimmableLight:1", 0x26)]
STOPS = 20
# The watchdog ends a stop that is not done after 7.1 s; an orderly one has to come well before.
STOP_LIMIT = 7.0


def peer_config():
    return {"nodes": [{"id": n, "listening": True, "basic": 4, "generic": g, "specific": 1,
                       "commandClasses": [{"id": c, "version": 1}, {"id": 0x72, "version": 2},
                                          {"id": 0x86, "version": 2}]} for n, g, _, _, c in NODES]}


def user_data():
    devices = [{"id": ZWAVE_ID, "name": "ZWave", "room": 0, "id_parent": 0, "category_num": 1,
                "device_type": "urn:schemas-domovia-com:device:ZWaveNetwork:1", "device_file": "D_ZWaveNetwork1.xml",
                "states": [{"id": 0, "service": NET, "variable": "ComPort", "value": "/dev/ttyS0"}]}]
    for n, _, device_file, device_type, _ in NODES:
        devices.append({"id": 10 + n, "name": "Node %d" % n, "room": 0, "id_parent": ZWAVE_ID, "altid": str(n),
                        "device_type": device_type, "device_file": device_file,
                        "states": [{"id": 0, "service": HA, "variable": "Configured", "value": "0"}]})
    return {"sections": [], "rooms": [], "scenes": [], "devices": devices}


def test_sigterm_during_the_configuration_stops_the_engine_in_order_every_time():
    seed = int(os.environ.get("HX_STOP_SEED", random.randrange(1 << 30)))
    rng = random.Random(seed)
    root = hxengine.new_root("hx_zwstop_", user_data(), log_levels="1,2,3,10,24,35")
    saved = root + "/saved_user_data"
    shutil.copy(root + hxengine.USER_DATA, saved)
    with open(root + "/etc/vesk/vesk.conf", "a") as f:
        f.write("\nImmediatelyFlushLog=1\n")
    os.makedirs(root + "/dev", exist_ok=True)
    config = tempfile.NamedTemporaryFile("w", suffix=".json", delete=False)
    json.dump(peer_config(), config)
    config.close()
    results = []
    try:
        for round_ in range(STOPS):
            # Every round starts from unconfigured nodes and a fresh module.
            shutil.copy(saved, root + hxengine.USER_DATA)
            log_start = hxengine.log_size(root)
            with ZWavePeer(config=config.name, pty=root + "/dev/ttyS0"):
                engine = hxengine.Engine(root)
                # Its own stderr: what a sanitizer says at the end belongs in the failure.
                stderr = open(root + "/tmp/engine.err", "w")
                engine.proc = subprocess.Popen(engine.command + [engine.engine, "--root", root],
                                               stdout=subprocess.DEVNULL, stderr=stderr, env=engine.env)
                stderr.close()
                try:
                    hxengine.wait_for("configuration under way", lambda: "ZWJob_ConfigureNode::Run" in
                                      hxengine.read_log(root, log_start) or engine.proc.poll() is not None,
                                      timeout=90, step=0.02, detail=lambda: hxengine.log_tail(root))
                    assert engine.proc.poll() is None, hxengine.log_tail(root)
                    delay = rng.uniform(0, 4)
                    time.sleep(delay)
                    started = time.monotonic()
                    engine.proc.send_signal(signal.SIGTERM)
                    try:
                        code = engine.proc.wait(timeout=30)
                    except subprocess.TimeoutExpired:
                        code = None
                    took = time.monotonic() - started
                finally:
                    if engine.proc.poll() is None:
                        engine.proc.kill()
                        engine.proc.wait()
            log = hxengine.read_log(root, log_start)
            with open(root + "/tmp/engine.err", errors="replace") as f:
                log += "\nstderr:\n" + f.read()[:5000]
            results.append((round_, round(delay, 2), code, round(took, 2)))
            if code != 0 or took >= STOP_LIMIT:
                print(log[-20000:])
            assert "WatchDogRoutine: blocked" not in log, (seed, results, log[-6000:])
            assert code == 0, (seed, results, log[-9000:])
            assert took < STOP_LIMIT, (seed, results, log[-6000:])
        print("seed %d stops (round, delay after configuration began, status, seconds): %s" % (seed, results))
    finally:
        os.unlink(config.name)
        hxengine.remove(root)
