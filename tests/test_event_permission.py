"""The configuration key "Permissions_Event" of "/etc/vesk/vesk.conf": absent (or not 0), a variable
change with a log code is sent to the event server as an alert and `resync` asks for a new device
inventory; 0, neither happens. Alerts that a client posts go out in both cases.

The demo controller is provisioned with a local HTTPS cloud (tests/cloud_server.py); its
temperature service is given the log code "TEMPLOG". Runs in a private network namespace
(scripts/netns.sh).
"""
import json
import os
import sys

import pytest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import hxengine  # noqa: E402
from cloud_server import CloudServer  # noqa: E402
from hxengine import get, wait_for  # noqa: E402

pytestmark = hxengine.not_built

SERIAL = 35007003
TEMPERATURE = "urn:upnp-org:serviceId:TemperatureSensor1"
SERVICE_WITH_LOG_CODE = """<?xml version="1.0"?>
<scpd xmlns="urn:schemas-upnp-org:service-1-0">
  <specVersion><major>1</major><minor>0</minor></specVersion>
  <serviceStateTable>
    <stateVariable sendEvents="yes"><name>CurrentTemperature</name><dataType>number</dataType>
      <defaultValue>0</defaultValue><logCode>TEMPLOG</logCode></stateVariable>
  </serviceStateTable>
  <actionList>
  </actionList>
</scpd>
"""


@pytest.fixture(scope="module", params=[None, "1", "0"], ids=["absent", "on", "off"])
def cloud(request):
    server = CloudServer({})
    server.set_table({"POST": 200, "answers": {"/event/event/event": [[200, '{"PK_Event": 77}']]},
                      "identity": {"Server_Device": "127.0.0.1:%d" % server.port}})
    root = hxengine.new_root("hx_permission_", files={"S_TemperatureSensor1.xml": SERVICE_WITH_LOG_CODE},
                             log_levels="1,2,3,10")
    server.configure_cloud(root, SERIAL)
    if request.param is not None:
        with open(root + "/etc/vesk/vesk.conf", "a") as f:
            f.write("Permissions_Event=%s\n" % request.param)
    try:
        with hxengine.served(root):
            yield server, root, request.param != "0"
    finally:
        server.close()


def events(server, code):
    return [json.loads(r["json"]) for r in server.records()
            if r.get("method") == "POST" and r["path"] == "/event/event/event" and
            json.loads(r["json"]).get("Code") == code]


def inventories(server):
    return [r for r in server.records()
            if r.get("method") == "POST" and r["path"] == "/device/device/device/%d/localdevices" % SERIAL]


def test_log_code_alerts_follow_the_permission(cloud):
    server, root, permitted = cloud
    assert get("id=variableset&DeviceNum=3&serviceId=%s&Variable=CurrentTemperature&Value=31" % TEMPERATURE) == "OK"
    # The change made its alert (or none) before the request was answered.
    assert ("sending alert" in hxengine.read_log(root)) == permitted
    # A client's alert, posted after the change, goes out either way: once it is there, the log
    # code's alert would have been sent before it.
    assert get("id=add_alert&device=3&type=3&source=1&severity=2&code=AFTER&description=later") == ""
    wait_for("the client's alert", lambda: events(server, "AFTER"), 60)
    if permitted:
        sent = wait_for("the log code's alert", lambda: events(server, "TEMPLOG"), 60)
        assert (sent[0]["EventType"], sent[0]["SourceType"], sent[0]["NewValue"]) == (4, 4, "31")
    else:
        assert events(server, "TEMPLOG") == []


def test_resync_follows_the_permission(cloud):
    server, root, permitted = cloud
    # The start uploads the inventory of a controller that never sent one.
    wait_for("the first inventory", lambda: inventories(server), 90)
    wait_for("the upload's tag", lambda: json.loads(get("id=user_data")).get("device_sync"), 30)
    uploads = len(inventories(server))
    assert get("id=resync") == "OK"
    assert "JobHandler_Hubrix::REQ_ReSync %d dev:0 sec:0 room:0" % int(permitted) in hxengine.read_log(root)
    if permitted:
        # The tag is cleared at once and the inventory goes again 5 s later.
        wait_for("the new inventory", lambda: len(inventories(server)) > uploads, 60)
    else:
        assert json.loads(get("id=user_data")).get("device_sync")
        assert len(inventories(server)) == uploads
