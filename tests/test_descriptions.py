"""The system's own descriptions (data/vesk-hx) and their install command.

The files are well formed and as scripts/gen-descriptions.py writes them; every device file that
the engine's sources name has its description; scripts/install-descriptions.sh lays them into a
root; and the engine process started on a root laid out by the run command (which calls the install
command) loads every one of them without a missing-file message, each device offering the actions
of its services. The engine serves port 3480: ctest runs this file inside a private network
namespace (scripts/netns.sh); by hand: `bash scripts/netns.sh python3 -m pytest tests/test_descriptions.py`.
"""
import glob
import json
import os
import re
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

import pytest

import hxengine

REPO = hxengine.REPO
DATA = os.path.join(REPO, "data", "vesk-hx")
INSTALL = os.path.join(REPO, "scripts", "install-descriptions.sh")
ENGINE_DIRS = ["Hubrix", "ZWave", "Zigbee", "Insteon", "Bluetooth", "USB_UIRT", "Generic_IP_Camera_Manager"]
NS = {"d": "urn:schemas-upnp-org:device-1-0", "s": "urn:schemas-upnp-org:service-1-0"}


def descriptions(prefix):
    return sorted(os.path.basename(p) for p in glob.glob(os.path.join(DATA, prefix + "_*.xml")))


def services_of(device_file):
    root = ET.parse(os.path.join(DATA, device_file)).getroot()
    return [(s.findtext("d:serviceId", namespaces=NS), s.findtext("d:SCPDURL", namespaces=NS))
            for s in root.iter("{%s}service" % NS["d"])]


def actions_of(service_file):
    root = ET.parse(os.path.join(DATA, service_file)).getroot()
    return {a.findtext("s:name", namespaces=NS) for a in root.iter("{%s}action" % NS["s"])}


def test_the_descriptions_are_well_formed_and_as_the_generator_writes_them():
    names = os.listdir(DATA)
    assert len(descriptions("D")) >= 30 and len(descriptions("S")) >= 30
    for name in names:
        assert re.fullmatch(r"[DS]_\w+\.xml", name) or name == "tovan.xml", name  # tovan.xml: the root
        ET.parse(os.path.join(DATA, name))  # raises on a malformed file
    check = subprocess.run([sys.executable, os.path.join(REPO, "scripts", "gen-descriptions.py"), "--check"],
                           capture_output=True, text=True)
    assert check.returncode == 0, check.stderr


def test_every_device_file_the_sources_name_is_described_with_all_its_services():
    named = set()
    for folder in ENGINE_DIRS:
        for path in glob.glob(os.path.join(REPO, folder, "**", "*.[ch]*"), recursive=True):
            if "/tests/" in path or "/tools/" in path:
                continue
            with open(path, errors="replace") as f:
                named.update(re.findall(r'"(D_\w+\.xml)"', f.read()))
    assert {"D_DoorLock1.xml", "D_HVAC_ZoneThermostat1.xml", "D_DimmableRGBLight1.xml", "D_USB_UIRT.xml",
            "D_DigitalSecurityCamera1.xml"} <= named
    assert sorted(named - set(descriptions("D"))) == []
    for device_file in descriptions("D"):
        for service_id, scpd in services_of(device_file):
            assert service_id and scpd in descriptions("S"), (device_file, service_id, scpd)


@pytest.mark.parametrize("args,code,stream,text", [
    (["--help"], 0, "stdout", "usage:"),
    ([], 2, "stderr", "usage:"),
    (["a", "b"], 2, "stderr", "usage:"),
    (["/proc/no-such-root"], 1, "stderr", "cannot make"),
])
def test_the_install_command_refuses_what_it_cannot_do(args, code, stream, text):
    result = subprocess.run(["bash", INSTALL] + args, capture_output=True, text=True)
    assert result.returncode == code
    assert text in getattr(result, stream)


def test_the_install_command_lays_every_description_and_leaves_other_files():
    root = tempfile.mkdtemp(prefix="hx_install_")
    try:
        os.makedirs(root + "/etc/vesk-hx")
        with open(root + "/etc/vesk-hx/I_Own1.xml", "w") as f:
            f.write("<implementation/>")
        with open(root + "/etc/vesk-hx/D_DoorLock1.xml", "w") as f:
            f.write("old")
        assert subprocess.run(["bash", INSTALL, root + "/"]).returncode == 0
        laid = sorted(os.listdir(root + "/etc/vesk-hx"))
        assert laid == sorted(os.listdir(DATA) + ["I_Own1.xml"])
        for name in os.listdir(DATA):
            with open(os.path.join(DATA, name)) as a, open(root + "/etc/vesk-hx/" + name) as b:
                assert a.read() == b.read(), name
    finally:
        hxengine.remove(root)


# Device files whose devices start a network or open a port; the others become plain devices here.
STARTS_SOMETHING = {"D_ZWaveNetwork1.xml", "D_ZWaveNetwork.xml", "D_InsteonNetwork1.xml", "D_ZigbeeNetwork.xml",
                    "D_BluetoothNetwork.xml", "D_USB_UIRT.xml", "D_SerialPortRoot1.xml", "D_Scene1.xml"}


@hxengine.not_built
def test_the_engine_loads_every_description_on_a_root_laid_by_the_run_command():
    files = [f for f in descriptions("D") if f not in STARTS_SOMETHING]
    devices = [{"id": 10 + i, "name": f[2:-4], "room": 0, "id_parent": 0, "device_file": f, "states": []}
               for i, f in enumerate(files)]
    root = hxengine.new_root("hx_descriptions_", {"sections": [], "rooms": [], "scenes": [], "devices": devices},
                             log_levels="1,2,10")
    with hxengine.served(root, timeout=60):
        assert hxengine.wait_settled()
        log = hxengine.read_log(root)
        assert "m_sMissingFile_set" not in log, hxengine.log_tail(root)
        # (The static JSON "generic_device.json" is not a description and is not shipped here.)
        assert not [line for line in log.splitlines() if ("can't load" in line or "can't parse" in line)
                    and ".xml" in line]
        assert "UPnPService::ParseActionList can't find name" not in log
        for device in devices:
            listed = json.loads(hxengine.get("id=actions&DeviceNum=%d" % device["id"]))
            got = {s["serviceId"]: {a["name"] for a in s["actionList"]} for s in listed["serviceList"]}
            for service_id, scpd in services_of(device["device_file"]):
                assert got.get(service_id) == actions_of(scpd), (device["device_file"], service_id)
