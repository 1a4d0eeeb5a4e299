"""Version fix-ups end to end: user data written by an older build (made here with python3-lzo)
is brought up to date by the engine's start and read back with json. Most starts use "zwave_id",
which ends the start-up with a reload and so writes the fixed document at once."""
import glob
import os
import subprocess
import sys

import pytest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from hxengine import (ENGINE, Engine, log_tail, new_root, not_built, read_log, read_user_data,  # noqa: E402
                      reload_reasons, remove, wait_exit, write_user_data)

ZW = "urn:domovia-com:serviceId:ZWaveDevice1"
CAM = "urn:domovia-com:serviceId:Camera1"
HXDL = "/etc/vesk-hxdl/"
CURRENT = "*1.7.3232*"


def device(num, states=(), **attributes):
    d = {"id": num, "name": "Dev %d" % num, "room": 1, "id_parent": 0, "category_num": 3, "subcategory_num": 0,
         "device_type": "urn:schemas-upnp-org:device:BinaryLight:1", "device_file": "D_BinaryLight1.xml",
         "states": [{"id": i + 1, "service": s, "variable": v, "value": val} for i, (s, v, val) in enumerate(states)]}
    d.update(attributes)
    return d


def old_root(version, devices=(), files=(), **members):
    """A laid-out root whose user data claims `version`, with these devices added, these top-level
    members and these (empty) files in the download folder."""
    root = new_root("hx_fixup_")
    doc = read_user_data(root)
    doc["BuildVersion"] = version
    doc["devices"] += list(devices)
    doc.update(members)
    write_user_data(root, doc)
    os.makedirs(root + HXDL, exist_ok=True)
    for name in files:
        open(root + HXDL + name, "w").close()
    return root


def start_up_and_stop(root):
    """The engine's start-up with "zwave_id": it ends with a reload and a written document."""
    proc = subprocess.run([ENGINE, "--root", root, "zwave_id"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                          timeout=90)
    assert proc.returncode == 0, log_tail(root)
    assert "m_bExitAfterInit" in reload_reasons(root)
    return read_user_data(root)


def by_id(doc, num):
    return [d for d in doc["devices"] if d["id"] == num][0]


def state(dev, service, variable):
    values = [s.get("value") for s in dev.get("states", []) if s["service"] == service and s["variable"] == variable]
    return values[0] if values else None


@not_built
def test_build_1_5_1200():
    setpoints = {20: "6", 21: "2", 22: "4", 23: "8", 24: "100663296"}
    devices = [
        device(10, plugin=3866, impl_file="I_LookwisePT.xml"),
        device(11, [(CAM, "Username", "cam-user"), (CAM, "Password", "cam-pw"), (CAM, "URL", "/snap")],
               category_num=6),
        device(12, [(CAM, "URL", "/not-a-camera"), (CAM, "DirectStreamingURL", "rtsp://x")]),
        device(13, plugin=130),
    ] + [device(n, [(ZW, "SetPointInfo", v)]) for n, v in setpoints.items()]
    plugins = [{"id": n, "Version": 1} for n in (130, 148, 5, 188, 3866, 77)]
    removed = {"Variable": [1], "Notification": {"a": 1}, "foreign_master": "x", "notify_on_reload": "1",
               "overview_tabs": []}
    camera_files = ["D_DigitalSecurityCamera1.json", "D_DigitalSecurityCamera1.json.lzo",
                    "D_DigitalSecurityCamera1.xml", "D_DigitalSecurityCamera1.xml.lzo"]
    root = old_root("*1.5.1200*", devices, camera_files + ["I_LookwisePT.xml.lzo", "I_LookwiseSD.xml.lzo",
                                                           "D_Codeset_12.xml"],
                    InstalledPlugins2=plugins, **removed)
    try:
        doc = start_up_and_stop(root)
        assert "JobHandler_Hubrix::VersionFixup from 1.5.1200" in read_log(root)
        assert doc["BuildVersion"] == CURRENT

        dev = by_id(doc, 10)
        assert (str(dev["plugin"]), dev["impl_file"]) == ("6216", "")
        assert not os.path.exists(root + HXDL + "I_LookwisePT.xml.lzo")
        assert not os.path.exists(root + HXDL + "I_LookwiseSD.xml.lzo")

        cam = by_id(doc, 11)
        assert (cam["username"], cam["password"]) == ("cam-user", "cam-pw")
        assert state(cam, CAM, "Username") is None and state(cam, CAM, "Password") is None
        assert state(cam, CAM, "URL") == "/snap"  # a camera keeps its URLs
        other = by_id(doc, 12)
        assert state(other, CAM, "URL") is None and state(other, CAM, "DirectStreamingURL") is None

        assert {n: state(by_id(doc, n), ZW, "SetPointInfo") for n in setpoints} == {
            20: "H1,C1,", 21: "H1,", 22: "C1,", 23: "8", 24: "H1,C1,"}

        # The five retired plug-ins are deleted with their devices; another stays.
        assert [p["id"] for p in doc["InstalledPlugins2"] if p] == [77]
        assert not [d for d in doc["devices"] if d["id"] == 13]
        for name in camera_files:
            assert not os.path.exists(root + HXDL + name), name
        assert os.path.exists(root + HXDL + "D_Codeset_12.xml")  # no IR re-fetch for build 1200
        assert "re-fetch IR devices" not in read_log(root)
        assert not set(removed) & set(doc)
        assert (doc["mode_change_delay"], doc["breach_delay"]) == ("0", "0")
        assert not os.path.exists(root + "/etc/vesk/version.fixup")
    finally:
        remove(root)


@not_built
def test_build_1_1_300_converts_refetches_and_restarts_by_itself():
    root = old_root("*1.1.300*", [], ["D_Codeset_1.xml", "D_Codeset_22.json.lzo", "D_Other.xml"],
                    InstalledPlugins=[], mode_change_delay="15")
    try:
        engine = Engine(root)
        engine.spawn()
        wait_exit(engine, root)
        assert engine.proc.returncode == 0
        assert reload_reasons(root) == ["m_bExitAfterInit"]
        text = read_log(root)
        assert "JobHandler_Hubrix::VersionFixup upgrade to Lumo5" in text
        assert "JobHandler_Hubrix::VersionFixup re-fetch IR devices" in text
        assert sorted(os.path.basename(p) for p in glob.glob(root + HXDL + "*")) == ["D_Other.xml"]
        doc = read_user_data(root)
        assert doc["BuildVersion"] == CURRENT
        assert "InstalledPlugins" not in doc
        assert (doc["mode_change_delay"], doc["breach_delay"]) == ("15", "0")

        # The fixed document is what the next start finds: nothing is fixed again.
        start_up_and_stop(root)
        assert read_log(root).count("JobHandler_Hubrix::VersionFixup from") == 1
    finally:
        remove(root)


SCHEDULE = {"id": 5, "name": "Schedule", "room": 0, "thermostatSchedule": 1, "groups": [{"delay": 0, "actions": [
    {"device": "1", "service": "urn:upnp-org:serviceId:TemperatureSetpoint1_Heat", "action": "SetCurrentSetpoint",
     "arguments": [{"name": "NewCurrentSetPoint", "value": "21"}]}]}]}


@not_built
@pytest.mark.parametrize("version, early", [("*1.6.500*", True), ("*1.7.54*", True), ("*1.7.55*", False)])
def test_early_kit_members_go_with_builds_before_1_7_55(version, early):
    kits = {"Kits": [{"id": 1}], "ExtraDevices": [], "sync_kit": "123"}
    root = old_root(version, [device(10, PK_KitDevice=42)], scenes=[SCHEDULE], **kits)
    try:
        doc = start_up_and_stop(root)
        assert ("PK_KitDevice" in by_id(doc, 10)) is not early
        assert (set(kits) & set(doc)) == (set() if early else set(kits))
        # Thermostat schedules of builds 1.6 before 523 name the set point as the action does.
        argument = doc["scenes"][0]["groups"][0]["actions"][0]["arguments"][0]
        assert argument == {"name": "NewCurrentSetpoint" if version == "*1.6.500*" else "NewCurrentSetPoint",
                            "value": "21"}
    finally:
        remove(root)
