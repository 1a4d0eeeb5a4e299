"""The infrared transceiver end to end: the engine in its namespace finds the transceiver behind a
USB serial port entry, loads the driver library (the stand-in built with the engine, installed
under the root), which drives the simulated transceiver (tests/uirt_sim.py) on a pseudo-terminal
at the port's path, and keeps its driver; a learn over the request "ir" returns the code the
transceiver saw, "SendProntoCode" reaches it on the wire with its repeat count, and an IR device
without a transmitter of its own sends its buttons through it.
"""
import json
import os
import shutil
import subprocess
import sys
import urllib.parse

import pytest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import hxengine  # noqa: E402
from test_ir_devices import description, scpd  # noqa: E402

STANDIN = os.path.join(hxengine.BUILD, "uuirtdrv.so")
SIM = os.path.join(hxengine.REPO, "tests", "uirt_sim.py")
pytestmark = [hxengine.not_built, hxengine.in_netns,
              pytest.mark.skipif(not os.path.exists(STANDIN), reason="driver library stand-in not built")]

UIRT = "urn:schemas-domovia-com:device:USBUIRT:1"
USBUIRT = "urn:domovia-com:serviceId:USBUIRT1"
IRTX = "urn:domovia-com:serviceId:IrTransmitter1"
CODE = "0000 006D 0002 0000 0010 0020 0030 0040"
USBSERIAL = ("usbserinfo:1.0 driver:2.0\n"
             "2: module:ftdi_sio name:\"FTDI USB Serial Device\" vendor:0403 product:f850 num_ports:1 port:0\n")

IRDEV = "urn:domovia-com:serviceId:IrDevice1"
# The TV's own codes (its "ir" overrides): it has no transmitter of its own, so the transceiver
# sends them.
TV_CODES = {12: "0000 0071 0000 0001 0012 0012", 13: "0000 0071 0000 0001 0013 0013"}

FILES = {
    "S_IrDevice1.xml": scpd([("SendCode", ["Button", "Codeset", "Repeat"])], ["Codeset"]),
    "D_IrDevice1.xml": description("urn:schemas-domovia-com:device:IrDevice:1", [(IRDEV, "S_IrDevice1.xml")], ""),
    "S_IrTransmitter1.xml": scpd([("SendProntoCode", ["ProntoCode"])]),
    "S_USBUIRT1.xml": scpd([], ["ComPort"]),
    "D_USB_UIRT.xml": description(UIRT, [(IRTX, "S_IrTransmitter1.xml"), (USBUIRT, "S_USBUIRT1.xml")], ""),
}

USER_DATA = {"rooms": [], "sections": [{"id": 1, "name": "Home"}], "scenes": [], "devices": [
    {"id": 30, "name": "USB UIRT", "id_parent": 0, "room": 0, "category_num": 0, "invisible": 1,
     "device_type": UIRT, "device_file": "D_USB_UIRT.xml",
     "states": [{"id": 1, "service": USBUIRT, "variable": "ComPort", "value": "/dev/ttyUSB2"}]},
    {"id": 31, "name": "TV", "id_parent": 0, "room": 0, "category_num": 15,
     "device_type": "urn:schemas-domovia-com:device:IrDevice:1", "device_file": "D_IrDevice1.xml",
     "states": [{"id": 1, "service": IRDEV, "variable": "Codeset", "value": "0"}],
     "ir": [{"button": b, "code": code} for b, code in TV_CODES.items()]},
]}


@pytest.fixture(scope="module")
def engine_root():
    root = hxengine.new_root("hx_uirt_", USER_DATA, FILES, log_levels="")
    for folder in ("/proc/tty/driver", "/dev", "/usr/lib", "/var/run"):
        os.makedirs(root + folder, exist_ok=True)
    with open(root + "/proc/tty/driver/usbserial", "w") as f:
        f.write(USBSERIAL)
    # The transceiver sees the code four times, the last time with its first pulse longer.
    with open(root + "/uirt.json", "w") as f:
        json.dump({"learn": [{"pronto": CODE, "bursts": 4, "every_ms": 75, "jitter": [0, 0, 0, 8]}]}, f)
    sim = subprocess.Popen([sys.executable, SIM, "--link", root + "/dev/ttyUSB2", "--table", root + "/uirt.json",
                            "--log", root + "/uirt.log", "--time", "300"], stdout=subprocess.PIPE, text=True)
    engine = None
    try:
        assert sim.stdout.readline().strip() == "ready"
        shutil.copyfile(STANDIN, root + "/usr/lib/uuirtdrv.so")
        os.chmod(root + "/usr/lib/uuirtdrv.so", 0o755)
        engine = hxengine.Engine(root).start()
        yield root
    finally:
        if engine:
            engine.stop()
        sim.terminate()
        sim.wait(timeout=10)
        hxengine.remove(root)


def ir(**query):
    return hxengine.get(urllib.parse.urlencode(dict({"id": "ir"}, **query)))


def device_log(root):
    """What the transceiver made of the host's frames ("version", "transmit 5 <code>", ...)."""
    try:
        with open(root + "/uirt.log") as f:
            return [line.split(" ", 2)[2] for line in f.read().splitlines() if line.startswith("host ")]
    except FileNotFoundError:
        return []


def test_transceiver_learns_and_sends(engine_root):
    root = engine_root
    assert hxengine.get_json("id=user_data").get("ir") == 1, hxengine.log_tail(root)
    # The transceiver is listed among the IR transmitters.
    assert hxengine.get_json("id=sdata").get("irtx") == "30,"
    assert ir(action="learn", timeout=30) == "OK"
    # The learn ends by itself after its 30 s at the latest; a loaded machine may need them all.
    final = hxengine.wait_answer("id=ir&action=learnstatus",
                                 lambda a: '"status": 3' in a or '"status": 2' in a, timeout=90)
    # Three of the four bursts agree; 38.02 kHz is the carrier as the transceiver measures it.
    assert final == '{ "status": 3, "progress": 100, "quality": 75, "frequency": 38023 }', hxengine.log_tail(root)
    assert ir(action="lastlearn").startswith('{ "pronto": "%s"' % CODE)

    answer = hxengine.get(urllib.parse.urlencode({"id": "action", "DeviceNum": 30, "serviceId": IRTX,
                                                  "action": "SendProntoCode", "ProntoCode": CODE,
                                                  "output_format": "text"}))
    assert answer is not None
    assert device_log(root)[:4] == ["line 312500 8N1 raw", "version", "receive mode", "learn mode"]
    hxengine.wait_for("the transmit", lambda: ("transmit 5 " + CODE) in device_log(root),
                      detail=lambda: "%s\n%s\n%s" % (answer, device_log(root), "\n".join(
                          line for line in hxengine.read_log(root).splitlines() if "UIRT" in line or "ction" in line)))


def test_an_ir_device_without_transmitter_sends_through_the_transceiver(engine_root):
    root = engine_root
    assert ir(action="button", device=31, button="12", repeat=2) == "OK"
    hxengine.wait_for("the button", lambda: ("transmit 2 " + TV_CODES[12]) in device_log(root),
                      detail=lambda: "\n".join(device_log(root)))
    # A multi-code send: each code through the transceiver with the repeat count 3.
    assert ir(action="button", device=31, button="M=13,12") == "OK"
    hxengine.wait_for("the codes", lambda: ("transmit 3 " + TV_CODES[12]) in device_log(root),
                      detail=lambda: "\n".join(device_log(root)))
    sent = [line for line in device_log(root) if line.startswith("transmit 3 ")]
    assert sent == ["transmit 3 " + TV_CODES[13], "transmit 3 " + TV_CODES[12]]
