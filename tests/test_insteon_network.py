"""The Insteon network in the engine, end to end on a temporary root: the network device's ComPort
is one end of a socat pseudo-terminal pair, the modem simulator (tests/insteon_plm_sim.py) the
other. Start-up reads the modem's link database into the devices under the network device;
actions on port 3480 switch, link and unlink simulated devices; every check on the wire reads the
simulator's log. ctest runs this in a private network namespace (scripts/netns.sh); by hand:
`bash scripts/netns.sh python3 -m pytest tests/test_insteon_network.py`.
"""
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import urllib.parse

import pytest

import hxengine

pytestmark = [hxengine.not_built, pytest.mark.skipif(not shutil.which("socat"), reason="socat missing")]

SIM = os.path.join(hxengine.REPO, "tests", "insteon_plm_sim.py")
PORT = "/dev/ttyIN0"
NET_TYPE = "urn:schemas-domovia-com:device:InsteonNetwork:1"
NET = "urn:domovia-com:serviceId:InsteonNetwork1"
DEV = "urn:domovia-com:serviceId:InsteonDevice1"
HA = "urn:domovia-com:serviceId:HaDevice1"
SWITCH = "urn:upnp-org:serviceId:SwitchPower1"
SENSOR = "urn:domovia-com:serviceId:SecuritySensor1"
MODEM = "11.22.33"
# The simulated devices: (id, category, subcategory, device number, device type, device file, category_num).
DEVICES = [("20.00.01", 1, 32, 2, "urn:schemas-upnp-org:device:DimmableLight:1", "D_DimmableLight1.xml", 2),
           ("20.00.02", 2, 42, 3, "urn:schemas-upnp-org:device:BinaryLight:1", "D_BinaryLight1.xml", 3),
           ("20.00.03", 16, 1, 4, "urn:schemas-domovia-com:device:MotionSensor:1", "D_MotionSensor1.xml", 4)]

NETWORK_FILES = {
    "D_InsteonNetwork1.xml": """<?xml version="1.0"?>
<root xmlns="urn:schemas-upnp-org:device-1-0">
  <specVersion><major>1</major><minor>0</minor></specVersion>
  <device>
    <deviceType>urn:schemas-domovia-com:device:InsteonNetwork:1</deviceType>
    <friendlyName>Insteon</friendlyName>
    <Category_Num>1</Category_Num>
    <serviceList>
      <service>
        <serviceType>urn:schemas-domovia-com:service:InsteonNetwork:1</serviceType>
        <serviceId>urn:domovia-com:serviceId:InsteonNetwork1</serviceId>
        <SCPDURL>S_InsteonNetwork1.xml</SCPDURL>
      </service>
    </serviceList>
  </device>
</root>
""",
    "S_InsteonNetwork1.xml": """<?xml version="1.0"?>
<scpd xmlns="urn:schemas-upnp-org:service-1-0">
  <specVersion><major>1</major><minor>0</minor></specVersion>
  <serviceStateTable>
    <stateVariable sendEvents="no"><name>ComPort</name><dataType>string</dataType></stateVariable>
    <stateVariable sendEvents="no"><name>A_ARG_TYPE_string</name><dataType>string</dataType></stateVariable>
  </serviceStateTable>
  <actionList>
    <action><name>AddNodes</name><argumentList><argument><name>ID</name><direction>in</direction><relatedStateVariable>A_ARG_TYPE_string</relatedStateVariable></argument></argumentList></action>
    <action><name>RemoveNodes</name><argumentList><argument><name>ID</name><direction>in</direction><relatedStateVariable>A_ARG_TYPE_string</relatedStateVariable></argument></argumentList></action>
    <action><name>StopAddRemoveNodes</name></action>
    <action><name>SendData</name><argumentList><argument><name>Node</name><direction>in</direction><relatedStateVariable>A_ARG_TYPE_string</relatedStateVariable></argument><argument><name>Data</name><direction>in</direction><relatedStateVariable>A_ARG_TYPE_string</relatedStateVariable></argument></argumentList></action>
    <action><name>ResetNetwork</name></action>
  </actionList>
</scpd>
""",
}


def hexid(text):
    return text.replace(".", "")


class Modem:
    """The simulator behind the root's PORT, on a socat pair; its control socket answers commands."""

    def __init__(self, root, table):
        self.root = root
        self.dir = tempfile.mkdtemp(prefix="hx_insteon_")
        self.control = os.path.join(self.dir, "ctl")
        with open(os.path.join(self.dir, "table.json"), "w") as f:
            json.dump(table, f)
        os.makedirs(root + "/dev", exist_ok=True)
        self.socat = subprocess.Popen(["socat", "PTY,link=%s,raw,echo=0" % (root + PORT),
                                       "PTY,link=%s,raw,echo=0" % os.path.join(self.dir, "modem")])
        hxengine.wait_for("pty", lambda: os.path.exists(root + PORT) and os.path.exists(os.path.join(self.dir, "modem")))
        self.sim = subprocess.Popen([sys.executable, SIM, "--port", os.path.join(self.dir, "modem"), "--table",
                                     os.path.join(self.dir, "table.json"), "--control", self.control, "--time", "300"])
        hxengine.wait_for("simulator", lambda: os.path.exists(self.control) and self.command("log") is not None)

    def command(self, line):
        try:
            with socket.socket(socket.AF_UNIX) as s:
                s.settimeout(5)
                s.connect(self.control)
                s.sendall(line.encode() + b"\n")
                s.shutdown(socket.SHUT_WR)
                data = b""
                while True:
                    chunk = s.recv(65536)
                    if not chunk:
                        break
                    data += chunk
            return data.decode().strip()
        except OSError:
            return None

    def log(self):
        """Hex of everything the engine wrote to the modem so far."""
        return self.command("log") or ""

    def stop(self):
        for proc in (self.sim, self.socat):
            proc.terminate()
            try:
                proc.wait(10)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()
        subprocess.run(["rm", "-rf", self.dir])


def table(links=None, faults=None):
    links = [d[0] for d in DEVICES] if links is None else links
    return {"modem": {"id": MODEM, "category": 3, "subcategory": 21, "firmware": 158,
                      "links": [{"flags": 0xE2, "group": 1, "id": i, "data": [0, 0, 0]} for i in links]},
            "devices": [{"id": d[0], "category": d[1], "subcategory": d[2], "awake": True,
                         "answers": {"0x11": {"cmd2": 255}, "0x13": {"cmd2": 0}}} for d in DEVICES],
            "faults": faults or {}}


def state(service, name, value):
    return {"id": 0, "service": service, "variable": name, "value": value}


def new_root():
    devices = [{"id": 1, "name": "Insteon", "room": 0, "id_parent": 0, "category_num": 1, "device_type": NET_TYPE,
                "device_file": "D_InsteonNetwork1.xml",
                "states": [state(NET, "ComPort", PORT), state(NET, "LockComPort", "1"), state(HA, "AutoConfigure", "0")]}]
    for dev_id, cat, sub, num, dtype, dfile, category in DEVICES:
        devices.append({"id": num, "name": "Insteon %d" % num, "room": 0, "id_parent": 1, "category_num": category,
                        "altid": hexid(dev_id), "device_type": dtype, "device_file": dfile,
                        "states": [state(DEV, "Capabilities", "%d,%d" % (cat, sub))]})
    doc = hxengine.with_networks({"sections": [], "rooms": [], "scenes": [], "devices": devices})
    return hxengine.new_root("hx_insteon_", doc, files=NETWORK_FILES, log_levels="1,2,3,9,10,26,35")


def action(device, service, name, **args):
    query = {"id": "action", "DeviceNum": device, "serviceId": service, "action": name}
    query.update(args)
    return hxengine.get(urllib.parse.urlencode(query)) or ""


def var(device, service, name):
    return hxengine.variable_get(device, service, name)


def children(root=None):
    """altid -> (device number, Capabilities) of the devices under the network device. Without an
    answer the failure shows the tail of root's engine log (a reload or a crash says so there)."""
    body = hxengine.get("id=user_data")
    assert body is not None, "id=user_data: no answer" + (
        " (reloads: %s)\n%s" % (hxengine.reload_reasons(root), hxengine.log_tail(root)) if root else "")
    out = {}
    for d in json.loads(body)["devices"]:
        if d and d.get("id_parent") == 1:
            caps = [s["value"] for s in d.get("states", []) if s.get("variable") == "Capabilities"]
            out[d.get("altid")] = (d["id"], caps[0] if caps else None)
    return out


def wait_ok():
    hxengine.wait_for("Insteon status OK", lambda: var(1, NET, "NetStatusID") == "1", timeout=60)


@pytest.fixture
def rig():
    roots, modems, engines = [], [], []

    def start(tbl):
        root = new_root()
        roots.append(root)
        modem = Modem(root, tbl)
        modems.append(modem)
        engine = hxengine.Engine(root)
        engines.append(engine)
        engine.start(timeout=60)
        return root, modem, engine

    yield start
    for e in engines:
        e.stop()
    for m in modems:
        m.stop()
    for r in roots:
        if not os.environ.get("HX_KEEP_ROOT"):
            hxengine.remove(r)


def test_start_up_reads_the_link_database_and_the_devices_work(rig):
    root, modem, engine = rig(table())
    wait_ok()
    assert var(1, NET, "NetStatusText") == "OK"
    kids = children()
    assert {k: v[1] for k, v in kids.items()} == {"200001": "1,32", "200002": "2,42", "200003": "16,1"}
    wire = modem.log()
    # Initialise, then the walk: getstart and a getnextt per record, the last one answered NAK.
    assert wire.startswith("0260") and wire.count("0269") == 1 and wire.count("026a") == 3, wire

    # SetTarget on the relay: a job, the command on the wire, Status from the device's answer.
    answer = action(3, SWITCH, "SetTarget", newTargetValue="1")
    assert "JobID" in answer, answer
    hxengine.wait_for("relay on the wire", lambda: "0262200002" + "0f11ff" in modem.log())
    hxengine.wait_for("relay Status", lambda: var(3, SWITCH, "Status") == "1")

    # The sensor's messages (0x13 tripped, 0x11 not), from the modem and injected by SendData "R".
    assert modem.command("inject 025020000311223341130" + "1") == "ok"
    hxengine.wait_for("Tripped", lambda: var(4, SENSOR, "Tripped") == "1")
    assert "JobID" not in action(1, NET, "SendData", Data="Rx50 x20 x00 x03 x11 x22 x33 x41 x11 x01")
    hxengine.wait_for("Tripped cleared", lambda: var(4, SENSOR, "Tripped") == "0")

    # AddNodes with an id writes the modem link, in either notation; known and bad ids are refused.
    before = modem.log().count("026f41a2011a2b3c000000")
    assert "ERROR" not in action(1, NET, "AddNodes", ID="1A.2B.3C")
    assert "ERROR" not in action(1, NET, "AddNodes", ID="1a:2b:3c")
    assert modem.log().count("026f41a2011a2b3c000000") == before + 2
    for bad, text in (("20.00.02", "Existing Insteon ID"), ("0.0.0", "Bad Insteon ID"), ("zz.1.2", "Bad Insteon ID"),
                      ("1.2.3.4", "Bad Insteon ID"), ("100.2.3", "Bad Insteon ID"), ("1.2", "Bad Insteon ID")):
        assert text in action(1, NET, "AddNodes", ID=bad), bad
    assert modem.log().count("026f") == before + 2

    # SendData: only whole messages are sent.
    sent = modem.log()
    for data, good in (("x11", False), ("x11 xff", True), ("x2e x00 x01", False), (" ".join(["1"] * 15), False),
                       (" ".join(["x2e"] + ["0"] * 15), True), (" ".join(["1"] * 17), False),
                       ("Rx50 x20", False), ("Rx50 x20 x00 x03", False), (" ".join(["x62"] + ["0"] * 21), False)):
        answer = action(1, NET, "SendData", Node="200001", Data=data) if not data.startswith(("R", "x62")) else \
            action(1, NET, "SendData", Data=data)
        assert ("JobID" in answer or "OK" in answer) == good and ("Bad Data Packet" in answer) != good, (data, answer)
    hxengine.wait_for("the two good sends", lambda: modem.log().count("0262200001") - sent.count("0262200001") == 2)
    assert "0262200001" + "1f2e00" in modem.log()
    assert modem.log().count("0262") - sent.count("0262") == 2

    # Linking by set button: a device with the id as altid and its Capabilities.
    answer = action(1, NET, "AddNodes")
    assert "JobID" in answer, answer
    hxengine.wait_for("all-linking", lambda: "02640301" in modem.log())
    assert modem.command("link 1a.2b.3c 1 32") == "ok"
    hxengine.wait_for("new device", lambda: "1a2b3c" in children(), timeout=30)
    assert children()["1a2b3c"][1] == "1,32"
    hxengine.wait_for("linking mode ended", lambda: modem.log().endswith("0265"))

    # A remove nobody answers ends with StopAddRemoveNodes, the modem leaving the mode.
    assert "JobID" in action(1, NET, "RemoveNodes")
    hxengine.wait_for("unlinking", lambda: modem.log().endswith("0264ff01"))
    answer = action(1, NET, "StopAddRemoveNodes")
    assert "ERROR" not in answer and "JobID" not in answer, answer
    hxengine.wait_for("unlinking ended", lambda: modem.log().endswith("0264ff010265"))


def test_a_device_linked_right_after_the_start_stays_and_works(rig):
    # The link comes as soon as the network is OK, before (or after, on a slow machine) the child
    # report that follows: either way the device stays, the engine runs on, and it takes actions.
    tbl = table()
    tbl["devices"].append({"id": "1a.2b.3c", "category": 1, "subcategory": 32, "awake": True,
                           "answers": {"0x11": {"cmd2": 255}}})
    root, modem, engine = rig(tbl)
    wait_ok()
    assert "JobID" in action(1, NET, "AddNodes")
    hxengine.wait_for("all-linking", lambda: "02640301" in modem.log())
    assert modem.command("link 1a.2b.3c 1 32") == "ok"
    hxengine.wait_for("new device", lambda: "1a2b3c" in children(root), timeout=30)
    hxengine.wait_for("child report", lambda: engine.proc.poll() is not None or
                      "CheckReportChildDevices" in hxengine.read_log(root), timeout=30)
    assert engine.proc.poll() is None, "reloaded: %s\n%s" % (hxengine.reload_reasons(root), hxengine.log_tail(root))
    number, caps = children(root)["1a2b3c"]
    assert caps == "1,32"
    assert "JobID" in action(number, SWITCH, "SetTarget", newTargetValue="1")
    hxengine.wait_for("switched on the wire", lambda: "02621a2b3c0f11ff" in modem.log())
    hxengine.wait_for("Status", lambda: var(number, SWITCH, "Status") == "1")


@pytest.mark.parametrize("how", ["set button", "Remove action"])
def test_an_unlinked_device_is_deleted_after_the_next_start(rig, how):
    tbl = table(links=[d[0] for d in DEVICES] + ["1a.2b.3c"])
    tbl["devices"].append({"id": "1a.2b.3c", "category": 2, "subcategory": 42, "answers": {}})
    root, modem, engine = rig(tbl)
    wait_ok()
    # The linked id without a device: the child report creates it (and reloads the engine).
    hxengine.wait_exit(engine, root, timeout=40)
    assert hxengine.reload_reasons(root)[0] == "ChildDevices"
    mark = hxengine.log_size(root)
    again = hxengine.Engine(root)
    try:
        again.start(timeout=60)
        wait_ok()
        kids = children(root)
        assert "1a2b3c" in kids and kids["1a2b3c"][1] == "255,255"
        if how == "set button":
            answer = action(1, NET, "RemoveNodes")
            assert "JobID" in answer, answer
            hxengine.wait_for("unlinking", lambda: "0264ff01" in modem.log())
            assert modem.command("unlink 1a.2b.3c") == "ok"
            hxengine.wait_for("device deleted", lambda: "1a2b3c" not in children(root), timeout=30)
            hxengine.wait_for("unlinking ended", lambda: modem.log().endswith("0264ff010265"))
        else:
            # The device's own Remove: the modem drops the link (0x6F 80), the device goes.
            answer = action(kids["1a2b3c"][0], HA, "Remove")
            assert "ERROR" not in answer, answer
            hxengine.wait_for("link dropped", lambda: "026f80" in modem.log())
            hxengine.wait_for("device deleted", lambda: "1a2b3c" not in children(root), timeout=30)
        # The child report that follows the status OK, whether it came before the unlink or comes
        # after it, leaves the device deleted and the engine running.
        hxengine.wait_for("child report", lambda: again.proc.poll() is not None or
                          "CheckReportChildDevices" in hxengine.read_log(root, mark), timeout=30)
        assert again.proc.poll() is None, "reloaded: %s\n%s" % (hxengine.reload_reasons(root)[-1], hxengine.log_tail(root))
        assert "1a2b3c" not in children(root)
        # The id is free again: adding it by its id writes the modem's link anew.
        before = modem.log().count("026f41a2011a2b3c000000")
        answer = action(1, NET, "AddNodes", ID="1a.2b.3c")
        assert "ERROR" not in answer, answer
        assert modem.log().count("026f41a2011a2b3c000000") == before + 1
        # A modem reset: its job, then the engine reloads.
        assert "JobID" in action(1, NET, "ResetNetwork")
        hxengine.wait_exit(again, root, timeout=40)
        assert "0267" in modem.log()
        assert hxengine.reload_reasons(root)[-1] == "QuitAfterThisJob"
        assert "insteon cmd_reset" in hxengine.read_log(root)
    finally:
        again.stop()


@pytest.mark.parametrize("faults, records, complete", [
    ({"0x69": {"nak_times": 2}}, 0, True),                 # two NAKs: an empty database
    ({"0x69": {"nak_times": 1}}, 3, True),                 # one NAK is asked again
    ({"0x6A": {"no_record": True}}, 1, False),             # a record that never comes
])
def test_walks(rig, faults, records, complete):
    root, modem, engine = rig(table(faults=faults))
    hxengine.wait_for("walk ended", lambda: "INJob_GetNodes::Run" in hxengine.read_log(root) and (
        "records" in hxengine.read_log(root) or "did not come" in hxengine.read_log(root)), timeout=60)
    log = hxengine.read_log(root)
    if complete:
        assert "read %d records" % records in log, hxengine.log_tail(root)
        wait_ok()
        if records == 3:
            assert set(children()) == {"200001", "200002", "200003"}
        else:
            # A whole walk of an empty database: the devices go with the child report.
            hxengine.wait_exit(engine, root, timeout=40)
            assert hxengine.reload_reasons(root)[0] == "ChildDevices" and children_from_file(root) == []
    else:
        assert "record 2 did not come; nodes and devices kept" in log
        # The network shows the failed walk and walks again later; the records stay withheld.
        hxengine.wait_for("failed status", lambda: var(1, NET, "NetStatusID") == "6")
        assert var(1, NET, "NetStatusText") == "Failure"
        assert var(1, NET, "LastError") == "Cannot read the link database"
        hxengine.wait_for("second walk", lambda: modem.log().count("0269") == 2, timeout=40,
                          detail=lambda: hxengine.log_tail(root))
        hxengine.wait_for("second walk failed", lambda: "walk 2 failed, again in 20 s" in hxengine.read_log(root))
        assert engine.proc.poll() is None, "a cut walk must not reload"
        assert set(children()) == {"200001", "200002", "200003"}
        assert "UpdateNodes" not in hxengine.read_log(root)
        assert var(1, NET, "NetStatusID") == "6"


def test_a_failed_walk_is_walked_again_until_it_is_whole(rig):
    # The second record is withheld once: the first walk fails, the one after it reads all three.
    root, modem, engine = rig(table(faults={"0x6A": {"no_record_times": 1}}))
    hxengine.wait_for("failed status", lambda: var(1, NET, "NetStatusID") == "6", timeout=60,
                      detail=lambda: hxengine.log_tail(root))
    wait_ok()
    log = hxengine.read_log(root)
    assert "walk 1 failed, again in 10 s" in log and "read 3 records" in log, hxengine.log_tail(root)
    assert var(1, NET, "LastError") == ""
    wire = modem.log()
    assert wire.count("0269") == 2 and wire.count("026a") == 1 + 3, wire
    assert set(children()) == {"200001", "200002", "200003"}
    assert engine.proc.poll() is None


def test_no_echo_to_getstart_reloads(rig):
    root, modem, engine = rig(table(faults={"0x69": {"silent": True}}))
    hxengine.wait_exit(engine, root, timeout=60)
    assert "Insteon GetNodes1" in hxengine.reload_reasons(root)
    assert set(children_from_file(root)) == {"200001", "200002", "200003"}


def children_from_file(root):
    return [d.get("altid") for d in hxengine.read_user_data(root)["devices"] if d and d.get("id_parent") == 1]


def test_actions_refused_without_a_modem(rig):
    root = new_root()
    engine = hxengine.Engine(root)
    try:
        engine.start(timeout=60)
        hxengine.wait_for("no modem", lambda: var(1, NET, "NetStatusID") == "4", timeout=60)
        assert "Insteon not ready" in action(3, SWITCH, "SetTarget", newTargetValue="1")
        assert "Insteon not ready" in action(1, NET, "AddNodes")
    finally:
        engine.stop()
        hxengine.remove(root)
