"""The Z-Wave controller peer for pytest: what tests/zwave/run.sh does, as a context manager.

    with ZWavePeer(pty=root + "/dev/ttyS0") as peer:
        ... the engine opens "/dev/ttyS0" under its root ...
        peer.control({"cmd": "send", "node": 2, "command": [0x25, 0x03, 0xFF]})
        peer.log_lines()

The peer (tests/zwave/peer.cjs: the zwave-js project's mock controller and mock nodes) listens on
127.0.0.1 only; socat makes the pseudo-terminal. Both are stopped by their process ids.
"""
import json
import os
import select
import shutil
import socket
import subprocess
import tempfile
import time

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
PEER_DIR = os.path.join(HERE, "zwave")


def available():
    """None when the peer can run here, else the reason it cannot."""
    try:
        major = int(subprocess.run(["node", "-p", "process.versions.node.split('.')[0]"],
                                   capture_output=True, text=True, timeout=30).stdout.strip() or 0)
    except (OSError, ValueError, subprocess.TimeoutExpired):
        major = 0
    if major < 20:
        return "Node.js 20 or later is needed for the Z-Wave peer"
    if not os.path.isdir(os.path.join(PEER_DIR, "node_modules", "zwave-js")):
        return "the Z-Wave peer's modules are missing (run scripts/deps.sh)"
    if not shutil.which("socat"):
        return "socat is missing (run scripts/deps.sh)"
    return None


def controller_device(device_id, parent_id):
    """The controller's own device (a scene controller with the controller's node as its id). An
    engine whose network lacks it makes it once its start is done and reloads, as a controller
    meeting its network for the first time does; a test that does not start the engine again gives
    its root this device, so that the reload cannot come in the middle of what it tests."""
    return {"id": device_id, "name": "_Scene Controller", "room": 0, "id_parent": parent_id, "altid": "1",
            "category_num": 14, "device_type": "urn:schemas-domovia-com:device:SceneController:1",
            "device_file": "D_SceneController1.xml"}


class ZWavePeer:
    def __init__(self, config=None, pty=None, log=None, start_timeout=60):
        self.work = tempfile.mkdtemp(prefix="hx_zwave_")
        self.config = config
        self.pty = pty or os.path.join(self.work, "ttyZW")
        self.log = log or os.path.join(self.work, "frames.log")
        self.control_path = os.path.join(self.work, "control.sock")
        self.start_timeout = start_timeout
        self.node = None
        self.socat = None
        self.port = None

    def __enter__(self):
        reason = available()
        if reason:
            pytest.skip(reason)
        try:
            self.start()
        except BaseException:
            self.stop()
            raise
        return self

    def __exit__(self, *exc):
        self.stop()

    def start(self):
        args = ["node", os.path.join(PEER_DIR, "peer.cjs"), "--log", self.log, "--control", self.control_path]
        if self.config:
            args += ["--config", os.path.abspath(self.config)]
        self.node = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=open(os.path.join(self.work, "peer.err"), "w"),
                                     text=True)
        deadline = time.monotonic() + self.start_timeout
        line = ""
        # Loading the modules takes seconds on a busy machine; the deadline bounds a hang.
        while time.monotonic() < deadline:
            ready, _, _ = select.select([self.node.stdout], [], [], max(0.0, deadline - time.monotonic()))
            if not ready:
                break
            line = self.node.stdout.readline()
            if line.startswith("PORT ") or not line:
                break
        if not line.startswith("PORT "):
            raise RuntimeError("the Z-Wave peer did not start: " + open(os.path.join(self.work, "peer.err")).read())
        self.port = int(line.split()[1])
        self.start_socat()

    def start_socat(self):
        """Puts the line up (again): the peer takes a new client once the last one has gone."""
        os.makedirs(os.path.dirname(self.pty), exist_ok=True)
        self.socat = subprocess.Popen(["socat", f"PTY,link={self.pty},raw,echo=0", f"TCP:127.0.0.1:{self.port}"],
                                      stderr=subprocess.DEVNULL)
        for _ in range(100):
            if os.path.lexists(self.pty):
                break
            time.sleep(0.05)
        else:
            raise RuntimeError("socat made no pseudo-terminal")

    def stop_socat(self):
        """Ends socat alone: the line hangs up under whoever has it open."""
        if self.socat:
            self.socat.terminate()
            self.socat.wait(timeout=10)
            self.socat = None

    def stop(self):
        self.stop_socat()
        if self.node:
            self.node.terminate()
            try:
                self.node.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.node.kill()
                self.node.wait()
            self.node = None
        shutil.rmtree(self.work, ignore_errors=True)

    def control(self, request, timeout=10):
        """Sends one control request (a dict) and returns the peer's answer (a dict)."""
        with socket.socket(socket.AF_UNIX) as s:
            s.settimeout(timeout)
            s.connect(self.control_path)
            s.sendall((json.dumps(request) + "\n").encode())
            data = b""
            while not data.endswith(b"\n"):
                chunk = s.recv(4096)
                if not chunk:
                    break
                data += chunk
        return json.loads(data.decode())

    def log_lines(self):
        try:
            with open(self.log) as f:
                return [line.rstrip("\n") for line in f]
        except FileNotFoundError:
            return []

    def wait_for_log(self, predicate, timeout=30, detail=None):
        """The log lines once one of them satisfies predicate; fails after timeout seconds, with the
        frame log and what detail() adds (e.g. the engine's log)."""
        deadline = time.monotonic() + timeout
        while True:
            lines = self.log_lines()
            if any(predicate(line) for line in lines):
                return lines
            if time.monotonic() > deadline:
                raise AssertionError("no such line in the frame log:\n" + "\n".join(lines) +
                                     ("\n" + detail() if detail else ""))
            time.sleep(0.05)
