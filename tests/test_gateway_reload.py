"""The gateway actions that end the engine, end to end: "Reload" at once, "ModifyUserData" (without
"Reload" 0) one second later; the action answers first and the engine then stops in order. Each
case starts its own engine on the run command's layout (scripts/demo.sh --layout). ctest runs this
in a private network namespace (scripts/netns.sh); by hand:
`bash scripts/netns.sh python3 -m pytest tests/test_gateway_reload.py`.
"""
import json
import os
import urllib.parse

import pytest

import hxengine

pytestmark = hxengine.not_built

GATEWAY = "urn:domovia-com:serviceId:HomeAutomationGateway1"


HEAL = "/etc/vesk/heal.in.progress"
MERGED = {"UserData": "{}", "Skipped": ""}


@pytest.mark.parametrize("action, arguments, answer, reason", [
    ("Reload", {}, {"OK": "OK"}, "UPNP Action"),
    ("ModifyUserData", {"inUserData": '{"ui_theme":"dark"}'}, MERGED, "ModifyUserData"),
    # Without a change the action still drops an interrupted heal and reloads.
    ("ModifyUserData", {}, MERGED, "ModifyUserData"),
    ("ModifyUserData", {"inUserData": ""}, MERGED, "ModifyUserData"),
    ("ModifyUserData", {"inUserData": "{}"}, MERGED, "ModifyUserData"),
])
def test_actions_that_stop_the_engine_in_order(action, arguments, answer, reason):
    root = hxengine.new_root("hx_gateway_reload_")
    with hxengine.served(root, timeout=60) as engine:
        open(root + HEAL, "w").close()
        query = urllib.parse.urlencode(dict({"id": "action", "serviceId": GATEWAY, "action": action,
                                             "output_format": "json"}, **arguments))
        (outputs,) = json.loads(hxengine.get(query)).values()
        assert outputs == answer
        # Status 0: an orderly stop, not the watchdog's kill.
        assert engine.proc.wait(timeout=20) == 0
        assert "JobHandler_Hubrix::Reload: %s Critical 1" % reason in hxengine.read_log(root)
        if action == "ModifyUserData":
            assert not os.path.exists(root + HEAL)
            if "ui_theme" in arguments.get("inUserData", ""):
                assert hxengine.read_user_data(root)["ui_theme"] == "dark"


def gateway(action, **arguments):
    query = urllib.parse.urlencode(dict({"id": "action", "serviceId": GATEWAY, "action": action,
                                         "output_format": "json"}, **arguments))
    (outputs,) = json.loads(hxengine.get(query)).values()
    return outputs


def test_a_modify_user_data_without_a_change_writes_nothing():
    # The engine's own start leaves state changes to write, which the reload writes; a request that
    # stored something would have written the document a second after it, before that reload.
    with open(os.path.join(hxengine.REPO, "demo", "user_data.json")) as f:
        doc = dict(json.load(f), Mode=1)
    root = hxengine.new_root("hx_gateway_unchanged_", doc, log_levels="")
    with hxengine.served(root, timeout=60) as engine:
        mark = hxengine.log_size(root)
        for fields in ({"inUserData": "{}"}, {"inUserData": '{"rooms":{}}'}, {"inUserData": ""}, {}):
            assert gateway("ModifyUserData", Reload=0, **fields) == MERGED, fields
        assert gateway("ModifyUserData") == MERGED
        assert engine.proc.wait(timeout=20) == 0
        log = hxengine.read_log(root, mark)
        reload = log.index("JobHandler_Hubrix::Reload: ModifyUserData")
        assert "UserData::CommitToDatabase" not in log[:reload], log[:reload]
