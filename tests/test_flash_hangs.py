"""A flash whose writes hang in the kernel, end to end: the engine under the run command on a
temporary root whose "/etc/vesk" is a pass-through file system of our own (tests/hungfs.py, in a
mount namespace of the test's own beside the network namespace of scripts/netns.sh) that can hold
every write in the kernel, as a flash driver that stopped answering does.

The engine notices the write that does not end within its bound from a thread that does not wait
for it: an edit from then on is answered with the error, not OK, and the engine restarts. Its
process cannot end while its writing thread waits in the kernel, even after the watchdog's SIGKILL:
the watchdog's helper kills it again and then runs the last steps (recorded here by stand-ins under
the root, as every board program runs off the board), the run command says why the engine cannot
end, and it starts the engine again as soon as the hang ends and the old process is gone. Nothing
told stored is lost, not even the edit whose write hung. By hand: `bash scripts/netns.sh python3 -m pytest tests/test_flash_hangs.py`.
"""
import json
import os
import subprocess
import sys
import urllib.parse

import pytest

import hxengine
from hxengine import read_file as read

pytestmark = [hxengine.not_built, hxengine.in_netns]

DEMO = os.path.join(hxengine.REPO, "scripts", "demo.sh")
HUNGFS = os.path.join(hxengine.REPO, "tests", "hungfs.py")
# The watchdog's last steps, as the command runner finds them under the root.
STEPS = ["/usr/bin/Rotate_Logs.sh 1", "/etc/init.d/quelo_fix_time.sh stop", "/bin/sync", "/bin/umount -a -r",
         "/sbin/reboot -f"]


class HungFolder:
    """A folder of a test root shown through tests/hungfs.py from a copy beside it (`backing`, which
    the test reads without going through the mount); `hang` holds every write in the kernel until
    `release`."""

    def __init__(self, path):
        self.path = path
        self.backing = path.rstrip("/") + ".backing"
        self.flag = path.rstrip("/") + ".hang"
        subprocess.run(["cp", "-a", path, self.backing], check=True)
        self.proc = subprocess.Popen([sys.executable, HUNGFS, self.backing, path, self.flag])
        hxengine.wait_for("the pass-through mounted", lambda: (" %s " % path) in read("/proc/self/mountinfo") or
                          self.proc.poll() is not None, 20)
        assert self.proc.poll() is None

    def hang(self):
        open(self.flag, "w").close()

    def waiting(self):
        """How many writes began to wait since the first hang."""
        return read(self.flag + ".waiting").count("waiting")

    def release(self):
        if os.path.exists(self.flag):
            os.remove(self.flag)

    def close(self):
        self.release()
        subprocess.run(["umount", "-l", self.path])
        hxengine.stop(self.proc, 10)


def stand_ins(root):
    """Recording stand-ins for the watchdog's last steps; the file they write to."""
    record = root + "/tmp/steps"
    for step in STEPS:
        path = root + step.split()[0]
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write('#!/bin/sh\necho "%s $*" >>%s\n' % (step.split()[0], record))
        os.chmod(path, 0o755)
    return record


def create_scene(name):
    return hxengine.get(urllib.parse.urlencode({"id": "scene", "action": "create", "json": json.dumps({"name": name})}),
                        timeout=30)


def scene_names(doc):
    return [s["name"] for s in doc.get("scenes", []) if s]


def test_a_hung_flash_refuses_edits_and_the_engine_comes_back_once_the_hang_ends(tmp_path):
    if not hxengine.private_mounts():
        pytest.skip("needs a mount namespace of its own (root)")
    root = hxengine.new_root("hx_hang_")
    record = stand_ins(root)
    folder = HungFolder(root + "/etc/vesk")
    out_path = str(tmp_path / "demo.out")
    out = open(out_path, "w")
    proc = subprocess.Popen(["bash", DEMO, "--run", hxengine.ENGINE, root], stdout=out, stderr=subprocess.STDOUT)
    try:
        hxengine.wait_for("the demo's \"running\"", lambda: "Ctrl-C stops it." in read(out_path) or
                          proc.poll() is not None, 120, 0.25, lambda: read(out_path))
        first = read(root + "/var/run/hubrix.pid").strip()
        assert create_scene("Stored before") == "OK"
        hxengine.stored(root, lambda d: "Stored before" in scene_names(d))

        folder.hang()
        # Answered before its write began (the answer never waits for the flash): its save is the
        # write that hangs.
        assert create_scene("Its save hangs") == "OK"
        hxengine.wait_for("a write held in the kernel", folder.waiting, 30)
        hxengine.wait_for("the hang noticed", lambda: "a write under way has not ended for" in
                          hxengine.read_log(root), 30, 0.1, lambda: hxengine.log_tail(root))
        refused = create_scene("After the hang")
        assert refused is not None and refused.startswith("ERROR"), refused
        assert "a write under way does not end" in refused

        # The watchdog kills the engine; its thread in the kernel keeps the process; the helper
        # kills it again and runs the last steps, and the run command says why it waits.
        hxengine.wait_for("the last steps", lambda: read(record).count("\n") == len(STEPS), 60, 0.25,
                          lambda: read(record) + hxengine.log_tail(root))
        assert [line.strip() for line in read(record).splitlines()] == STEPS
        hxengine.wait_for("the run command's word", lambda: "cannot end: a write hangs in the kernel" in
                          read(out_path), 30, 0.25, lambda: read(out_path))
        assert "running again" not in read(out_path)
        assert os.path.exists("/proc/" + first)

        folder.release()
        hxengine.wait_for("the engine back", lambda: "running again" in read(out_path) or
                          proc.poll() is not None, 120, 0.25, lambda: read(out_path))
        assert proc.poll() is None, read(out_path)
        assert read(root + "/var/run/hubrix.pid").strip() != first
        log = hxengine.read_log(root)
        assert "Main WatchDogRoutine: blocked - terminating" in log
        assert "AfterKill the engine %s cannot end (a thread of it waits in the kernel)" % first in log
        # What was told stored is there, the edit whose write hung too (its copy, whole once the
        # hang ended, is put in place by the next start); what was refused is not.
        names = scene_names(hxengine.read_user_data(root))
        assert "Stored before" in names and "Its save hangs" in names
        assert "put in place the copy a write left in /etc/vesk/user_data.json.lzo.new" in log
        assert "After the hang" not in names
        listed = [s["name"] for s in hxengine.get_json("id=sdata").get("scenes", [])]
        assert "Stored before" in listed and "Its save hangs" in listed and "After the hang" not in listed
        assert create_scene("After the restart") == "OK"
        hxengine.stored(root, lambda d: "After the restart" in scene_names(d))
    finally:
        folder.release()
        hxengine.stop(proc, 60)
        pid = read(root + "/var/run/hubrix.pid").strip()
        if pid:
            subprocess.run(["kill", "-KILL", pid], stderr=subprocess.DEVNULL)
        out.close()
        folder.close()
        hxengine.remove(folder.backing)
        hxengine.remove(root)
