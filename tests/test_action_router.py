"""The action router end to end: data requests "action" reach the scripted devices' Lua through the
global rules, and the answers are completed; hubl.call_action goes the same way.

The engine serves the fixed port 3480: ctest runs this file inside a private network namespace
(scripts/netns.sh); by hand, `bash scripts/netns.sh python3 -m pytest tests/test_action_router.py`.
"""
import json
import os
import sys

import pytest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from action_router_fixture import (DIM, ENGINE, MODE, REC, SP, TS, TS_COOL, TS_HEAT, Engine, act, get,  # noqa: E402
                                   set_variable, variable, wait_for)

pytestmark = pytest.mark.skipif(not os.path.exists(ENGINE), reason="Hubrix not built")


@pytest.fixture(scope="module")
def engine():
    e = Engine()
    try:
        assert e.wait_alive(), e.log()[-3000:]
        # Before the Lua start the devices are not ready; the answer says so.
        assert act(1, REC, "Secret") in ("ERROR: Device not ready", "OK")
        assert e.wait_lua(), e.log()[-3000:]
        yield e
    finally:
        e.stop()


def last(device_num):
    return variable(device_num, REC, "Last")


def test_run_sets_a_variable(engine):
    assert act(1, SP, "SetTarget", newTargetValue="1") == "OK"
    assert last(1) == "SetTarget:1"


def test_run_returning_false_answers_its_text(engine):
    assert act(1, REC, "Fail") == "ERROR: x"


def test_job_answers_its_id_and_runs(engine):
    set_variable(1, REC, "JobRan", "no")
    answer = json.loads(act(1, REC, "Work", output_format="json"))
    job = answer["u:WorkResponse"]["JobID"] if "u:WorkResponse" in answer else list(answer.values())[0]["JobID"]
    # Ids start at 1, also for the process's first job: 0 means "no job queued" to every caller.
    assert int(job) > 0
    assert wait_for(lambda: variable(1, REC, "JobRan"), "yes", 20) == "yes"
    assert json.loads(get("id=jobstatus&job=" + job))["status"] != -1


@pytest.mark.parametrize("query, expected", [
    ({"serviceId": "urn:nowhere:serviceId:None1"}, "ERROR: Invalid Service"),
    # No such device: the action goes to the controller, whose own service does not have it.
    ({"DeviceNum": "999"}, "ERROR: "),
])
def test_unknown_targets(engine, query, expected):
    q = {"serviceId": SP, "action": "SetTarget", "DeviceNum": "1", "newTargetValue": "0"}
    q.update(query)
    assert act(q.pop("DeviceNum"), q.pop("serviceId"), q.pop("action"), **q).startswith(expected)


def test_missing_service_or_action(engine):
    assert get("id=action&DeviceNum=1&action=SetTarget") == "error: no service/action"
    assert get("id=action&DeviceNum=1&serviceId=" + SP) == "error: no service/action"


def test_answer_formats(engine):
    assert act(1, REC, "Secret", output_format="text") == "OK"
    # Without a format the answer is the printed result document.
    assert "<OK>OK</OK>" in get("id=action&DeviceNum=1&serviceId=%s&action=Secret" % REC)
    xml = act(1, REC, "Secret", output_format="xml")
    assert "<OK>OK</OK>" in xml and "SecretResponse" in xml
    assert "OK" in json.dumps(json.loads(act(1, REC, "Secret", output_format="json")))


def test_missing_output_filled_from_the_device_variable(engine):
    set_variable(1, REC, "Last", "before")
    answer = act(1, REC, "Echo", output_format="xml")
    # The Lua ran first and set Last, the completion reads it afterwards.
    assert "<Result>echoed</Result>" in answer, answer


def test_job_id_beside_the_outputs(engine):
    set_variable(1, REC, "Last", "kept")
    answer = act(1, REC, "Both", output_format="xml")
    assert "<Extra>kept</Extra>" in answer and "<JobID>" in answer, answer
    assert answer.count("<JobID>") == 1, answer


# The global rules: (device, service, value, mode, AllSetpoints, Range, expected answer, expected Last).
RULES = [
    (3, TS, ">2", "HeatOn", "20,24,22", "", "OK", "auto:22.0"),
    (3, TS, "<1.5", "CoolOn", "20,24,22", "", "OK", "auto:22.5"),
    (3, TS, ">1", "Off", "20,24,22", "", "OK", "auto:23.0"),
    (3, TS, ">0", "Off", "20,24,22", "", "ERROR: GET_LANG(temp_no_offset,ERROR No temp to offset)", None),
    (4, TS, ">1", "Off", None, "", "ERROR: GET_LANG(temp_no_offset,ERROR No temp to offset)", None),
    (3, TS, "30", "Off", "20,24,22", "10,30/50,86", "OK", "auto:30"),
    (3, TS, "30.5", "Off", "20,24,22", "10,30/50,86", "ERROR: ERROR: Temperature is out of range", None),
    (3, TS, "70F", "Off", "20,24,22", "10,30/50,86", "OK", "auto:70F"),
    (3, TS_HEAT, "28", "Off", "20,24,22", "10,30/50,86;;15,25", "ERROR: ERROR: Temperature is out of range", None),
    (3, TS_COOL, "28", "Off", "20,24,22", "10,30/50,86;;15,25", "OK", "cool:28"),
    (3, TS_HEAT, ">3", "Off", "29,24,22", "10,30/50,86", "ERROR: ERROR: Temperature is out of range", None),
    (3, TS_HEAT, ">3", "Off", "20,24,22", "10,30/50,86", "OK", "heat:23.0"),
]


@pytest.mark.parametrize("device, service, value, mode, all_setpoints, range_, answer, seen", RULES)
def test_setpoint_rules(engine, device, service, value, mode, all_setpoints, range_, answer, seen):
    set_variable(device, MODE, "ModeStatus", mode)
    if all_setpoints is not None:
        set_variable(device, TS, "AllSetpoints", all_setpoints)
    set_variable(device, TS, "Range", range_)
    set_variable(device, REC, "Last", "untouched")
    assert act(device, service, "SetCurrentSetpoint", NewCurrentSetpoint=value) == answer
    assert last(device) == (seen or "untouched")


@pytest.mark.parametrize("device, value, seen", [
    (2, "1", "SetLoadLevelTarget:60"),
    (2, "0", "SetTarget:0"),
    (1, "1", "SetTarget:1"),  # category 3: not a dimmer
])
def test_dimmer_switched_on_gets_its_last_level(engine, device, value, seen):
    set_variable(device, DIM, "LoadLevelLast", "60")
    assert act(device, SP, "SetTarget", newTargetValue=value) == "OK"
    assert last(device) == seen


def test_mode_change_with_heat_also_sets_the_heat_setpoint(engine):
    set_variable(3, TS, "Range", "")
    set_variable(3, MODE, "ModeStatus", "Off")
    assert act(3, MODE, "SetModeTarget", NewModeTarget="HeatOn", Heat="21") == "OK"
    assert last(3) == "heat:21"
    assert act(3, MODE, "SetModeTarget", NewModeTarget="HeatOn", Heat="") == "OK"
    assert last(3) == "mode:HeatOn"


def reset(devices):
    for d in devices:
        set_variable(d, REC, "Last", "untouched")


def test_device_list_fan_out(engine):
    reset([1, 2, 5])
    assert act("1,abc,5", SP, "SetTarget", newTargetValue="0") == "OK"
    assert (last(1), last(2), last(5)) == ("SetTarget:0", "untouched", "SetTarget:0")
    assert act("77,abc", SP, "SetTarget", newTargetValue="0") == "error: no devices"


def test_device_list_first_device_answers(engine):
    assert act("1,5", REC, "Fail") == "ERROR: x"


@pytest.mark.parametrize("categories, reached", [
    ("999", {1, 2}),         # dimmers and switches of subcategory 1 to 3; not 0, 4 or nobulk
    ("3,0,2", {1, 5, 6}),    # the 0 ends the list
    ("2", {2}),
])
def test_category_fan_out(engine, categories, reached):
    everyone = [1, 2, 5, 6, 7]
    set_variable(2, DIM, "LoadLevelLast", "")
    reset(everyone)
    assert get("id=action&serviceId=%s&action=SetTarget&newTargetValue=0&Category=%s&output_format=text"
               % (SP, categories)) == "OK"
    assert {d for d in everyone if last(d) == "SetTarget:0"} == reached


def test_category_without_devices(engine):
    assert get("id=action&serviceId=%s&action=SetTarget&Category=42" % SP) == "error: no devices"


def test_call_action_to_another_device(engine):
    set_variable(1, REC, "CallResult", "")
    assert act(1, REC, "Call", svc=SP, act="SetTarget", arg="newTargetValue", value="1", target="5") == "OK"
    assert last(5) == "SetTarget:1"
    assert variable(1, REC, "CallResult") == "0||0|table|OK=OK"


def test_call_action_to_a_device_job(engine):
    assert act(1, REC, "Call", svc=REC, act="Work", target="5") == "OK"
    error, text, job, kind, outputs = variable(1, REC, "CallResult").split("|")
    assert (error, text, kind) == ("0", "", "table")
    assert int(job) > 0 and outputs == "JobID=" + job


def test_call_action_to_the_gateway(engine):
    # Device 0 is the controller, whose own service does not have this action: refused, no job.
    assert act(1, REC, "Call", svc="urn:nowhere:serviceId:None1", act="Nothing", target="0") == "OK"
    error, text, job, kind, outputs = variable(1, REC, "CallResult").split("|")
    assert error != "0" and text and job == "0" and kind == "table"


def test_secret_arguments_are_masked_in_the_log(engine):
    assert act(1, REC, "Secret", Password="hunter2-secret", newPin="4711-secret", Plain="visible-value") == "OK"
    log = engine.log()
    assert "argument Password=***" in log
    assert "argument Plain=visible-value" in log
    assert "hunter2-secret" not in log and "4711-secret" not in log
