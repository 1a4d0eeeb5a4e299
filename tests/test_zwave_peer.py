"""The Z-Wave controller peer itself, over its pseudo-terminal: what a test of ours can rely on
when it points the engine at it (answers, NAK on a bad checksum, units cut out of any stream, the
frame log both ways, nothing listening beyond loopback)."""
import json
import os
import subprocess
import tempfile
import termios
import time
import tty

import pytest

from zwave_peer import ZWavePeer

ACK, NAK = 0x06, 0x15


def frame(ftype, function, payload=b""):
    body = bytes([len(payload) + 3, ftype, function]) + bytes(payload)
    cs = 0xFF
    for b in body:
        cs ^= b
    return b"\x01" + body + bytes([cs])


class Line:
    """The engine's end of the line, opened raw as the engine opens it."""

    def __init__(self, path):
        self.fd = os.open(path, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
        tty.setraw(self.fd)
        termios.tcflush(self.fd, termios.TCIFLUSH)

    def write(self, data):
        os.write(self.fd, data)

    def read(self, count, timeout=10):
        data = b""
        deadline = time.monotonic() + timeout
        while len(data) < count and time.monotonic() < deadline:
            try:
                data += os.read(self.fd, count - len(data))
            except BlockingIOError:
                time.sleep(0.01)
        return data

    def close(self):
        os.close(self.fd)


@pytest.fixture(scope="module")
def peer():
    config = tempfile.NamedTemporaryFile("w", suffix=".json", delete=False)
    json.dump({"homeId": 0x12345678, "controllerNodeId": 1}, config)
    config.close()
    with ZWavePeer(config=config.name) as p:
        yield p
    os.unlink(config.name)


@pytest.fixture
def line(peer):
    ln = Line(peer.pty)
    yield ln
    ln.close()


MEMORY_GET_ID = frame(0, 0x20)
MEMORY_GET_ID_RESPONSE = frame(1, 0x20, bytes([0x12, 0x34, 0x56, 0x78, 0x01]))


def test_memory_get_id_is_answered_with_the_configured_home_id_and_logged_both_ways(peer, line):
    assert MEMORY_GET_ID == bytes.fromhex("01030020DC")
    line.write(MEMORY_GET_ID)
    assert line.read(1 + len(MEMORY_GET_ID_RESPONSE)) == bytes([ACK]) + MEMORY_GET_ID_RESPONSE
    line.write(bytes([ACK]))
    lines = peer.wait_for_log(lambda s: " C>H 01 08 01 20 12 34 56 78 01 " in s)
    assert any(" H>C 01 03 00 20 DC REQ GetControllerId" in s for s in lines)
    assert any(" C>H 06 ACK" in s for s in lines)
    assert any(" C>H 01 08 01 20 12 34 56 78 01 " in s and s.endswith("RES GetControllerId") for s in lines)


@pytest.mark.parametrize("chunks", [
    [bytes([ACK]) + MEMORY_GET_ID],                    # an ACK and a frame in one write
    [MEMORY_GET_ID[:2], MEMORY_GET_ID[2:]],            # a frame split over two writes
    [bytes([0x15, 0x15]) + MEMORY_GET_ID[:3], MEMORY_GET_ID[3:]],
], ids=["coalesced", "split", "naks-then-split"])
def test_units_are_cut_out_of_any_stream(peer, line, chunks):
    for c in chunks:
        line.write(c)
        time.sleep(0.05)
    assert line.read(1 + len(MEMORY_GET_ID_RESPONSE)) == bytes([ACK]) + MEMORY_GET_ID_RESPONSE
    line.write(bytes([ACK]))


def test_bad_checksum_is_answered_with_nak_and_a_partial_frame_is_dropped(peer, line):
    bad = MEMORY_GET_ID[:-1] + bytes([MEMORY_GET_ID[-1] ^ 0xFF])
    line.write(bad)
    assert line.read(1) == bytes([NAK])
    # The peer logs its NAK after writing it: this side may read it first.
    peer.wait_for_log(lambda s: "(bad checksum)" in s)
    peer.wait_for_log(lambda s: " C>H 15 NAK" in s)

    # Half a frame, then silence: after 1.5 s it is forgotten and the next frame is answered.
    line.write(MEMORY_GET_ID[:3])
    time.sleep(2.0)
    line.write(MEMORY_GET_ID)
    assert line.read(1 + len(MEMORY_GET_ID_RESPONSE)) == bytes([ACK]) + MEMORY_GET_ID_RESPONSE
    line.write(bytes([ACK]))
    assert any("(partial frame dropped)" in s for s in peer.log_lines())


def test_a_node_command_reaches_the_host_as_an_application_command(peer, line):
    assert peer.control({"cmd": "send", "node": 2, "command": [0x25, 0x03, 0xFF]}) == {"ok": True}
    expected = frame(0, 0x04, bytes([0x00, 0x02, 0x03, 0x25, 0x03, 0xFF]))
    assert line.read(len(expected)) == expected
    line.write(bytes([ACK]))
    assert peer.control({"cmd": "state", "node": 2})["ok"] is True
    assert peer.control({"cmd": "send", "node": 99, "command": [0x25, 0x03]})["ok"] is False


# A node that reports its own state is in that state afterwards, as a real device is, so a later
# Get reads back what was reported: (node, report, the state key, its value).
REPORTS = [
    (2, [0x25, 0x03, 0x00], "BinarySwitch_currentValue", False),
    (2, [0x25, 0x03, 0xFF], "BinarySwitch_currentValue", True),
    (3, [0x26, 0x03, 0x28], "MultilevelSwitch_currentValue", 40),
]


def test_a_node_keeps_the_state_it_reported(peer, line):
    for node, command, key, value in REPORTS:
        assert peer.control({"cmd": "send", "node": node, "command": command}) == {"ok": True}
        # The mock writes the report in its own version of the class (it may add fields).
        head = line.read(2)
        body = line.read(head[1])
        assert head[0] == 0x01 and body[:4] == bytes([0x00, 0x04, 0x00, node]) and body[5:7] == bytes(command[:2])
        line.write(bytes([ACK]))
        assert peer.control({"cmd": "state", "node": node})["state"].get(key) == value, (node, command)


def test_the_peer_listens_on_loopback_only_and_has_no_udp_socket(peer):
    out = subprocess.run(["ss", "-H", "-tulpn"], capture_output=True, text=True, check=True).stdout
    mine = [s for s in out.splitlines() if f"pid={peer.node.pid}," in s]
    assert mine, out
    for s in mine:
        fields = s.split()
        assert fields[0] == "tcp", s
        assert fields[4].startswith("127.0.0.1:"), s
