"""What the end-to-end tests share: requests to the engine on port 3480, the user-data container,
a root laid out by the run command, and the engine process started and stopped under it.

The user-data container "/etc/vesk/user_data.json.lzo" is the uncompressed length (32-bit little
endian), then one LZO1X-1 stream.
"""
import contextlib
import json
import os
import struct
import subprocess
import tempfile
import time
import urllib.error
import urllib.parse
import urllib.request

import lzo
import pytest

BUILD = os.environ.get("HX_BUILD_DIR", "")
ENGINE = os.path.join(BUILD, "Hubrix")
REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BASE = "http://127.0.0.1:3480/data_request?"
LOG = "/tmp/log/vesk/Hubrix.log"
USER_DATA = "/etc/vesk/user_data.json.lzo"

not_built = pytest.mark.skipif(not os.path.exists(ENGINE), reason="Hubrix not built")
# Tests that serve fixed ports, add addresses or make links run only inside the namespace that
# scripts/netns.sh makes for them.
in_netns = pytest.mark.skipif(os.environ.get("HX_NETNS") != "1",
                              reason="needs a private network namespace: run through scripts/netns.sh")


def sh(*argv):
    subprocess.run(argv, check=True)


def get(query, timeout=30, body=None):
    """The answer's text, or None when the engine answered nothing. A body is sent as a form POST."""
    data = body.encode() if body is not None else None
    request = urllib.request.Request(BASE + query, data=data)
    if data is not None:
        request.add_header("Content-Type", "application/x-www-form-urlencoded")
    try:
        with urllib.request.urlopen(request, timeout=timeout) as r:
            return r.read().decode()
    except (urllib.error.URLError, ConnectionError, OSError):
        return None


def variable_get(device, service, name, timeout=30):
    """The value of a device's variable by the request "variableget", or None (see `get`)."""
    return get(urllib.parse.urlencode({"id": "variableget", "DeviceNum": device, "serviceId": service,
                                       "Variable": name}), timeout)


def get_json(query, timeout=30):
    body = get(query, timeout)
    assert body is not None, query
    return json.loads(body)


ZIGBEE_NETWORK = "urn:schemas-domovia-com:device:ZigbeeNetwork:1"
BLUETOOTH_NETWORK = "urn:schemas-domovia-com:device:BluetoothNetwork:1"


def with_networks(doc):
    """The document with the Zigbee and Bluetooth network devices every started controller has: a
    start that finds one missing creates it and reloads (the start script then starts the engine
    again), so a fixture without them would end its first start at once. Added only to a document
    with a device list and none of that type, numbered after its highest device."""
    devices = doc.get("devices") if isinstance(doc, dict) else None
    if not isinstance(devices, list):
        return doc
    have = {d.get("device_type") for d in devices if isinstance(d, dict)}
    top = max([d.get("id", 0) for d in devices if isinstance(d, dict) and isinstance(d.get("id"), int)] + [0])
    doc = dict(doc, devices=list(devices))
    for kind, name, device_file in ((ZIGBEE_NETWORK, "Zigbee", "D_ZigbeeNetwork.xml"),
                                    (BLUETOOTH_NETWORK, "Bluetooth", "D_BluetoothNetwork.xml")):
        if kind not in have:
            top += 1
            doc["devices"].append({"id": top, "name": name, "room": 0, "id_parent": 0, "category_num": 1,
                                   "invisible": 1, "device_type": kind, "device_file": device_file, "states": []})
    return doc


def pack_user_data(data, networks=True):
    """The container around a document's bytes (or a JSON-able document, given the network devices
    unless `networks` is false)."""
    if not isinstance(data, bytes):
        data = json.dumps(with_networks(data) if networks else data).encode()
    return struct.pack("<I", len(data)) + lzo.compress(data, 1, False)


def write_user_data(root, doc, path=USER_DATA):
    with open(root + path, "wb") as f:
        f.write(pack_user_data(doc))


def read_user_data_bytes(root, path=USER_DATA):
    with open(root + path, "rb") as f:
        raw = f.read()
    (length,) = struct.unpack("<I", raw[:4])
    return lzo.decompress(raw[4:], False, length)


def read_user_data(root, path=USER_DATA):
    return json.loads(read_user_data_bytes(root, path))


def stored(root, check, timeout=30):
    """The user data on flash once `check(doc)` holds: an edit is answered at once and written a
    moment later (several edits in one write), a state change by the periodic commit."""
    found = []

    def saved():
        try:
            doc = read_user_data(root)
        except (OSError, ValueError, struct.error):
            return False  # not there yet
        if check(doc):
            found.append(doc)
            return True
        return False
    wait_for("the change on flash", saved, timeout)
    return found[-1]


def lay_out(root):
    subprocess.run(["bash", os.path.join(REPO, "scripts", "demo.sh"), "--layout", root], check=True,
                   stdout=subprocess.DEVNULL)


def new_root(prefix, doc=None, files=None, log_levels=None):
    """A temporary root laid out by the run command, with this user data and these files in
    "/etc/vesk-hx". `log_levels` ("" for every level, or e.g. "1,2,3,8") replaces the layout's
    LogLevels: the last one in the settings file counts."""
    root = tempfile.mkdtemp(prefix=prefix)
    lay_out(root)
    if log_levels is not None:
        with open(root + "/etc/vesk/vesk.conf", "a") as f:
            f.write("\nLogLevels=%s\n" % log_levels)
    if doc is not None:
        write_user_data(root, doc)
    for name, text in (files or {}).items():
        with open(root + "/etc/vesk-hx/" + name, "w") as f:
            f.write(text)
    return root


def remove(root):
    subprocess.run(["rm", "-rf", root])


def read_file(path):
    """A file's whole text ("" while it does not exist)."""
    try:
        with open(path, errors="replace") as f:
            return f.read()
    except FileNotFoundError:
        return ""


def read_log(root, start=0):
    """The engine log's text from byte `start` on (its whole text by default; "" before the engine
    wrote one). A test that waits on a long log reads only what came after its mark (`log_size`)."""
    try:
        with open(root + LOG, "rb") as f:
            f.seek(start)
            return f.read().decode("utf-8", errors="replace")
    except FileNotFoundError:
        return ""


def log_size(root):
    """The engine log's length in bytes (0 before the engine wrote one): a mark for `read_log`."""
    try:
        return os.path.getsize(root + LOG)
    except FileNotFoundError:
        return 0


def log_tail(root, size=3000):
    return read_log(root)[-size:]


def stop(proc, timeout=15):
    """SIGTERM, a bounded wait, then SIGKILL; the exit status, or None when it had to be killed."""
    if proc.poll() is not None:
        return proc.returncode
    proc.terminate()
    try:
        return proc.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()
        return None


class Engine:
    """The engine process under one root. `command` goes before the engine (a valgrind wrapper),
    `env` adds to the environment."""

    def __init__(self, root, engine=ENGINE, env=None, command=(), stop_timeout=15):
        self.root = root
        self.engine = engine
        self.env = dict(os.environ, **(env or {}))
        self.command = list(command)
        self.stop_timeout = stop_timeout
        self.proc = None

    def spawn(self):
        self.proc = subprocess.Popen(self.command + [self.engine, "--root", self.root],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=self.env)
        return self.proc

    def wait_alive(self, timeout=30, what="the engine did not answer on port 3480"):
        """Until `alive` answers "OK"; fails with the log's tail when the process ends or the time
        runs out."""
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            if get("id=alive", timeout=2) == "OK":
                return
            if self.proc.poll() is not None:
                pytest.fail("the engine stopped at start (%s)\n%s" % (self.proc.returncode, log_tail(self.root)))
            time.sleep(0.2)
        pytest.fail(what + "\n" + log_tail(self.root))

    def start(self, timeout=30):
        # Without its laid-out root the engine stops at once with status 1 and no log; `served`
        # removes its root when it ends, so a second start must not follow one on the same root.
        if not os.path.isdir(self.root + "/etc/vesk"):
            pytest.fail("no laid-out root at %s (was it removed by served()?)" % self.root)
        self.spawn()
        try:
            self.wait_alive(timeout)
        except BaseException:
            self.stop()
            raise
        return self

    def stop(self):
        return stop(self.proc, self.stop_timeout) if self.proc else None


def wait_exit(engine, root, timeout=30):
    """Until the engine ends by itself (a reload: the outside start script would start it again);
    fails with the log's tail when it does not."""
    try:
        engine.proc.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        engine.stop()
        pytest.fail("the engine did not reload\n" + log_tail(root))


def wait_ended_in_order(engine, root, what, timeout):
    """Until the engine, asked to stop or reloading, ends by itself with status 0 (the watchdog ends
    a stop that hangs with SIGKILL: -9); fails with the log's tail when it ends otherwise or is still
    there after `timeout` seconds (then it is killed)."""
    try:
        status = engine.proc.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        engine.proc.kill()
        engine.proc.wait()
        pytest.fail("%s: the engine did not end\n%s" % (what, log_tail(root, 6000)))
    assert status == 0, "%s: status %s\n%s" % (what, status, log_tail(root, 6000))


def reload_reasons(root):
    """The reasons of the reloads in the log, oldest first."""
    return [line.split("Reload: ")[1].split(" Critical")[0] for line in read_log(root).split("\n")
            if "JobHandler_Hubrix::Reload: " in line]


def wait_for(what, check, timeout=20, step=0.1, detail=None):
    """Until check() gives something true, which is returned; fails with "no " + what (and the
    text of detail(), when given) when `timeout` seconds pass first."""
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        value = check()
        if value:
            return value
        time.sleep(step)
    pytest.fail("no " + what + ("\n" + detail() if detail else ""))


def wait_answer(query, good, timeout=40):
    """The answer to query once good(answer) holds, or the last answer when `timeout` seconds
    pass first (for the caller's assertion to show)."""
    end = time.monotonic() + timeout
    answer = None
    while time.monotonic() < end:
        answer = get(query, timeout=5)
        if answer is not None and good(answer):
            break
        time.sleep(0.25)
    return answer


def wait_settled(quiet=6, timeout=60):
    """Until the start-up's own changes are over (the first device count, the devices' Lua, the
    plug-in and provisioning steps a few seconds after the start): the data version stays put for
    `quiet` seconds, so that a test's long poll is released only by the change it makes. False
    when it did not settle within `timeout` seconds."""
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        version = json.loads(get("id=status"))["DataVersion"]
        answer = json.loads(get("id=status&DataVersion=%d&Timeout=%d" % (version, quiet), timeout=quiet + 10))
        if answer.get("DataVersion") == version:
            return True
    return False


@contextlib.contextmanager
def served(root, timeout=30, **engine_args):
    """The engine started under root (`Engine`'s arguments), stopped and the root removed after."""
    engine = Engine(root, **engine_args)
    try:
        engine.start(timeout)
        yield engine
    finally:
        engine.stop()
        remove(root)


_private_mounts = None


def private_mounts():
    """Moves this test process (and all it starts from now on) into a mount namespace of its own,
    once, so that the small file systems of `SmallFolder` are seen by nobody else and vanish with
    the process. False where no such namespace can be made (not root)."""
    global _private_mounts
    if _private_mounts is None:
        import ctypes
        clone_newns = 0x00020000
        libc = ctypes.CDLL(None, use_errno=True)
        _private_mounts = (os.geteuid() == 0 and libc.unshare(clone_newns) == 0 and
                           subprocess.run(["mount", "--make-rprivate", "/"]).returncode == 0)
    return _private_mounts


class SmallFolder:
    """A folder of a test root moved onto a small tmpfs of its own (what it held is copied over),
    to stand for a flash that fills up or turns read-only: `fill` takes every free byte, `read_only`
    remounts it so, `free` gives the room and the writes back. Needs `private_mounts()`."""

    FILLER = ".filler"

    def __init__(self, path, size="2m"):
        self.path = path
        keep = tempfile.mkdtemp(prefix="hx_keep_")
        subprocess.run(["cp", "-a", path + "/.", keep], check=True)
        sh("mount", "-t", "tmpfs", "-o", "size=" + size, "tmpfs", path)
        subprocess.run(["cp", "-a", keep + "/.", path], check=True)
        remove(keep)

    def fill(self):
        fd = os.open(os.path.join(self.path, self.FILLER), os.O_WRONLY | os.O_CREAT | os.O_APPEND)
        try:
            while True:
                os.write(fd, b"\0" * 4096)
        except OSError:
            pass
        finally:
            os.close(fd)

    def read_only(self):
        sh("mount", "-o", "remount,ro", self.path)

    def free(self):
        sh("mount", "-o", "remount,rw", self.path)
        with contextlib.suppress(FileNotFoundError):
            os.remove(os.path.join(self.path, self.FILLER))

    def close(self):
        subprocess.run(["umount", "-l", self.path])
