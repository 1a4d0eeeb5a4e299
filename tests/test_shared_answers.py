"""Concurrent requests of the same form share one build of their answer (status and sdata): a
request takes only an answer built after it came. Many clients ask the very same status and sdata
at once while one client changes the switch and asks the same forms: it must see its change every
time, in both answers. An answer built before its request came (a stale one) is a failure.

The switch's service description here gives its Status a short code, so that a change shows in
sdata as well as in status.
"""
import json
import os
import threading

import pytest

import hxengine

SWITCH = "urn:upnp-org:serviceId:SwitchPower1"

pytestmark = hxengine.not_built


@pytest.fixture(scope="module")
def engine():
    with open(os.path.join(hxengine.REPO, "data", "vesk-hx", "S_SwitchPower1.xml")) as f:
        description = f.read()
    status = "<name>Status</name>"
    assert status in description
    description = description.replace(status, status + "<shortCode>status</shortCode>")
    root = hxengine.new_root("hx_shared_", files={"S_SwitchPower1.xml": description})
    with hxengine.served(root, timeout=30):
        assert hxengine.wait_settled()
        yield root


def states(answer, device):
    """The switch's Status as a status answer (since a version) and as sdata list it."""
    from_status = [s["value"] for d in answer.get("devices", []) if d["id"] == device
                   for s in d.get("states", []) if s["variable"] == "Status"]
    from_sdata = [d.get("status") for d in answer.get("devices", []) if d["id"] == device and "status" in d]
    return from_status or from_sdata


def test_answers_shared_by_concurrent_requests_are_never_stale(engine):
    status_form = "id=status&DataVersion=1&Timeout=0"
    sdata_form = "id=sdata"
    stop = threading.Event()
    served = [0]

    def ask(query):
        while not stop.is_set():
            if hxengine.get(query, 10) is not None:
                served[0] += 1

    others = [threading.Thread(target=ask, args=(q,)) for q in [status_form, sdata_form] * 4]
    for t in others:
        t.start()
    try:
        value = hxengine.variable_get(1, SWITCH, "Status")
        for _ in range(20):
            value = "1" if value == "0" else "0"
            assert hxengine.get("id=variableset&DeviceNum=1&serviceId=%s&Variable=Status&Value=%s"
                                % (SWITCH, value)) == "OK"
            assert states(hxengine.get_json(status_form), 1) == [value]
            assert states(hxengine.get_json(sdata_form), 1) == [value]
    finally:
        stop.set()
        for t in others:
            t.join(15)
    assert served[0] > 20, "the other clients were not served meanwhile"
