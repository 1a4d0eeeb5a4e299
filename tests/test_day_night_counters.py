"""Day and night, the device counters and the status line, against the engine process.

The engine runs under a temporary root with a fixed time zone (New York's rules written out, so
no zone database is needed) and a fixed position; python3-ephem is the reference for the sun.
"""
import calendar
import json
import os
import re
import tempfile
import time

import ephem
import pytest

import hxengine
from hxengine import REPO, get, get_json, write_user_data

SWITCH = "urn:upnp-org:serviceId:SwitchPower1"
TZ = "EST5EDT,M3.2.0,M11.1.0"
LONGITUDE, LATITUDE = -74.0, 40.7

pytestmark = hxengine.not_built


@pytest.fixture(scope="module")
def engine():
    root = tempfile.mkdtemp(prefix="hx_daynight_")
    hxengine.lay_out(root)
    with open(os.path.join(REPO, "demo", "user_data.json")) as f:
        doc = json.load(f)
    doc["longitude"] = LONGITUDE
    doc["latitude"] = LATITUDE
    # A device whose description cannot be loaded: the engine posts a system error for it, so
    # the status line has something to choose from.
    doc["devices"].append({"id": 90, "name": "Broken", "id_parent": 0, "invisible": 1,
                           "device_file": "D_NoSuchFile.xml"})
    write_user_data(root, doc)
    # The day/night line is written at level 10.
    conf = root + "/etc/vesk/vesk.conf"
    with open(conf) as f:
        text = f.read()
    with open(conf, "w") as f:
        f.write(re.sub(r"(?m)^LogLevels=.*$", "LogLevels=1,2,3,10", text))
    engine = hxengine.Engine(root, env={"TZ": TZ})
    try:
        engine.start(timeout=30)
        # The web server answers before the last start-up steps: wait for the engine to be ready.
        hxengine.wait_for("end of the engine's start", lambda: "JobHandler_Hubrix::Run ready" in hxengine.read_log(root),
                          60, 0.2)
        yield root
    finally:
        engine.stop()
        hxengine.remove(root)


def sun_reference(now):
    """(night, next sunrise, next sunset) by ephem, in seconds since 1970."""
    observer = ephem.Observer()
    observer.lon, observer.lat = str(LONGITUDE), str(LATITUDE)
    observer.pressure = 0
    observer.horizon = "-0:50"
    observer.date = ephem.Date(time.strftime("%Y/%m/%d %H:%M:%S", time.gmtime(now)))
    rise = calendar.timegm(observer.next_rising(ephem.Sun()).datetime().timetuple())
    setting = calendar.timegm(observer.next_setting(ephem.Sun()).datetime().timetuple())
    return setting > rise, rise, setting


def test_sun_times_and_the_night_flag_agree_with_ephem(engine):
    lines = [l for l in hxengine.read_log(engine).split("\n") if "JobHandler_Hubrix::GetDayNight now" in l]
    assert lines, "no day/night evaluation logged"
    m = re.search(r"GetDayNight now (\d+) \d+:\d+ sunrise (\d+) sunset (\d+) night (\d)", lines[-1])
    now, sunrise, sunset, night = (int(x) for x in m.groups())
    ref_night, ref_rise, ref_set = sun_reference(now)
    # Within the tolerance of a sunrise or a sunset the two may differ on whether it still lies
    # ahead: the engine may then name another day's than ephem does, and its night flag follows.
    near = [sun_reference(now + d) for d in (-180, 180)]
    rises = [ref_rise] + [r for _, r, _ in near]
    sets = [ref_set] + [t for _, _, t in near]
    # Sunrise: ephem gives the next one; the engine keeps today's while it still lies ahead.
    assert min(abs(sunrise - t) for t in rises) < 180, (sunrise, ref_rise)
    assert min(abs(sunset - t) for t in sets) < 180, (sunset, ref_set)
    if min(abs(now - t) for t in rises + sets) >= 180:
        assert bool(night) == ref_night
    local_time = get_json("id=status")["LocalTime"]
    flag = local_time.split()[-1]
    # The engine turns the flag 90 s after a transition: compare only away from one.
    now = time.time()
    ref_now, next_rise, next_set = sun_reference(now)
    if min(abs(now - t) for t in (next_rise, next_set, next_rise - 86400, next_set - 86400)) > 300:
        assert flag == ("N" if ref_now else "D"), local_time


def test_counters_follow_a_dimmer(engine):
    # The first count runs one second after the start.
    end = time.monotonic() + 10
    # The demo's four devices and its Zigbee light (off).
    while time.monotonic() < end and get_json("id=status")["visible_devices"] != 5:
        time.sleep(0.1)
    assert get_json("id=status")["visible_devices"] == 5
    assert get("id=variableset&DeviceNum=2&serviceId=%s&Variable=Status&Value=0" % SWITCH) == "OK"
    assert get("id=variableset&DeviceNum=1&serviceId=%s&Variable=Status&Value=0" % SWITCH) == "OK"
    end = time.monotonic() + 10
    while time.monotonic() < end and get_json("id=status")["lights_off"] != 3:
        time.sleep(0.1)
    before = get_json("id=status")
    assert (before["lights_on"], before["lights_off"]) == (0, 3)
    assert get("id=variableset&DeviceNum=2&serviceId=%s&Variable=Status&Value=1" % SWITCH) == "OK"
    end = time.monotonic() + 10
    while time.monotonic() < end and get_json("id=status")["lights_on"] != 1:
        time.sleep(0.1)
    after = get_json("id=status")
    assert (after["lights_on"], after["lights_off"]) == (1, 2)
    # The motion sensor is neither tripped nor armed.
    assert (after["sensors_tripped"], after["sensors_not_tripped"]) == (0, 1)


def pick_line(status):
    """The line that the rule picks from the messages and tasks the status lists."""
    tasks = status["startup"]["tasks"]
    for state, codes in ((1, (0, 1, 5, 6)), (2, (2, 3)), (4, (4,))):
        chosen = None
        for t in tasks:
            if t["status"] in codes:
                chosen = t
        if chosen:
            return state, "%s: %s" % (chosen["type"], chosen.get("comments", ""))
    return -1, ""


def test_sdata_shows_the_line_the_rule_picks(engine):
    status = get_json("id=status")
    sdata = get_json("id=sdata")
    line = (sdata["state"], sdata["comment"])
    assert line == pick_line(status), (line, status["startup"])
    # The broken device's error is among the lines to choose from (the demo's network devices,
    # which have no radio here, add theirs after it).
    assert line[0] == 2, line
    assert [t for t in status["startup"]["tasks"]
            if t["status"] == 2 and "Fail to load implementation file D_NoSuchFile.xml" in t.get("comments", "")]
