"""The setpoint range on a controller that shows Fahrenheit: a range without a Fahrenheit part
reads as 0 to 0, so it refuses every setpoint but 0, while a value marked "C" is still tested
against the Celsius part.

Runs in a private network namespace like every engine test (scripts/netns.sh).
"""
import os
import sys

import pytest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from action_router_fixture import ENGINE, MODE, REC, TS, Engine, act, set_variable, variable  # noqa: E402

pytestmark = pytest.mark.skipif(not os.path.exists(ENGINE), reason="Hubrix not built")

OUT_OF_RANGE = "ERROR: ERROR: Temperature is out of range"


@pytest.fixture(scope="module")
def engine():
    e = Engine(fahrenheit=True)
    try:
        assert e.wait_alive(), e.log()[-3000:]
        assert e.wait_lua(), e.log()[-3000:]
        yield e
    finally:
        e.stop()


@pytest.mark.parametrize("range_, value, answer, seen", [
    ("10,30", "20", OUT_OF_RANGE, None),
    ("10,30", "0", "OK", "auto:0"),
    ("10,30", "20C", "OK", "auto:20C"),
    ("10,30/50,86", "70", "OK", "auto:70"),
    ("10,30/50,86", "20", OUT_OF_RANGE, None),
])
def test_fahrenheit_controller_ranges(engine, range_, value, answer, seen):
    set_variable(3, MODE, "ModeStatus", "Off")
    set_variable(3, TS, "Range", range_)
    set_variable(3, REC, "Last", "untouched")
    assert act(3, TS, "SetCurrentSetpoint", NewCurrentSetpoint=value) == answer
    assert variable(3, REC, "Last") == (seen or "untouched")
