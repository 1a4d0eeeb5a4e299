"""The storage "Key" of an alert's picture opens the stored item: it goes to the event server in the
alert record, and never into the engine's log, whatever the event server answers and with every
log level on (the record itself is logged at level 22).

The demo controller is provisioned with a local HTTPS cloud (tests/cloud_server.py) as its event
and media storage servers. Runs in a private network namespace (scripts/netns.sh).
"""
import json
import os
import sys
import urllib.request

import pytest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import hxengine  # noqa: E402
from cloud_server import CloudServer  # noqa: E402
from hxengine import wait_for  # noqa: E402

pytestmark = hxengine.not_built

SERIAL = 35007002
KEY = "pic-key-5150"
STORED = '{"PK_Store": 5000000777, "Key": "%s"}' % KEY


def cloud_table(host, event_answer):
    return {
        "identity": {"Server_Device": host},
        "POST": 200,
        "answers": {"/event/event/event": [event_answer]},
        # No outside storage for the account: pictures go to the media storage.
        "script": {"GET /storage/external-storage/store/data": [{"status": 404, "body": "no"}],
                   "POST /storage/storage/store": [{"status": 200, "body": STORED}]},
    }


@pytest.fixture(scope="module")
def cloud():
    server = CloudServer({})
    host = "127.0.0.1:%d" % server.port
    server.set_table(cloud_table(host, [200, '{"PK_Event": 1}']))
    root = hxengine.new_root("hx_alert_key_", log_levels="")
    server.configure_cloud(root, SERIAL, media_storage=True)
    try:
        with hxengine.served(root):
            yield server, host, root
    finally:
        server.close()


def post_alert(code):
    request = urllib.request.Request(
        "http://127.0.0.1:3480/data_request?id=add_alert&device=1&type=3&source=1&severity=2&code=%s"
        "&description=door&format=1" % code, data=b"\xff\xd8\xff\xe0 picture", method="POST")
    with urllib.request.urlopen(request, timeout=20) as answer:
        assert answer.read() == b""


# Each path an alert record takes: the event server takes it; answers without an event number,
# echoing the key (that answer is logged); refuses it (the failure and its retry are logged).
@pytest.mark.parametrize("code, event_answer, logged", [
    ("TAKEN", [200, '{"PK_Event": 4711}'], "PK_Event 4711"),
    ("ECHOED", [200, '{"Key": "%s", "note": "echo-ECHOED"}' % KEY], "echo-ECHOED"),
    ("REFUSED", [500, '{"Key": "%s", "note": "echo-REFUSED"}' % KEY], "failed"),
])
def test_the_storage_key_is_sent_but_never_logged(cloud, code, event_answer, logged):
    server, host, root = cloud
    server.set_table(cloud_table(host, event_answer))
    before = hxengine.read_log(root)
    post_alert(code)

    def sent():
        for r in server.records():
            if r.get("method") == "POST" and r["path"] == "/event/event/event":
                record = json.loads(r["json"])
                if record.get("Code") == code:
                    return record
        return None

    record = wait_for("the %s event" % code, sent, 60)
    assert (record["PK_Store"], record["Key"]) == (5000000777, KEY)
    # The engine logged what it made of the answer; the new lines name the record and the outcome.
    wait_for("the outcome of %s in the log" % code,
             lambda: logged in hxengine.read_log(root)[len(before):], 60)
    log = hxengine.read_log(root)
    new = log[len(before):]
    records = [line for line in new.splitlines() if "RAServerSync::SendAlert-XXX" in line and code in line]
    # A record may also go out without its storage (a send of the alert alone); every one that
    # carries the storage shows its key masked.
    stored = [line for line in records if '"Key"' in line]
    assert stored and all('"Key":"***"' in line for line in stored), records
    assert KEY not in log
