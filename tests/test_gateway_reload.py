"""The gateway actions that end the engine, end to end: "Reload" at once, "ModifyUserData" (without
"Reload" 0) one second later; the action answers first and the engine then stops in order. Each
case starts its own engine on the run command's layout (scripts/demo.sh --layout). ctest runs this
in a private network namespace (scripts/netns.sh); by hand:
`bash scripts/netns.sh python3 -m pytest tests/test_gateway_reload.py`.
"""
import json
import urllib.parse

import pytest

import hxengine

pytestmark = hxengine.not_built

GATEWAY = "urn:domovia-com:serviceId:HomeAutomationGateway1"


@pytest.mark.parametrize("action, arguments, answer, reason", [
    ("Reload", {}, {"OK": "OK"}, "UPNP Action"),
    ("ModifyUserData", {"inUserData": '{"ui_theme":"dark"}'}, {"UserData": "{}", "Skipped": ""}, "ModifyUserData"),
])
def test_actions_that_stop_the_engine_in_order(action, arguments, answer, reason):
    root = hxengine.new_root("hx_gateway_reload_")
    with hxengine.served(root, timeout=60) as engine:
        query = urllib.parse.urlencode(dict({"id": "action", "serviceId": GATEWAY, "action": action,
                                             "output_format": "json"}, **arguments))
        (outputs,) = json.loads(hxengine.get(query)).values()
        assert outputs == answer
        # Status 0: an orderly stop, not the watchdog's kill.
        assert engine.proc.wait(timeout=20) == 0
        assert "JobHandler_Hubrix::Reload: %s Critical 1" % reason in hxengine.read_log(root)
