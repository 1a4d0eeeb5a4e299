"""Concurrent requests of the same form share one build of their answer (status and sdata): a
request takes only an answer built after it came. Many clients ask the very same status and sdata
at once while one client changes the switch and asks the same forms: it must see its change every
time, in both answers. An answer built before its request came (a stale one) is a failure.

The user-data export of one state of the document is built once and shared by the user_data
requests that come while the document stays in that state: every answer is one whole export (of
the state before a change or of a later one), a request made after a change sees it, and the
secrets stay masked in a shared answer.

The switch's service description here gives its Status a short code, so that a change shows in
sdata as well as in status.
"""
import json
import os
import threading
import time
import urllib.request

import pytest

import hxengine

SWITCH = "urn:upnp-org:serviceId:SwitchPower1"
TEMPERATURE = "urn:upnp-org:serviceId:TemperatureSensor1"
LOCK = "urn:domovia-com:serviceId:DoorLock1"
# Secrets the stored user data holds: a tag, a device attribute and a device variable.
SECRETS = {"tag": "SharedAcctPw-8812", "device": "SharedDevPw-7731", "pin": "SharedPin-6650"}

pytestmark = hxengine.not_built


@pytest.fixture(scope="module")
def engine():
    with open(os.path.join(hxengine.REPO, "data", "vesk-hx", "S_SwitchPower1.xml")) as f:
        description = f.read()
    status = "<name>Status</name>"
    assert status in description
    description = description.replace(status, status + "<shortCode>status</shortCode>")
    with open(os.path.join(hxengine.REPO, "demo", "user_data.json")) as f:
        doc = json.load(f)
    doc["AccountPassword"] = SECRETS["tag"]
    doc["devices"][1]["password"] = SECRETS["device"]
    doc["devices"][3]["states"].append({"id": 3, "service": LOCK, "variable": "PinCode", "value": SECRETS["pin"]})
    root = hxengine.new_root("hx_shared_", doc=doc, files={"S_SwitchPower1.xml": description})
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


def user_data_bytes(query):
    """The whole answer's bytes, or None; an answer shorter than its Content-Length is an error."""
    try:
        with urllib.request.urlopen(hxengine.BASE + query, timeout=30) as r:
            return r.read()
    except Exception:
        return None


def temperature(export):
    return [s["value"] for d in export["devices"] if d["id"] == 3
            for s in d.get("states", []) if s["variable"] == "CurrentTemperature"]


def assert_masked(raw, export):
    """No secret in the bytes; each masked where the user data keeps it."""
    for secret in SECRETS.values():
        assert secret.encode() not in raw
    assert export["AccountPassword"] == "***"
    devices = {d["id"]: d for d in export["devices"]}
    assert devices[2]["password"] == "***"
    assert [s["value"] for s in devices[4]["states"] if s["variable"] == "PinCode"] == ["***"]


def test_user_data_exports_are_shared_whole_and_never_stale(engine):
    """Four clients ask user_data while a fifth raises a temperature step by step. Each answer is one
    whole export that parses and shows a step no older than the last change finished before its
    request was sent, and no older than the client's previous answer."""
    steps = 25
    done = []  # (time the change was answered, its value), in order
    lock = threading.Lock()
    stop = threading.Event()
    failures = []
    answers = [0]

    def last_done_before(t):
        with lock:
            values = [v for (when, v) in done if when <= t]
        return values[-1] if values else None

    def client():
        seen = None
        while not stop.is_set():
            sent = time.monotonic()
            floor = last_done_before(sent)
            raw = user_data_bytes("id=user_data")
            if raw is None:
                failures.append("no answer")
                continue
            try:
                export = json.loads(raw)
                value = temperature(export)
                assert len(value) == 1, value
                value = int(value[0])
                assert export.get("static_data") is not None, "the export lacks its static part"
                assert_masked(raw, export)
            except (ValueError, AssertionError, KeyError) as e:
                failures.append("not one whole masked export: %r" % (e,))
                continue
            if floor is not None and value < floor:
                failures.append("stale: %d after the change to %d had been answered" % (value, floor))
            if seen is not None and value < seen:
                failures.append("went back from %d to %d" % (seen, value))
            seen = value
            answers[0] += 1

    clients = [threading.Thread(target=client) for _ in range(4)]
    for t in clients:
        t.start()
    try:
        for step in range(steps):
            value = 100 + step
            assert hxengine.get("id=variableset&DeviceNum=3&serviceId=%s&Variable=CurrentTemperature&Value=%d"
                                % (TEMPERATURE, value)) == "OK"
            with lock:
                done.append((time.monotonic(), value))
            # The changing client's own next request sees its change, in both forms.
            for query in ("id=user_data", "id=user_data&ns=1"):
                raw = user_data_bytes(query)
                assert raw is not None, query
                export = json.loads(raw)
                assert temperature(export) == [str(value)], query
                assert_masked(raw, export)
            # Several shared answers between two changes.
            before = answers[0]
            hxengine.wait_for("answers between changes", lambda: answers[0] >= before + 4 or failures, timeout=60)
    finally:
        stop.set()
        for t in clients:
            t.join(60)
    assert not failures, failures[:5]
    assert answers[0] >= steps * 4
