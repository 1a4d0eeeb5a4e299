"""Secrets against the engine process: a hostile or curious client on the home network reads the
answers, and anyone with the log file reads the log. With every log level on, no secret that a
client wrote or that the user data holds may appear in either; the stored user data keeps them all.

Also: a value that is not UTF-8 is refused, so the user data stays JSON that clients can parse.

ctest runs this file in a private network namespace (scripts/netns.sh): the engine's ports are fixed.
"""
import json
import os
import signal
import tempfile
import urllib.error
import urllib.parse
import urllib.request

import pytest

import hxengine
from hxengine import REPO, write_user_data

URL = "http://127.0.0.1:3480/data_request"
LOCK = "urn:domovia-com:serviceId:DoorLock1"
ACCOUNT = "urn:domovia-com:serviceId:Account1"

pytestmark = hxengine.not_built

# Secrets that the user data holds before the engine starts.
STORED_DEVICE_PASSWORD = "StoredDevPw-1193"
STORED_TAG_PASSWORD = "StoredAcctPw-2284"
STORED_PIN = "StoredPin-3375"

# Each request a client sends with a secret in it, and the secret. Every one of them must be
# absent from the whole log and from every answer.
WRITES = [
    # a device password set by variableset (a device attribute)
    ("GET", "id=variableset&DeviceNum=1&Variable=password&Value=ReqDevPw-4417", None, "ReqDevPw-4417"),
    # a PIN in a POST body, its variable named in the query
    ("POST", "id=variableset&DeviceNum=2&serviceId=%s&Variable=PinCode" % LOCK, "Value=ReqPin-5521",
     "ReqPin-5521"),
    # a whole request in a POST body: a tag named like a PIN
    ("POST", None, "id=variableset&Variable=UserPin&Value=ReqTagPin-6632", "ReqTagPin-6632"),
    # a session token in a query, stored as a tag
    ("GET", "id=variableset&Variable=session_token&Value=ReqTok-7743", None, "ReqTok-7743"),
    # a device variable named like a password
    ("GET", "id=variableset&DeviceNum=3&serviceId=%s&Variable=AccountPassword&Value=ReqVarPw-9965" % ACCOUNT,
     None, "ReqVarPw-9965"),
    # secrets that are only passed through: a token parameter, a PIN in a body, URL credentials
    ("GET", "id=alive&session_token=PassTok-1021", None, "PassTok-1021"),
    ("POST", "id=alive", "newPin=PassPin-2132", "PassPin-2132"),
    ("GET", "id=alive&url=" + urllib.parse.quote("http://admin:PassUrlPw-3243@10.99.0.2/snap.jpg", safe=""),
     None, "PassUrlPw-3243"),
]
SECRETS = [STORED_DEVICE_PASSWORD, STORED_TAG_PASSWORD, STORED_PIN] + [w[3] for w in WRITES]
KEPT = [STORED_DEVICE_PASSWORD, STORED_TAG_PASSWORD, STORED_PIN] + [w[3] for w in WRITES[:5]]

# Every answer that shows stored values.
READS = [
    "id=user_data", "id=user_data2", "id=user_data&ns=1", "id=user_data&output_format=xml",
    "id=objectget&key=devices", "id=objectget&key=AccountPassword,UserPin,session_token,devices",
    "id=objectget&key=devices&output_format=xml", "id=sdata", "id=static", "id=status", "id=status&DeviceNum=3",
    "id=status&output_format=xml", "id=sud",
    "id=variableget&DeviceNum=1&Variable=password", "id=variableget&DeviceNum=3&Variable=password",
    "id=variableget&DeviceNum=2&serviceId=%s&Variable=PinCode" % LOCK,
    "id=variableget&DeviceNum=3&serviceId=%s&Variable=AccountPassword" % ACCOUNT,
    "id=variableget&Variable=UserPin", "id=variableget&Variable=session_token", "id=variableget&Variable=AccountPassword",
]


def request_bytes(method, query, body=None, timeout=30):
    """The answer's bytes, None when the engine answered nothing."""
    url = URL + ("?" + query if query is not None else "")
    data = body.encode() if body is not None else None
    try:
        with urllib.request.urlopen(urllib.request.Request(url, data=data, method=method), timeout=timeout) as r:
            return r.read()
    except (urllib.error.URLError, ConnectionError, OSError):
        return None


def request(method, query, body=None):
    """The answer's text, None when the engine answered nothing."""
    answer = request_bytes(method, query, body)
    return None if answer is None else answer.decode("utf-8", errors="replace")


def get(query):
    return request("GET", query)


# --- the engine ---

def read_user_data(root):
    """The stored user data as bytes."""
    return hxengine.read_user_data_bytes(root)


def lay_out(root):
    hxengine.lay_out(root)
    with open(root + "/etc/vesk/vesk.conf", "a") as f:
        f.write("LogLevels=\n")  # every level
    doc = json.load(open(os.path.join(REPO, "demo", "user_data.json")))
    doc["AccountPassword"] = STORED_TAG_PASSWORD
    doc["devices"][2]["password"] = STORED_DEVICE_PASSWORD
    doc["devices"][3]["states"].append({"id": 3, "service": LOCK, "variable": "PinCode", "value": STORED_PIN})
    write_user_data(root, doc)


@pytest.fixture(scope="module")
def engine():
    root = tempfile.mkdtemp(prefix="hx_secrets_")
    engine = hxengine.Engine(root, stop_timeout=30)
    try:
        lay_out(root)
        engine.start(timeout=30)
        yield root, engine.proc
    finally:
        engine.stop()
        hxengine.remove(root)


def log_of(root):
    return hxengine.read_log(root)


@pytest.fixture
def running(engine):
    root, proc = engine
    if proc.poll() is not None:
        pytest.skip("the engine was stopped by an earlier test")
    return root


@pytest.mark.parametrize("query", [
    "id=variableset&Variable=DemoName&Value=%C3%A9%FF%FE",
    "id=variableset&Variable=%C3%A9%FF&Value=x",
    "id=variableset&DeviceNum=1&Variable=name&Value=%C3%A9%FF%FE",
    "id=variableset&DeviceNum=1&serviceId=urn:upnp-org:serviceId:SwitchPower1&Variable=Note&Value=%80",
    "id=variableset&DeviceNum=1&serviceId=urn:upnp-org:serviceId:Switch%FFPower1&Variable=Status&Value=1",
])
def test_text_that_is_not_utf8_is_refused_and_nothing_is_stored(running, query):
    assert get(query) == "ERROR: error: invalid UTF-8"
    doc = json.loads(request_bytes("GET", "id=user_data"))  # still UTF-8 JSON for every client
    assert "DemoName" not in doc
    assert [d for d in doc["devices"] if d["id"] == 1][0]["name"] == "Floor Lamp"
    assert get("id=variableget&DeviceNum=1&serviceId=urn:upnp-org:serviceId:SwitchPower1&Variable=Note") is None
    # Well-formed text beyond ASCII is stored as sent.
    assert get("id=variableset&Variable=DemoText&Value=%C3%A9t%C3%A9") == "OK"
    assert get("id=variableget&Variable=DemoText") == "\u00e9t\u00e9"


def test_secrets_stay_out_of_the_log_and_the_answers_and_in_the_stored_data(engine):
    # Runs last in this file: it stops the engine to read what it stored.
    root, proc = engine
    answers = []
    for method, query, body, secret in WRITES:
        answer = request(method, query, body)
        assert answer is not None, (query, body)
        answers.append(answer)
    assert answers[:5] == ["OK"] * 5

    # The mask sent back keeps what is stored.
    for query in ["id=variableset&DeviceNum=1&Variable=password&Value=***",
                  "id=variableset&Variable=session_token&Value=%2A%2A%2A",
                  "id=variableset&DeviceNum=2&serviceId=%s&Variable=PinCode&Value=***" % LOCK]:
        assert get(query) == "OK"

    for query in READS:
        answer = get(query)
        assert answer is not None, query
        answers.append(answer)
        for secret in SECRETS:
            assert secret not in answer, (secret, query, answer[:2000])

    # The secrets are still there, masked.
    user_data = json.loads(get("id=user_data"))
    assert user_data["AccountPassword"] == "***" and user_data["UserPin"] == "***"
    assert user_data["session_token"] == "***"
    devices = {d["id"]: d for d in user_data["devices"]}
    assert devices[1]["password"] == "***" and devices[3]["password"] == "***"
    states = {(d, s["variable"]): s["value"] for d in devices for s in devices[d].get("states", [])}
    assert states[(2, "PinCode")] == "***" and states[(4, "PinCode")] == "***"
    assert states[(3, "AccountPassword")] == "***"
    # Ordinary values are not masked.
    assert states[(3, "CurrentTemperature")] == "21" and devices[1]["name"] == "Floor Lamp"
    assert get("id=variableget&DeviceNum=1&Variable=password") == "***"
    assert get("id=variableget&Variable=session_token") == "***"

    # The stored user data keeps every secret (written when the engine stops).
    proc.send_signal(signal.SIGTERM)
    proc.wait(timeout=30)
    stored = read_user_data(root).decode()
    for secret in KEPT:
        assert secret in stored, secret
    stored_doc = json.loads(stored)
    assert stored_doc["session_token"] == "ReqTok-7743"
    assert [d for d in stored_doc["devices"] if d["id"] == 1][0]["password"] == "ReqDevPw-4417"

    log = log_of(root)
    # The log does carry the requests (masked), so its absence of secrets means something.
    assert "Variable=password&Value=***" in log and "parse_post_data parameter newPin = ***" in log
    assert "http://***@10.99.0.2" in log
    for secret in SECRETS:
        assert secret not in log, (secret, [l for l in log.splitlines() if secret in l][:5])


