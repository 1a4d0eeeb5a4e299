"""Scenes that run by themselves, end to end: the engine process on a temporary root (laid out by
scripts/demo.sh --layout) in a fixed time zone west of UTC with daylight saving, at a position
written in the user data.

An interval timer runs its scene with no request; a "variableset" that meets a trigger's criterion
runs the trigger's scene; the "next_run" of timers at offsets from sunrise and sunset matches
python3-ephem; "last_run" and "last_eval" survive a restart. ctest runs this in a private network
namespace (scripts/netns.sh); by hand: `bash scripts/netns.sh python3 -m pytest
tests/test_scene_automation.py`.
"""
import calendar
import functools
import json
import os
import time

import ephem
import pytest

import hxengine
from hxengine import log_tail, read_user_data

SENSOR = "urn:x:serviceId:Sensor1"
ZONE = "EST5EDT,M3.2.0,M11.1.0"
LATITUDE, LONGITUDE = 40.7, -74.0

pytestmark = hxengine.not_built

DEVICES = [{"id": 12, "name": "Door", "id_parent": 0, "device_file": "D_Door.xml"}]
SCENES = [
    {"id": 1, "name": "Every25", "timers": [{"id": 1, "name": "often", "type": 1, "interval": "25"}]},
    {"id": 2, "name": "Opened", "triggers": [{"device": 12, "template": 1, "name": "door opened"}]},
    {"id": 3, "name": "Sun", "timers": [
        {"id": 1, "name": "before sunset", "type": 2, "time": "-0:30:00t", "days_of_week": ""},
        {"id": 2, "name": "after sunrise", "type": 2, "time": "1:00:00r", "days_of_week": ""}]},
]
FILES = {
    "D_Door.xml": '<?xml version="1.0"?><root xmlns="urn:schemas-upnp-org:device-1-0"><device>'
                  "<deviceType>urn:x:device:Door:1</deviceType>"
                  "<staticJson>J_Door.json</staticJson></device></root>",
    "J_Door.json": json.dumps({"eventList2": [
        {"id": 1, "serviceId": SENSOR, "serviceStateTable": {"Tripped": {"value": "1"}}}]}),
}


get = functools.partial(hxengine.get, timeout=20)






def start(root):
    return hxengine.Engine(root, env={"TZ": ZONE}, stop_timeout=30).start(timeout=60).proc


stop = functools.partial(hxengine.stop, timeout=30)


def scenes():
    return {s["id"]: s for s in json.loads(get("id=user_data"))["scenes"]}


def sun_events(day_offset, base):
    """Sunrise and sunset (epoch seconds) of the local date day_offset days after that of base."""
    os.environ["TZ"] = ZONE
    time.tzset()
    try:
        day = time.localtime(base + day_offset * 86400)
        midnight = time.mktime((day.tm_year, day.tm_mon, day.tm_mday, 0, 0, 0, 0, 0, -1))
        o = ephem.Observer()
        o.lat, o.lon = str(LATITUDE), str(LONGITUDE)
        o.pressure = 0
        o.horizon = "-0:50"
        sun = ephem.Sun()
        start_of_day = ephem.Date(time.strftime("%Y/%m/%d %H:%M:%S", time.gmtime(midnight)))
        o.date = start_of_day
        rise = calendar.timegm(o.next_rising(sun, use_center=True).datetime().timetuple())
        o.date = start_of_day
        sett = calendar.timegm(o.next_setting(sun, use_center=True).datetime().timetuple())
        return rise, sett
    finally:
        os.environ.pop("TZ", None)
        time.tzset()


def first_after(t0, candidates):
    return min(c for c in candidates if c > t0)


@pytest.fixture()
def root():
    doc = {"sections": [], "rooms": [], "scenes": SCENES, "devices": DEVICES,
           "latitude": LATITUDE, "longitude": LONGITUDE}
    d = hxengine.new_root("hx_auto_", doc, FILES)
    yield d
    hxengine.remove(d)


def test_scenes_run_by_timer_and_trigger_and_keep_their_record_across_a_restart(root):
    t0 = int(time.time())
    proc = start(root)
    try:
        # Sun-relative timers: the first time after the parse, as the ephemeris places it.
        sun = {t["name"]: t["next_run"] for t in scenes()[3]["timers"]}
        events = [sun_events(d, t0) for d in range(-1, 3)]
        expected_set = first_after(t0, [s - 1800 for _, s in events])
        expected_rise = first_after(t0, [r + 3600 for r, _ in events])
        assert abs(sun["before sunset"] - expected_set) <= 60, (sun, expected_set)
        assert abs(sun["after sunrise"] - expected_rise) <= 60, (sun, expected_rise)

        # A trigger met by a variable set through a request runs its scene.
        assert get("id=variableset&DeviceNum=12&serviceId=" + SENSOR + "&Variable=Tripped&Value=1") is not None
        trigger = scenes()[2]["triggers"][0]
        assert trigger.get("last_eval") == 1, trigger
        assert trigger.get("last_run", 0) >= t0, trigger

        # The interval timer of 25 s runs its scene with no request (armed 25 s after the start).
        end = time.monotonic() + 90
        while time.monotonic() < end:
            timer = scenes()[1]["timers"][0]
            if timer.get("last_run", 0) >= t0:
                break
            assert proc.poll() is None, log_tail(root)
            time.sleep(1)
        else:
            pytest.fail("the interval timer did not run\n" + log_tail(root))
        assert timer["next_run"] == timer["last_run"] + 25
    finally:
        stop(proc)

    stored = {s["id"]: s for s in read_user_data(root)["scenes"]}
    last_run = stored[1]["timers"][0]["last_run"]
    assert last_run >= t0
    assert stored[2]["triggers"][0]["last_eval"] == 1
    trigger_run = stored[2]["triggers"][0]["last_run"]

    proc = start(root)
    try:
        after = scenes()
        assert after[1]["timers"][0]["last_run"] >= last_run
        assert after[2]["triggers"][0]["last_eval"] == 1
        assert after[2]["triggers"][0]["last_run"] == trigger_run
    finally:
        stop(proc)
