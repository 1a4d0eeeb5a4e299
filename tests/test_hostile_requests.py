"""Hostile and careless clients against the engine process, end to end.

Each case lays out a fresh root with the run command's layout step (scripts/demo.sh --layout),
may spoil its files first, starts the engine and sends its requests. Whatever it sent, the
engine must still answer `alive`, stop in order on SIGTERM (exit status 0) and start again from
the newest file with every change it acknowledged.

With HX_VALGRIND=1 the engine runs under valgrind's memcheck (HX_ENGINE names an engine built
without sanitizers), and any invalid read, write or free fails the case: the sanitizers cannot see
into json-c, which is not instrumented. Only the cases marked `jsonc` are meant for that run.
"""
import glob
import json
import os
import re
import shutil
import signal
import subprocess
import tempfile
import threading
import time
import urllib.parse

import pytest

import hxengine
from hxengine import USER_DATA, get, lay_out
from hxengine import read_user_data as read_doc
from hxengine import write_user_data as write_doc

ENGINE = os.environ.get("HX_ENGINE") or hxengine.ENGINE
VALGRIND = os.environ.get("HX_VALGRIND") == "1"
SWITCH = "urn:upnp-org:serviceId:SwitchPower1"
DEMO_NAMES = ["Ceiling Light", "Floor Lamp", "Hall Motion", "Kitchen Temperature", "Zigbee Light"]
# Start-up and stop under valgrind take many times longer.
SLOW = 6 if VALGRIND else 1

pytestmark = pytest.mark.skipif(not os.path.exists(ENGINE), reason="Hubrix not built")


class Engine(hxengine.Engine):
    """The engine process under one root; started, stopped in order, started again."""

    def __init__(self, root):
        super().__init__(root, engine=ENGINE)
        self.starts = 0

    def start(self):
        self.starts += 1
        if VALGRIND:
            self.command = ["valgrind", "--tool=memcheck", "--error-limit=no", "--num-callers=30",
                            "--log-file=%s/valgrind.%d.log" % (self.root, self.starts)]
        self.spawn()
        self.wait_alive(60 * SLOW)

    def stop(self, timeout=30):
        """SIGTERM; returns the exit status (the process is killed and the case fails past timeout)."""
        self.proc.send_signal(signal.SIGTERM)
        try:
            status = self.proc.wait(timeout=timeout * SLOW)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            pytest.fail("SIGTERM did not stop the engine in %d s:\n%s" % (timeout * SLOW, self.log_tail()))
        self.proc = None
        self.check_valgrind()
        return status

    def kill(self):
        if self.proc:
            self.proc.kill()
            self.proc.wait()
            self.proc = None

    def log_tail(self):
        return hxengine.log_tail(self.root)

    def check_valgrind(self):
        if not VALGRIND:
            return
        with open("%s/valgrind.%d.log" % (self.root, self.starts), errors="replace") as f:
            report = f.read()
        assert not re.search(r"Invalid (read|write|free)|Mismatched free", report), report[-6000:]


def tag(name):
    return get("id=variableget&Variable=" + name)


def set_tag(name, value):
    assert get("id=variableset&Variable=%s&Value=%s" % (name, value)) == "OK"


def device_names():
    return sorted(d["name"] for d in json.loads(get("id=sdata"))["devices"])


# ---- The cases: (setup of the root before the first start, requests, checks after the restart) ----

def states_then_clear(engine):
    # Replacing a device's state list as text is refused; the list the model reads stays usable.
    assert get("id=variableset&DeviceNum=1&Variable=states&Value=x") == "ERROR: error: not a tag"
    assert get("id=variableset&DeviceNum=1&Variable=states") == "ERROR: error: not a tag"
    assert get("id=variableset&DeviceNum=1&serviceId=%s&Variable=Status&Value=1" % SWITCH) == "OK"
    assert get("id=variableclear&DeviceNum=1&serviceId=%s&Variable=Status" % SWITCH) == "OK"
    assert get("id=variableclear&DeviceNum=2&serviceId=%s&Variable=Status" % SWITCH) == "OK"
    assert get("id=variableset&DeviceNum=2&Variable=ControlURLs&Value=x") in ("OK", "ERROR: error: not a tag")
    assert get("id=variableset&DeviceNum=3&Variable=note&Value=kept") == "OK"


def states_checks(engine):
    assert get("id=variableget&DeviceNum=3&Variable=note") == "kept"
    doc = read_doc(engine.root)
    assert all(isinstance(d["states"], list) for d in doc["devices"])


def top_level_structures(engine):
    for key in ("devices", "rooms", "sections", "scenes"):
        assert get("id=variableset&Variable=%s&Value=x" % key) == "ERROR: error: not a tag"
        assert get("id=variableset&Variable=%s" % key) == "ERROR: error: not a tag"
    assert device_names() == DEMO_NAMES
    assert get("id=variableset&DeviceNum=1&serviceId=%s&Variable=Status&Value=1" % SWITCH) == "OK"


def top_level_checks(engine):
    assert device_names() == DEMO_NAMES
    assert {r["name"] for r in json.loads(get("id=sdata"))["rooms"]} == {"Living Room", "Kitchen", "Hallway"}


def devices_only_file(root):
    # The newest file parses but has no scenes, rooms or sections: the loader goes on to ".1".
    doc = read_doc(root)
    shutil.copy(root + USER_DATA, root + USER_DATA + ".1")
    write_doc(root, {"devices": doc["devices"], "mark": "devices only"})


def fall_back_requests(engine):
    assert device_names() == DEMO_NAMES  # each device once
    assert tag("mark") is None
    assert get("id=variableset&DeviceNum=1&serviceId=%s&Variable=Status&Value=1" % SWITCH) == "OK"
    assert get("id=variableset&DeviceNum=1&Variable=note&Value=after fallback".replace(" ", "%20")) == "OK"


def fall_back_checks(engine):
    assert device_names() == DEMO_NAMES
    assert get("id=variableget&DeviceNum=1&Variable=note") == "after fallback"
    lamp = [d for d in read_doc(engine.root)["devices"] if d["id"] == 1][0]
    assert [s["value"] for s in lamp["states"] if s["variable"] == "Status"] == ["1"]


def marker_on_intact_file(root):
    # A kill while the newest file was decompressed left the marker naming it; the file is intact.
    doc = read_doc(root)
    doc["which"] = "old"
    write_doc(root, doc, USER_DATA + ".1")
    doc["which"] = "new"
    write_doc(root, doc)
    with open(root + "/tmp/loading", "w") as f:
        f.write(USER_DATA)


def marker_requests(engine):
    assert tag("which") == "new"


def marker_checks(engine):
    assert tag("which") == "new"
    assert not os.path.exists(engine.root + "/tmp/loading")


def too_big(engine):
    # One value past the limit, then two that only together would be: the second is refused.
    big = "a" * 6100000
    assert get("id=variableset&Variable=big", body="Value=" + big, timeout=120) == "ERROR: error: user data too big"
    half = "b" * 3100000
    assert get("id=variableset&Variable=half1", body="Value=" + half, timeout=120) == "OK"
    assert get("id=variableset&Variable=half2", body="Value=" + half, timeout=120) == "ERROR: error: user data too big"
    assert get("id=variableset&DeviceNum=1&Variable=note", body="Value=" + half, timeout=120) == \
        "ERROR: error: user data too big"
    assert tag("big") is None and tag("half2") is None


def too_big_checks(engine):
    assert len(tag("half1") or "") == 3100000
    assert tag("big") is None


def huge_minimum_delay(engine):
    # Every worker is taken by a request that asks to be held for days; the waits are capped, so
    # a fresh request is served once they end, and a stop does not wait for them at all.
    sockets = []
    for i in range(100):
        delay = ["2147483647", "2147483648", "99999999999", "-1"][i % 4]
        t = threading.Thread(target=get, args=("id=status&MinimumDelay=" + delay, 120), daemon=True)
        t.start()
        sockets.append(t)
    time.sleep(2)
    started = time.monotonic()
    assert get("id=alive", timeout=120) == "OK"
    assert time.monotonic() - started < 100
    # Held again, then stopped: SIGTERM must not wait for the delays.
    for i in range(100):
        threading.Thread(target=get, args=("id=status&MinimumDelay=2147483647", 120), daemon=True).start()
    time.sleep(2)


def no_checks(engine):
    pass


GATEWAY = "urn:domovia-com:serviceId:HomeAutomationGateway1"
BAD_UTF8 = b"\xff\xfe\xc3"
# Past the loader's limit once written, within the web server's cap on a body.
OVER_LIMIT = b"a" * 6100000


def form(**fields):
    """A form body; bytes values go as they are (percent-encoded)."""
    return "&".join("%s=%s" % (k, urllib.parse.quote_from_bytes(v if isinstance(v, bytes) else str(v).encode()))
                    for k, v in fields.items())


def gateway(action, **fields):
    return get("id=action&output_format=text&serviceId=%s&action=%s" % (GATEWAY, action), body=form(**fields),
               timeout=120)


# Every way a client or a plug-in writes a text into the user data, given the value to write;
# each answers its caller's usual error, carrying the refusal's text.
RULE_PATHS = {
    "variableset tag": lambda v: get("id=variableset&Variable=vs_tag", body=form(Value=v), timeout=120),
    "variableset attribute": lambda v: get("id=variableset&DeviceNum=1&Variable=vs_attr", body=form(Value=v),
                                           timeout=120),
    "variableset variable": lambda v: get("id=variableset&DeviceNum=1&serviceId=%s&Variable=VsVar" % SWITCH,
                                          body=form(Value=v), timeout=120),
    "SetVariable tag": lambda v: gateway("SetVariable", Variable="gw_tag", Value=v),
    "SetVariable attribute": lambda v: gateway("SetVariable", DeviceNum=1, Variable="gw_attr", Value=v),
    "SetVariable variable": lambda v: gateway("SetVariable", DeviceNum=1, Service=SWITCH, Variable="GwVar", Value=v),
    "ModifyUserData": lambda v: gateway("ModifyUserData", Reload=0,
                                        inUserData=b'{"mu_tag":"' + v + b'"}'),
}
REFUSED = {BAD_UTF8: "error: invalid UTF-8", OVER_LIMIT: "error: user data too big"}
# The same from Lua, in the implementation of device 1 (RunLua with its number): each setter gives
# nil and the reason, and the results are kept in a tag.
LUA_RULES = """
local S = "%s"
local big = string.rep("a", %d)
local r = {}
local function try(ok, why) r[#r + 1] = tostring(ok) .. "|" .. tostring(why) end
for _, v in ipairs({"\\255\\254\\195", big}) do
  try(hubl.variable_set(S, "LuaVar", v, 1))
  try(hubl.attr_set("lua_attr", v, 1))
  try(hubl.attr_set("lua_tag", v, 0, true))
end
hubl.attr_set("lua_results", table.concat(r, ","), 0, true)
""" % (SWITCH, len(OVER_LIMIT))
REFUSED_NAMES = ["vs_tag", "vs_attr", "VsVar", "gw_tag", "gw_attr", "GwVar", "mu_tag", "LuaVar", "lua_attr",
                 "lua_tag"]


def refused_values_absent(doc_text):
    """The document parses with python3's json and holds none of the refused names."""
    doc = json.loads(doc_text)
    assert not any(name in doc_text for name in REFUSED_NAMES), [n for n in REFUSED_NAMES if n in doc_text]
    return doc


def user_data_rules(engine):
    for value, refusal in REFUSED.items():
        for path, write in RULE_PATHS.items():
            answer = write(value)
            assert answer is not None and answer.endswith(refusal), (path, refusal, answer)
    assert gateway("RunLua", DeviceNum=1, Code=LUA_RULES) == "OK"
    assert tag("lua_results") == ",".join(["nil|error: invalid UTF-8"] * 3 + ["nil|error: user data too big"] * 3)
    refused_values_absent(get("id=user_data", timeout=120))
    # Nothing stopped persistence: later changes are written (the restart checks them).
    set_tag("after", "kept")
    assert get("id=variableset&DeviceNum=1&serviceId=%s&Variable=After&Value=kept" % SWITCH) == "OK"
    assert "User data too big" not in get("id=status")


def user_data_rules_checks(engine):
    refused_values_absent(hxengine.read_user_data_bytes(engine.root).decode())
    assert tag("after") == "kept"
    assert hxengine.variable_get(1, SWITCH, "After") == "kept"


def scenes_with_lua(root):
    # Scene 2's Lua says no: its action (switching the lamp, which is off, on) must never run. Scene
    # 3's says yes.
    doc = read_doc(root)
    doc["scenes"] += [
        {"id": 2, "name": "Lua says no", "lua": "return false", "groups": [{"delay": 0, "actions": [
            {"device": 1, "service": SWITCH, "action": "SetTarget", "arguments": [{"name": "newTargetValue",
                                                                                    "value": "1"}]}]}]},
        {"id": 3, "name": "Lua says yes", "lua": "return true", "groups": []}]
    write_doc(root, doc)


def run_scenes_during_start(engine):
    # From the moment the port answers, across the start of the global Lua a few seconds later.
    end = time.monotonic() + 8 * SLOW
    runs = 0
    while time.monotonic() < end and runs < 400:
        for scene in (2, 3):
            assert gateway("RunScene", SceneNum=scene) == "OK"
        runs += 1
    scenes = {sc["id"]: sc for sc in json.loads(get("id=user_data", timeout=60))["scenes"] if sc}
    assert "last_run" not in scenes[2] and "last_run" in scenes[3], scenes
    assert hxengine.variable_get(1, SWITCH, "Status") == "0"
    log = hxengine.read_log(engine.root)
    assert "StartEngine failed" not in log, log[-3000:]
    assert "Error in lua for scenes and events" not in get("id=status")


def scenes_with_lua_checks(engine):
    assert hxengine.variable_get(1, SWITCH, "Status") == "0"


# The last column: the case changes json-c objects the model points at (run under valgrind too).
CASES = [
    pytest.param(None, states_then_clear, states_checks, True, id="states-then-variableclear"),
    pytest.param(None, top_level_structures, top_level_checks, True, id="top-level-devices"),
    pytest.param(devices_only_file, fall_back_requests, fall_back_checks, True, id="fall-back-from-devices-only"),
    pytest.param(marker_on_intact_file, marker_requests, marker_checks, True, id="marker-on-intact-newest"),
    pytest.param(None, too_big, too_big_checks, False, id="tag-of-6-MB"),
    pytest.param(None, huge_minimum_delay, no_checks, False, id="100-huge-MinimumDelay"),
    pytest.param(None, user_data_rules, user_data_rules_checks, False, id="every-way-into-the-user-data"),
    pytest.param(scenes_with_lua, run_scenes_during_start, scenes_with_lua_checks, True, id="scenes-during-lua-start"),
]
not_under_valgrind = pytest.mark.skipif(VALGRIND, reason="not a json-c lifetime flow")


@pytest.mark.parametrize("setup,requests,checks,jsonc", CASES)
def test_engine_survives_and_keeps_acknowledged_changes(setup, requests, checks, jsonc):
    if VALGRIND and not jsonc:
        pytest.skip("not a json-c lifetime flow")
    root = tempfile.mkdtemp(prefix="hx_hostile_")
    engine = Engine(root)
    try:
        lay_out(root)
        if setup:
            setup(root)
        engine.start()
        requests(engine)
        assert get("id=alive", timeout=120) == "OK"
        set_tag("acknowledged", "yes")
        started = time.monotonic()
        assert engine.stop() == 0
        assert time.monotonic() - started < 30 * SLOW

        # The restart loads the newest file, with everything acknowledged before the stop.
        engine.start()
        assert tag("acknowledged") == "yes"
        checks(engine)
        assert get("id=alive") == "OK"
        assert engine.stop() == 0
        with open(root + "/tmp/log/vesk/Hubrix.log", errors="replace") as f:
            last_start = f.read().split("HubriX: starting")[-1]
        assert "failed to load %s retry 0" % USER_DATA not in last_start
    finally:
        engine.kill()
        shutil.rmtree(root, ignore_errors=True)


@pytest.fixture
def laid_out():
    root = tempfile.mkdtemp(prefix="hx_hostile_")
    try:
        lay_out(root)
        yield root
    finally:
        shutil.rmtree(root, ignore_errors=True)


@not_under_valgrind
def test_stale_temporaries_are_removed_at_start(laid_out):
    root = laid_out
    engine = Engine(root)
    try:
        os.makedirs(root + "/tmp", exist_ok=True)
        stale = [root + "/etc/vesk/.user_data.json.lzo.new.tmp2147483646_0", root + "/tmp/.zwave_state.tmp2147483646_4"]
        for path in stale:
            with open(path, "w") as f:
                f.write("half")
        engine.start()
        assert [p for p in stale if os.path.exists(p)] == []
        assert engine.stop() == 0
    finally:
        engine.kill()


@not_under_valgrind
def test_start_without_user_data_exits_non_zero(laid_out):
    root = laid_out
    for path in glob.glob(root + USER_DATA + "*"):
        os.remove(path)
    proc = subprocess.run([ENGINE, "--root", root], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                          timeout=120 * SLOW)
    assert proc.returncode != 0
    with open(root + "/tmp/log/vesk/Hubrix.log", errors="replace") as f:
        assert "JobHandler_Hubrix::Run no user data" in f.read()


@not_under_valgrind
def test_start_without_a_network_interface_says_why_and_exits_non_zero(laid_out):
    # A namespace of its own with nothing but loopback (down): the UPnP library cannot start.
    root = laid_out
    unshare = ["unshare", "-n"] if os.geteuid() == 0 else ["unshare", "-rn"]
    if subprocess.run(unshare + ["true"], stderr=subprocess.DEVNULL).returncode != 0:
        pytest.skip("no network namespaces here")
    proc = subprocess.run(unshare + [ENGINE, "--root", root], stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL, timeout=120)
    assert proc.returncode != 0
    with open(root + "/tmp/log/vesk/Hubrix.log", errors="replace") as f:
        log = f.read()
    assert re.search(r"UpnpInit failed -?\d+ for .*: no network interface other than loopback is up", log), \
        log[-3000:]
    assert "JobHandler_Hubrix::Run cannot start services" in log


@not_under_valgrind
def test_delayed_answers_hold_no_worker(laid_out):
    # 100 clients ask for answers a minute late: their workers are parked, as in a long poll, so
    # other requests are served at once; each answer comes after its delay, or at the stop.
    engine = Engine(laid_out)
    done = {}

    def delayed(key, delay):
        sent = time.monotonic()
        answer = get("id=status&MinimumDelay=%d" % delay, timeout=120)
        done[key] = (sent, time.monotonic(), answer)

    try:
        engine.start()
        threads = [threading.Thread(target=delayed, args=(i, 60000), daemon=True) for i in range(100)]
        threads += [threading.Thread(target=delayed, args=("short%d" % i, 1500), daemon=True) for i in range(3)]
        for t in threads:
            t.start()
        time.sleep(1)
        # Each answered (within half the parked requests' minute) while all of those still wait:
        # beside them, not behind them.
        for _ in range(5):
            assert get("id=alive", timeout=30) == "OK"
            assert not [k for k in list(done) if not str(k).startswith("short")]
        hxengine.wait_for("short delayed answers", lambda: all("short%d" % i in done for i in range(3)), 30)
        for i in range(3):
            sent, answered, answer = done["short%d" % i]
            assert answered - sent >= 1.5 and json.loads(answer)["LoadTime"], (answered - sent, answer)
        assert not [k for k in done if not str(k).startswith("short")]
        stopped = time.monotonic()
        assert engine.stop() == 0
        for t in threads:
            t.join(timeout=10)
        assert len(done) == len(threads)
        assert max(answered for _, answered, _ in done.values()) - stopped < 10
    finally:
        engine.kill()
