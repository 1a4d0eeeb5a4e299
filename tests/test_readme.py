"""The README's own commands, as a newcomer runs them: the run command (scripts/demo.sh --run, with
the engine of this build) on a root laid out from demo/, then every line of the tour in the
README's order, each checked against what the README says it shows. A tour line this check does
not know fails it, so README and check change together. The `--zwave` tour runs on the zwave-js
mock controller where Node.js 20 and the peer's modules are there. After the runs the tracked
tree is as it was (the demo writes only under its root).

ctest runs this in a private network namespace (scripts/netns.sh).
"""
import json
import os
import re
import subprocess
import tempfile

import pytest

import hxengine
import zwave_peer
from hxengine import REPO, get
from hxengine import read_file as read

pytestmark = hxengine.not_built

README = os.path.join(REPO, "README.md")
DEMO_ZWAVE_ROOT = "build/demo-root-zwave"


def blocks():
    """The README's indented command blocks, each a list of command lines."""
    out, current = [], []
    for line in open(README).read().splitlines():
        if line.startswith("    ") and line.strip():
            current.append(line.strip())
        elif current:
            out.append(current)
            current = []
    if current:
        out.append(current)
    return [b for b in out if any(c.startswith(("curl ", "echo ", "bash ")) for c in b)]


def block_with(text):
    """The one command block with a line that holds text."""
    found = [b for b in blocks() if any(text in c for c in b)]
    assert len(found) == 1, found
    return found[0]


def tour(zwave):
    """The tour's lines: the block of the plain demo, or the block of the Z-Wave demo."""
    return block_with("DeviceNum=9&" if zwave else "id=sdata")


def query(line):
    m = re.match(r"curl '(http://127\.0\.0\.1:3480/data_request\?([^']*))'", line)
    assert m, line
    return m.group(2)


def states(answer, device):
    return {s["variable"]: s["value"] for s in json.loads(answer)["Device_Num_%d" % device]["states"]}


def json_has(*keys):
    def check(a):
        try:
            doc = json.loads(a)
        except ValueError:
            return False
        return all(k in doc for k in keys)
    return check


# What each tour line must answer: (pattern on the query, what the README says, check of the answer,
# seconds the answer may take to become so).
EXPECTED = [
    (r"^id=sdata$", "rooms, devices, categories", json_has("rooms", "devices", "categories"), 30),
    (r"^id=action&DeviceNum=1&.*SetTarget&newTargetValue=1$", "the lamp obeys at once",
     lambda a: "<OK>OK</OK>" in a, 60),
    (r"^id=variableget&DeviceNum=1&.*Variable=Status$", "the lamp is on", lambda a: a == "1", 30),
    (r"^id=status&DeviceNum=1$", "the lamp's Status and Target",
     lambda a: {k: v for k, v in states(a, 1).items() if k in ("Status", "Target")} == {"Status": "1", "Target": "1"}, 30),
    (r"^id=hr_demo_lights$", "the plug-in's own request", lambda a: a.startswith("Floor Lamp: on"), 30),
    (r"^id=lua&DeviceNum=1$", "the Lua the lamp runs (its head counts its two services)",
     lambda a: "function" in a and a.startswith("--Lua code for device 1 with 2 services\n") and
     a.count("-- SCPD: ") == 2, 30),
    (r"^id=status$", "versions, counters, start-up tasks", json_has("startup", "DataVersion"), 30),
    (r"^id=action&DeviceNum=7&.*SwitchPower1&action=SetTarget&newTargetValue=1$", "a job for the Zigbee light",
     lambda a: "<JobID>" in a, 60),
    (r"^id=action&DeviceNum=7&.*Dimming1&action=SetLoadLevelTarget&newLoadlevelTarget=30$", "a job for the Zigbee light",
     lambda a: "<JobID>" in a, 60),
    (r"^id=variableget&DeviceNum=7&.*Variable=LoadLevelStatus$", "the Zigbee light at 30 %", lambda a: a == "30", 60),
    (r"^id=reload$", "the engine ends; the demo starts it again", lambda a: a is not None, 30),
    # Attaching hardware: the network device for a stick on /dev/ttyACM0, then a restart.
    (r"^id=action&DeviceNum=0&.*action=CreateDevice&deviceType=urn:schemas-domovia-com:device:ZWaveNetwork:1&.*"
     r"&Reload=1&", "a new device", lambda a: "<DeviceNum>" in a, 30),
    # The Z-Wave tour: the mock network comes up within a minute; the sends wait their turn behind
    # the start-up's own, so each has a generous bound.
    (r"^id=action&DeviceNum=9&.*SetTarget&newTargetValue=1$", "a job for the Z-Wave switch",
     lambda a: "<JobID>" in a, 120),
    (r"^id=variableget&DeviceNum=9&.*Variable=Status$", "the Z-Wave switch is on", lambda a: a == "1", 240),
    (r"^id=action&DeviceNum=10&.*SetLoadLevelTarget&newLoadlevelTarget=40$", "a job for the Z-Wave dimmer",
     lambda a: "<JobID>" in a, 120),
    (r"^id=action&DeviceNum=11&.*DoorLock1&action=SetTarget&newTargetValue=1$", "a job for the door lock",
     lambda a: "<JobID>" in a, 120),
    (r"^id=variableget&DeviceNum=12&.*Variable=CurrentTemperature$", "21.5 C in Fahrenheit",
     lambda a: a == "70.70", 120),
]


def expectation(q):
    found = [e for e in EXPECTED if re.search(e[0], q)]
    assert len(found) == 1, "a tour line the check does not know (or knows twice): " + q
    return found[0]


def git_status():
    return subprocess.run(["git", "-C", REPO, "status", "--porcelain"], capture_output=True, text=True).stdout


GIT_BEFORE = git_status()


class Demo:
    def __init__(self, zwave):
        self.root = tempfile.mkdtemp(prefix="hx_readme_")
        args = ["--zwave"] if zwave else []
        subprocess.run(["bash", os.path.join(REPO, "scripts", "demo.sh"), "--layout"] + args + [self.root], check=True)
        self.out_path = self.root + "/demo.out"
        self.out = open(self.out_path, "w")
        self.proc = subprocess.Popen(["bash", os.path.join(REPO, "scripts", "demo.sh"), "--run"] + args +
                                     [hxengine.ENGINE, self.root], stdout=self.out, stderr=subprocess.STDOUT)
        # With Z-Wave, "running" also waits for the mock network to take commands.
        hxengine.wait_for("the demo's \"running\"", lambda: "Ctrl-C stops it." in read(self.out_path) or
                          self.proc.poll() is not None, 300 if zwave else 120, 0.25, self.detail)
        if self.proc.poll() is not None:
            pytest.fail("the demo did not start\n" + self.detail())

    def detail(self):
        return "%s\n%s" % (read(self.out_path), hxengine.log_tail(self.root))

    def pid(self):
        return read(self.root + "/var/run/hubrix.pid").strip()

    def run_line(self, line):
        if line.startswith("echo "):
            # The README's own shell line, on this run's root.
            cmd = line.replace(DEMO_ZWAVE_ROOT, self.root)
            done = subprocess.run(["bash", "-c", cmd], capture_output=True, text=True, timeout=30)
            assert done.returncode == 0 and '"ok":true' in done.stdout.replace(" ", ""), (cmd, done)
            return
        q = query(line)
        _, says, check, seconds = expectation(q)
        before = self.pid()
        answer = hxengine.wait_answer(q, check, seconds)
        assert answer is not None and check(answer), "%s: not %r but %r\n%s" % (line, says, answer, self.detail())
        if q == "id=reload" or "&Reload=1&" in q:
            hxengine.wait_for("the engine started again", lambda: "running again" in read(self.out_path) and
                              self.pid() not in ("", before) and get("id=alive", timeout=2) == "OK", 90, 0.25,
                              self.detail)
        return answer

    def stop(self):
        """The demo's exit status; what it printed and the engine's log stay in `stopped_detail`."""
        status = hxengine.stop(self.proc, 60)
        self.out.close()
        self.stopped_detail = self.detail()
        hxengine.remove(self.root)
        return status


def test_the_tour_answers_as_the_readme_says():
    demo = Demo(zwave=False)
    try:
        for line in tour(zwave=False):
            demo.run_line(line)
        # The Zigbee light stays as set: the engine's next poll reads back the level and the state
        # the tour gave it (the poll's end is marked by its time of success).
        zb, ha = "urn:domovia-com:serviceId:ZigbeeNetwork1", "urn:domovia-com:serviceId:HaDevice1"
        assert get("id=variableset&DeviceNum=7&serviceId=%s&Variable=LastPollSuccess&Value=0" % zb) is not None
        assert get("id=action&DeviceNum=7&serviceId=%s&action=Poll" % ha) is not None
        hxengine.wait_for("the light's poll", lambda: hxengine.variable_get(7, zb, "LastPollSuccess") not in
                          (None, "", "0"), 60, 0.25, demo.detail)
        assert hxengine.variable_get(7, "urn:upnp-org:serviceId:Dimming1", "LoadLevelStatus") == "30"
        assert hxengine.variable_get(7, "urn:upnp-org:serviceId:SwitchPower1", "Status") == "1"
        # The browser pages the README names: the list of devices, and the lamp's page (its link on
        # the list) with a link that runs its action.
        page = get("id=invoke") or ""
        link = re.search(r'href="data_request\?(id=[a-z_]*invoke&amp;DeviceNum=1|id=[a-z_]*invoke&DeviceNum=1)"', page)
        assert link and "Floor Lamp" in page, page
        lamp = get(link.group(1).replace("&amp;", "&")) or ""
        assert "action=SetTarget" in lamp, lamp
        # As the README warns: the page's link sends the action's argument empty.
        assert re.search(r'action=SetTarget&(amp;)?newTargetValue=(&|")', lamp), lamp
        assert "link sends each argument of its action empty" in " ".join(open(README).read().split())
        assert "SetTarget" in (get("id=actions&DeviceNum=1") or "")

        # Attaching hardware: the Z-Wave stick's device keeps its port; without a stick here its
        # start-up task says that no module answers.
        [line] = [c for c in block_with("action=CreateDevice") if c.startswith("curl ")]
        zwave = int(re.search(r"<DeviceNum>(\d+)</DeviceNum>", demo.run_line(line)).group(1))
        net = "urn:domovia-com:serviceId:ZWaveNetwork1"
        hxengine.wait_for("the Z-Wave task", lambda: any(
            t.get("type") == "ZWave" and t.get("comments") == "This device does not appear to offer Z-Wave communications."
            for t in json.loads(get("id=status") or "{}").get("startup", {}).get("tasks", [])), 60, 0.5, demo.detail)
        assert hxengine.variable_get(zwave, net, "ComPort") == "/dev/ttyACM0"
        assert demo.proc.poll() is None
        # The demo has no servers by design: the terminal shows no "ERROR:" about them, and the log
        # says it at level 2, not as a fault at every try (three starts by now).
        assert "ERROR:" not in read(demo.out_path), read(demo.out_path)
        log = read(demo.root + hxengine.LOG).splitlines()
        faults = [l for l in log if l.startswith("01\t") and re.search(r"\.invalid|session key|[Ss]erver", l)]
        assert not faults, faults
        assert any(l.startswith("02\t") and "no server is set up for plugins.example.invalid" in l for l in log)
    finally:
        status = demo.stop()
        assert status == 0, demo.stopped_detail


def test_the_zwave_tour_answers_as_the_readme_says():
    why = zwave_peer.available()
    if why:
        pytest.skip(why)
    demo = Demo(zwave=True)
    try:
        assert "no Z-Wave demo" not in read(demo.out_path)
        # The README's first Z-Wave line, asked once as soon as the demo says "running" (on a
        # fresh root), is taken: a job, not "Z-Wave communications is not ready".
        first, *rest = tour(zwave=True)
        answer = get(query(first), timeout=30)
        assert answer is not None and "<JobID>" in answer, (answer, demo.detail())
        for line in rest:
            if line.startswith("echo "):
                # The README's word: a report counts once the engine configured the sensor.
                hxengine.wait_for("the sensor configured", lambda: hxengine.variable_get(
                    12, "urn:domovia-com:serviceId:HaDevice1", "Configured") == "1", 300, 1, demo.detail)
            demo.run_line(line)
        # The sensor keeps the reading it reported: the engine's next poll asks the node and reads
        # back 21.5 C, not the mock's first reading (the poll's end is marked by its time of success).
        net, ha = "urn:domovia-com:serviceId:ZWaveNetwork1", "urn:domovia-com:serviceId:HaDevice1"
        temp = "urn:upnp-org:serviceId:TemperatureSensor1"
        assert get("id=variableset&DeviceNum=12&serviceId=%s&Variable=LastPollSuccess&Value=0" % net) is not None
        assert "<JobID>" in (get("id=action&DeviceNum=12&serviceId=%s&action=Poll" % ha) or "")
        hxengine.wait_for("the sensor's poll", lambda: hxengine.variable_get(12, net, "LastPollSuccess") not in
                          (None, "", "0"), 120, 0.25, demo.detail)
        assert hxengine.variable_get(12, temp, "CurrentTemperature") == "70.70", demo.detail()
        # The dimmer and the lock were told so on the wire.
        frames = read(demo.root + "/tmp/log/vesk/zwave.log")
        assert re.search(r" H>C .* 00 13 03 03 26 01 28 ", frames), frames[-3000:]
        assert re.search(r" H>C .* 00 13 04 03 62 01 FF ", frames), frames[-3000:]
    finally:
        demo.stop()


def test_the_demo_leaves_the_tracked_tree_as_it_was():
    assert git_status() == GIT_BEFORE
    # The demo's own roots lie where git does not look.
    for path in ("build/demo-root", DEMO_ZWAVE_ROOT):
        assert subprocess.run(["git", "-C", REPO, "check-ignore", "-q", path]).returncode == 0, path
