"""Energy metering and the compact requests on the demo controller: the dimmer, given a wattage,
draws what its state says; `live_energy_usage` lists the metered devices; `temperature` shows a
thermostat in the scale and rounding a client asks for.

Runs in a private network namespace like every engine test (scripts/netns.sh).
"""
import json
import urllib.parse

import pytest

import hxengine
from hxengine import get

pytestmark = hxengine.not_built

ENERGY = "urn:domovia-com:serviceId:EnergyMetering1"
SWITCH = "urn:upnp-org:serviceId:SwitchPower1"
DIMMING = "urn:upnp-org:serviceId:Dimming1"
SETPOINT = "urn:upnp-org:serviceId:TemperatureSetpoint1"
SENSOR = "urn:upnp-org:serviceId:TemperatureSensor1"
MODE = "urn:upnp-org:serviceId:HVAC_UserOperatingMode1"


def state(i, service, variable, value):
    return {"id": i, "service": service, "variable": variable, "value": value}


@pytest.fixture(scope="module")
def engine():
    root = hxengine.new_root("hx_energy_")
    doc = hxengine.read_user_data(root)
    doc["TemperatureFormat"] = "C"
    dimmer = [d for d in doc["devices"] if d["id"] == 2][0]
    dimmer["states"].append(state(9, ENERGY, "UserSuppliedWattage", "60"))
    doc["devices"] += [
        {"id": 7, "name": "Hall\tHeat", "room": 3, "id_parent": 0, "category_num": 5,
         "states": [state(1, SETPOINT, "AllSetpoints", "20,24,22"), state(2, SENSOR, "CurrentTemperature", "21.8"),
                    state(3, MODE, "ModeStatus", "HeatOn"), state(4, SETPOINT, "AutoMode", 'Eco "night"')]},
        {"id": 8, "name": "Bare", "room": 9, "id_parent": 0, "category_num": 11, "states": []},
        {"id": 9, "name": "Probe", "room": 1, "id_parent": 0, "category_num": 5,
         "states": [state(1, SENSOR, "CurrentTemperature", "19")]},
    ]
    hxengine.write_user_data(root, doc)
    with hxengine.served(root):
        yield root


def variableset(device, service, variable, value):
    query = urllib.parse.urlencode({"id": "variableset", "DeviceNum": device, "serviceId": service,
                                    "Variable": variable, "Value": value})
    assert get(query) == "OK"


def test_the_dimmer_draws_its_share_and_live_usage_lists_the_metered_devices(engine):
    assert get("id=live_energy_usage") == "No devices"  # nothing has changed since the start
    steps = [
        (SWITCH, "Status", "0", "0"),
        (DIMMING, "LoadLevelStatus", "50", "0"),  # dimmed while off
        (SWITCH, "Status", "1", "30"),
        (DIMMING, "LoadLevelStatus", "99", "60"),
        (SWITCH, "Status", "0", "0"),
        (SWITCH, "Status", "1", "60"),
    ]
    for service, variable, value, watts in steps:
        variableset(2, service, variable, value)
        assert hxengine.variable_get(2, ENERGY, "Watts") == watts, (variable, value)
    log = hxengine.variable_get(2, ENERGY, "Log").split(",")
    assert log[0] == "60" and len(log) == 5

    variableset(7, ENERGY, "Watts", "15")  # a device that reports its own power
    assert get("id=live_energy_usage") == "2\tCeiling Light\tLiving Room\t2\t60\n7\tHall Heat\tHallway\t5\t15\n"


@pytest.mark.parametrize("query, answer", [
    ("DeviceNum=7&TempFormat=F",
     '{"Heat": "68","Cool": "75","Auto": "72","Temperature": "71","Mode": "HeatOn","AutoMode": "Eco \\"night\\""}'),
    ("DeviceNum=7&TempFormat=C&Decimals=2",  # already Celsius: no conversion
     '{"Heat": "20.00","Cool": "24.00","Auto": "22.00","Temperature": "21.80","Mode": "HeatOn",'
     '"AutoMode": "Eco \\"night\\""}'),
    ("DeviceNum=9", '{"Temperature": "19"}'),  # no setpoints: no leading comma
    ("DeviceNum=8", "{}"),
    ("DeviceNum=999", "error: no device"),
    ("TempFormat=F", "error: no device"),
])
def test_temperature_answers(engine, query, answer):
    assert get("id=temperature&" + query) == answer


@pytest.mark.parametrize("value, shown", [("21.8", "22.0"), ("21.3", "21.5"), ("21.2", "21.0"), ("warm", "0.0")])
def test_temperature_rounds_to_halves(engine, value, shown):
    variableset(9, SENSOR, "CurrentTemperature", value)
    assert json.loads(get("id=temperature&DeviceNum=9&Decimals=H")) == {"Temperature": shown}
