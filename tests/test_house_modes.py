"""House modes and sensor trips end to end: the engine process on a temporary root.

The start-up check writes the global setting and gives devices their defaults; a client sets the
global setting and the mode; a door sensor armed by its mode trips. The engine serves the fixed
port 3480: ctest runs these tests inside a private network namespace (scripts/netns.sh).

Changing the mode goes through the gateway's own "SetHouseMode" action.
"""
import functools
import time


import hxengine
from hxengine import wait_for

HA = "urn:domovia-com:serviceId:HaDevice1"
SENSOR = "urn:domovia-com:serviceId:SecuritySensor1"
GATEWAY = "urn:domovia-com:serviceId:HomeAutomationGateway1"

pytestmark = hxengine.not_built
get = functools.partial(hxengine.get, timeout=20)

# A door sensor (5) and a lamp (6).
DEVICES = [
    {"id": 5, "name": "Front Door", "id_parent": 0, "category_num": 4, "subcategory_num": 1},
    {"id": 6, "name": "Lamp", "id_parent": 0, "category_num": 3},
]


def doc(**tags):
    return dict({"sections": [], "rooms": [], "scenes": [], "devices": DEVICES}, **tags)


def tag(name):
    return get("id=variableget&Variable=" + name)


var = functools.partial(hxengine.variable_get, timeout=20)


def set_var(device, service, name, value):
    assert get("id=variableset&DeviceNum=%d&serviceId=%s&Variable=%s&Value=%s" % (device, service, name, value)) == "OK"


def set_house_mode(mode, delay=None):
    query = "id=action&serviceId=%s&action=SetHouseMode&Mode=%s" % (GATEWAY, mode)
    assert get(query + ("&Delay=%s" % delay if delay is not None else "")) is not None


def checked_in_mode_1():
    """After the start-up check, in mode 1 (which the check also asks for when no mode is set)."""
    wait_for("start-up check", lambda: tag("ModeSetting"))
    set_house_mode(1)


def test_fresh_user_data_gets_the_switched_off_setting_mode_1_and_defaults():
    with hxengine.served(hxengine.new_root("hx_modes_fresh_", doc()), timeout=60):
        checked_in_mode_1()
        assert tag("ModeSetting") == "!1:DC*;2:DC*;3:DC*;4:DC*"
        wait_for("defaults", lambda: var(6, HA, "ModeSetting"))
        assert var(5, HA, "ModeSetting") == "1:;2:A;3:A;4:A"
        assert var(6, HA, "ModeSetting") == "1:;2:;3:;4:"
        assert tag("Mode") == "1"
        assert var(5, SENSOR, "Armed") == "0"
        # The client switches the setting on and leaves home: the door is armed.
        assert get("id=variableset&Variable=ModeSetting&Value=1:;2:DC*;3:;4:") == "OK"
        set_house_mode(2)
        wait_for("mode 2", lambda: tag("Mode") == "2")
        assert var(5, SENSOR, "Armed") == "1"


def test_a_door_armed_by_its_mode_trips_once():
    root = hxengine.new_root("hx_modes_trip_", doc(Mode=2, ModeSetting="1:;2:DC*;3:;4:"))
    with hxengine.served(root, timeout=60):
        # The start-up check gives the door its default, whose mode-2 part arms it.
        wait_for("armed door", lambda: var(5, SENSOR, "Armed") == "1")
        set_var(5, SENSOR, "Tripped", "1")
        assert var(5, SENSOR, "Tripped") == "1"
        assert var(5, SENSOR, "ArmedTripped") == "1"
        assert var(5, SENSOR, "IgnoreTripTime") == "2"
        last = var(5, SENSOR, "LastTrip")
        assert last and abs(int(last) - time.time()) < 60
        time.sleep(1.2)
        set_var(5, SENSOR, "Tripped", "1")
        assert var(5, SENSOR, "LastTrip") == last, "a repeated trip is dropped"


def test_a_delayed_change_applies_after_its_delay_and_after_a_restart():
    root = hxengine.new_root("hx_modes_delay_", doc(Mode=1, ModeSetting="1:;2:DC*;3:;4:"))
    try:
        engine = hxengine.Engine(root).start(60)
        try:
            checked_in_mode_1()
            set_house_mode(2, delay=2)
            assert tag("Mode") == "1"
            assert tag("mode_change_mode") == "2"
            wait_for("delayed mode 2", lambda: tag("Mode") == "2")
            # The pending change is cleared just after the mode is set, not with it.
            wait_for("pending change cleared", lambda: tag("mode_change_time") == "")
            assert var(5, SENSOR, "Armed") == "1"
            # A change pending at a stop is made after the restart, once its time has come.
            set_house_mode(1)
            set_house_mode(3, delay=3)
        finally:
            engine.stop()
        assert hxengine.read_user_data(root)["mode_change_mode"] == "3"
        engine = hxengine.Engine(root).start(60)
        try:
            wait_for("mode 3 after the restart", lambda: tag("Mode") == "3")
            wait_for("pending change cleared", lambda: tag("mode_change_mode") == "")
        finally:
            engine.stop()
    finally:
        hxengine.remove(root)
