"""Alerts, the inventory and the plug-in uploads end to end: the demo controller, provisioned with a
local HTTPS cloud (tests/cloud_server.py, its own test CA) as its authentication, session, event,
device and plug-in servers. A client posts an alert with a picture, reads it back in `status`
with the number the event server gave it, deletes it, and finds alerts again after a restart.

Runs in a private network namespace like every engine test (scripts/netns.sh).
"""
import json
import os
import sys
import urllib.request

import pytest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import hxengine  # noqa: E402
from cloud_server import SESSION_ID, CloudServer  # noqa: E402
from hxengine import Engine, get, wait_for  # noqa: E402

pytestmark = hxengine.not_built

SERIAL = 35007001
SWITCH = "urn:upnp-org:serviceId:SwitchPower1"
STORED = '{"PK_Store": 5000000123, "Key": "pic-key-77"}'


@pytest.fixture(scope="module")
def cloud():
    server = CloudServer({}, journal=True)
    host = "127.0.0.1:%d" % server.port
    server.set_table({
        "identity": {"Server_Device": host},
        "POST": 200,
        "answers": {"/event/event/event": [[200, '{"PK_Event": 98765432101}'], [200, '{"PK_Event": 12}']],
                    "/sync_plugins2.php": [[200, "OK 1"]]},
        # The account has no outside storage: pictures go to the media storage.
        "script": {"GET /storage/external-storage/store/data": [{"status": 404, "body": "no"}],
                   "POST /storage/storage/store": [{"status": 200, "body": STORED}]},
    })
    root = hxengine.new_root("hx_sync_")
    server.configure_cloud(root, SERIAL, media_storage=True)
    doc = hxengine.read_user_data(root)
    # Besides the demo's scene: one without actions and a hidden one, which the inventory leaves out.
    doc["scenes"] += [{"id": 2, "name": "Empty", "room": 2, "groups": []},
                      {"id": 3, "name": "Hidden", "hidden": 1,
                       "groups": [{"delay": 0, "actions": [{"device": 2, "service": SWITCH, "action": "SetTarget",
                                                            "arguments": []}]}]}]
    hxengine.write_user_data(root, doc)
    engine = Engine(root)
    engine.start()
    yield server, root, engine
    engine.stop()
    server.close()
    hxengine.remove(root)


def posts(server, path):
    return [r for r in server.records() if r.get("method") == "POST" and r["path"] == path]


def test_the_plugin_lists_and_the_inventory_reach_the_cloud_after_the_start(cloud):
    server, root, _ = cloud
    plugins = wait_for("plug-in upload", lambda: posts(server, "/device/device/device/%d/plugins" % SERIAL), 60)
    assert plugins[0]["session"] == SESSION_ID
    assert plugins[0]["json"].startswith('{ "Plugins": ')
    gets = wait_for("plug-in number upload",
                    lambda: [r for r in server.records() if r["path"].startswith("/sync_plugins2.php")], 60)
    assert gets[0]["path"].startswith("/sync_plugins2.php?PK_AccessPoint=%d&HW_Key=hw-key&Plugins=" % SERIAL)

    # The user data has never been uploaded: its inventory goes soon after the start.
    inventory = wait_for("inventory", lambda: posts(server, "/device/device/device/%d/localdevices" % SERIAL), 90)
    doc = json.loads(inventory[0]["json"])
    assert list(doc) == ["Full", "Devices", "Scenes"]
    lamp = [d for d in doc["Devices"] if d["DeviceID"] == 1][0]
    assert (lamp["Description"], lamp["Room"], lamp["Category"]) == ("Floor Lamp", "Living Room", 3)
    scenes = {s["Id"]: s for s in doc["Scenes"]}
    assert sorted(scenes) == [1, 2]
    assert scenes[1]["Devices"][0]["Description"] == "Floor Lamp"
    assert scenes[1]["Actions"] == "1"
    assert (scenes[2]["Devices"], scenes[2]["Actions"], scenes[2]["Room"]) == ([], "", "Kitchen")
    log = hxengine.read_log(root)
    assert "hw-key" not in log and SESSION_ID not in log


def test_a_posted_alert_is_sent_shown_with_its_event_number_and_deleted(cloud):
    server, root, _ = cloud
    picture = b"\xff\xd8\xff\xe0 not a real picture"
    request = urllib.request.Request(
        "http://127.0.0.1:3480/data_request?id=add_alert&device=1&type=3&source=1&severity=2&code=PIC"
        "&description=Front%20%22door%22&users=1,2&format=1", data=picture, method="POST")
    with urllib.request.urlopen(request, timeout=20) as answer:
        assert answer.read() == b""

    sent = wait_for("event", lambda: posts(server, "/event/event/event"))
    record = json.loads(sent[0]["json"])
    assert sent[0]["session"] == SESSION_ID
    assert (record["PK_Device"], record["DeviceID"], record["DeviceName"], record["Room"]) == (
        SERIAL, 1, "Floor Lamp", "Living Room")
    # The picture was stored first, on the media storage (the account's store/data said 404), and
    # the event names it.
    assert (record["EventType"], record["PK_Store"], record["Key"]) == (3, 5000000123, "pic-key-77")
    assert record["Server_Storage"] == "127.0.0.1:%d" % server.port
    stores = [e for e in server.journal() if e["path"].startswith("/storage/storage/store")]
    assert len(stores) == 1 and picture in stores[0]["body"]
    assert b'"PK_StorageType":3' in stores[0]["body"]
    assert "pic-key-77" not in hxengine.read_log(root)

    # Listed from the first attempt on; the event's number arrives with the server's answer.
    alerts = wait_for("sent alert", lambda: [a for a in json.loads(get("id=status")).get("alerts", [])
                                             if a["PK_Alert"] != "0"])
    assert alerts[0]["PK_Alert"] == "98765432101"
    assert (alerts[0]["Description"], alerts[0]["Format"], alerts[0]["DeviceName"]) == (
        'Front "door"', "jpg", "Floor Lamp")
    version = json.loads(get("id=status"))["DataVersion"]
    assert "alerts" not in json.loads(get("id=status&DataVersion=%d" % version))
    # The engine saves the list on its own schedule once the event server has answered: wait for
    # the file to hold the number.
    wait_for("alerts.json with the event's number", lambda: saved_alert_numbers(root) == ["98765432101"])

    assert json.loads(get("id=del_alert&pk_alert=0")) == {"deleted": ""}
    assert json.loads(get("id=del_alert&pk_alert=*")) == {"deleted": "98765432101"}
    wait_for("alerts.json removed", lambda: not os.path.exists(root + "/etc/vesk/alerts.json"))
    assert "alerts" not in json.loads(get("id=status"))


def saved_alert_numbers(root):
    """The PK_Alert of each alert in the saved list; None while there is no whole file."""
    try:
        with open(root + "/etc/vesk/alerts.json") as f:
            return [a["PK_Alert"] for a in json.load(f)["alerts"]]
    except (OSError, ValueError, KeyError):
        return None


def test_the_alert_list_survives_a_restart(cloud):
    server, root, engine = cloud
    assert get("id=add_alert&code=RESTART&description=kept") == ""
    wait_for("saved alert", lambda: os.path.exists(root + "/etc/vesk/alerts.json") and
             "RESTART" in open(root + "/etc/vesk/alerts.json").read() and
             '"12"' in open(root + "/etc/vesk/alerts.json").read())
    engine.stop()
    engine.start()
    alerts = wait_for("alerts after the restart", lambda: json.loads(get("id=status")).get("alerts"))
    assert [(a["Code"], a["PK_Alert"], a["Description"]) for a in alerts] == [("RESTART", "12", "kept")]
