#!/usr/bin/python3
"""A simulated infrared transceiver on a pseudo-terminal, for the driver library stand-in
(Platform/uuirtdrv) and the engine's infrared tests.

It opens a pseudo-terminal, makes --link a symbolic link to its slave end (the device path the
engine opens, e.g. <root>/dev/ttyUSB2) and speaks the transceiver's serial framing there (see
Platform/uuirtdrv/uuirtdrv.cpp): every host frame ends with a checksum byte that makes the sum of
the frame's bytes 0 modulo 256; the device answers a command with one status byte (0x21 done,
0x20 transmitting, 0x80 checksum error, 0x82 unknown command) or, for the version query, seven
bytes and their checksum. The device answers its commands in order: a reply never overtakes the
reply to an earlier command, however late that one comes. Host commands:

  0x23                      version query: firmware major, minor, protocol major, minor, day,
                            month, year - 2000, checksum
  0x20                      receive mode: codes seen are sent as 6 bytes each
  0x21                      learn mode: each burst seen is sent as a learn report (below)
  0x36 len(2) payload       transmit: payload = carrier period (2 bytes, 100 ns units), repeat
                            count, burst pairs sent once, burst pairs repeated, then the on and
                            off times of all pairs (2 bytes each, in carrier periods); the device
                            answers 0x20 at once and 0x21 when the code has gone out

A learn report is: length (2 bytes, the bytes that follow before the checksum), carrier period
(2 bytes), the on and off times of the burst (2 bytes each, in carrier periods), checksum. All numbers are big-endian.
The serial settings the host gave the line are logged whenever they change ("line <baud> 8N1
raw", from the pseudo-terminal's settings).

What the device holds and how it behaves comes from a JSON table, read again before every
command so that a test can change the device while it runs:

  {"version": [1, 2, 1, 0, 14, 12, 26],       the version reply (default as shown)
   "silent": false,                           true: the device answers nothing at all
   "transmit": "ok" | "fail",                 "fail": a transmit is answered 0x82
   "transmit_ms": 0,                          how long after its frame a transmit's whole reply
                                              (0x20 0x21, or the refusal) comes
   "learn": [{"pronto": "0000 006D ...", "bursts": 4, "every_ms": 50, "jitter": [0, 0, 0, 4],
              "noise": "0040"}],
                                              each learn mode takes the next entry (none: nothing is
                                              seen): the code's burst sent that many times, the
                                              given carrier periods added to the first on time of
                                              each; "noise" (hex) goes out right after the reply to
                                              learn mode, before the first burst
   "receive": ["0A1B2C3D4E5F"],               codes sent once after each switch to receive mode
   "stray": "21",                             bytes sent right before the reply to each command
   "late": {"hex": "...", "ms": 30}}          bytes sent that long after the reply to each command
                                              (a reply or report that comes too late)

Every frame both ways is appended to --log as "host <hex> <meaning>" or "device <hex> <meaning>";
a transmit's meaning is "transmit <repeat> <Pronto text>", decoded from the frame. The simulator
prints "ready" once the link exists and ends on SIGTERM or after --time seconds.
"""
import argparse
import fcntl
import json
import os
import select
import signal
import struct
import sys
import termios
import time
import tty

PRONTO_UNIT = 0.241246  # microseconds per unit of a Pronto frequency word
TCGETS2 = 0x802C542A    # struct termios2: four flag words, line, 19 control bytes, two speeds


def checksum(data):
    return (-sum(data)) & 0xFF


def pronto_to_burst(text):
    """(carrier period in 100 ns, once pairs, repeat pairs, times in carrier periods)."""
    words = [int(w, 16) for w in text.split()]
    period = int(round(10 * words[1] * PRONTO_UNIT))
    once, repeat = words[2], words[3]
    return period, once, repeat, words[4:4 + 2 * (once + repeat)]


def burst_to_pronto(period, once, repeat, times):
    words = [0, int(round(period / (10 * PRONTO_UNIT))), once, repeat] + list(times)
    return " ".join("%04X" % w for w in words)


class Transceiver:
    def __init__(self, args, master, slave):
        self.args = args
        self.fd = master
        self.slave = slave
        self.line = None
        self.mode = "receive"
        self.learns_taken = 0
        self.pending = bytearray()
        self.timers = []  # (when, bytes, meaning)
        self.replies_end = 0.0  # when the last reply scheduled goes out

    def table(self):
        try:
            with open(self.args.table) as f:
                return json.load(f)
        except (OSError, ValueError):
            return {}

    def log(self, who, data, meaning):
        with open(self.args.log, "a") as f:
            f.write("%s %s %s\n" % (who, bytes(data).hex() or "-", meaning))

    def send(self, data, meaning, delay_ms=0, reply=False):
        """Schedules bytes delay_ms from now; a reply goes no earlier than the replies before it.
        Returns when they go out (monotonic seconds)."""
        when = time.monotonic() + delay_ms / 1000.0
        if reply:
            when = max(when, self.replies_end)
            self.replies_end = when
        self.timers.append((when, bytes(data), meaning))
        # Stable: bytes due at the same moment go out in the order they were scheduled.
        self.timers.sort(key=lambda t: t[0])
        return when

    def due(self):
        now = time.monotonic()
        while self.timers and self.timers[0][0] <= now:
            _, data, meaning = self.timers.pop(0)
            # Written before it is logged: a test that saw the line knows the bytes are on the line.
            os.write(self.fd, data)
            self.log("device", data, meaning)

    # ---- host frames ----
    def frame_length(self):
        """Bytes of the host frame at the head of the buffer, 0 while incomplete, -1 when the
        command byte is unknown."""
        cmd = self.pending[0]
        if cmd in (0x20, 0x21, 0x23):
            return 2
        if cmd == 0x36:
            if len(self.pending) < 3:
                return 0
            return 3 + ((self.pending[1] << 8) | self.pending[2]) + 1
        return -1

    def take(self):
        while self.pending:
            n = self.frame_length()
            if n < 0:
                self.log("host", self.pending[:1], "unknown command")
                del self.pending[:1]
                if not self.table().get("silent"):
                    self.send(b"\x82", "command error")
                continue
            if n == 0 or len(self.pending) < n:
                return
            frame = bytes(self.pending[:n])
            del self.pending[:n]
            self.command(frame)

    def line_settings(self):
        """The slave's settings as the host left them: "<baud> <bits><parity><stop> raw|cooked"."""
        raw = fcntl.ioctl(self.slave, TCGETS2, bytes(44))
        iflag, oflag, cflag, lflag = struct.unpack_from("4I", raw)
        ospeed = struct.unpack_from("I", raw, 40)[0]
        bits = {termios.CS5: 5, termios.CS6: 6, termios.CS7: 7, termios.CS8: 8}[cflag & termios.CSIZE]
        parity = "N" if not cflag & termios.PARENB else ("O" if cflag & termios.PARODD else "E")
        stop = 2 if cflag & termios.CSTOPB else 1
        raw_mode = not (lflag & (termios.ICANON | termios.ECHO | termios.ISIG) or oflag & termios.OPOST or
                        iflag & (termios.ICRNL | termios.IXON))
        return "%d %d%s%d %s" % (ospeed, bits, parity, stop, "raw" if raw_mode else "cooked")

    def command(self, frame):
        line = self.line_settings()
        if line != self.line:
            self.line = line
            self.log("host", b"", "line " + line)
        table = self.table()
        if sum(frame) & 0xFF:
            self.log("host", frame, "bad checksum")
            if not table.get("silent"):
                self.send(b"\x80", "checksum error")
            return
        cmd = frame[0]
        meaning = {0x20: "receive mode", 0x21: "learn mode", 0x23: "version"}.get(cmd, "")
        if cmd == 0x36:
            meaning = self.transmit_meaning(frame)
        self.log("host", frame, meaning)
        if table.get("silent"):
            return
        if table.get("stray"):
            self.send(bytes.fromhex(table["stray"]), "stray")
        self.reply(cmd, frame, meaning, table)
        late = table.get("late")
        if late:
            self.send(bytes.fromhex(late["hex"]), "late", self.ms_from_now(self.replies_end) + late.get("ms", 30))

    def reply(self, cmd, frame, meaning, table):
        if cmd == 0x23:
            reply = bytes(table.get("version", [1, 2, 1, 0, 14, 12, 26]))
            self.send(reply + bytes([checksum(reply)]), "version", reply=True)
        elif cmd == 0x20:
            self.mode = "receive"
            after = self.ms_from_now(self.send(b"\x21", "done", reply=True))
            for code in table.get("receive", []):
                self.send(bytes.fromhex(code), "received", after + 20)
        elif cmd == 0x21:
            self.mode = "learn"
            after = self.ms_from_now(self.send(b"\x21", "done", reply=True))
            learns = table.get("learn", [])
            if self.learns_taken < len(learns):
                self.learn(learns[self.learns_taken], after)
            self.learns_taken += 1
        elif cmd == 0x36:
            delay = table.get("transmit_ms", 0)
            if meaning.startswith("bad") or table.get("transmit", "ok") != "ok":
                self.send(b"\x82", "command error", delay, reply=True)
                return
            self.send(b"\x20", "transmitting", delay, reply=True)
            self.send(b"\x21", "done", delay + 20, reply=True)

    @staticmethod
    def ms_from_now(when):
        return max(0.0, (when - time.monotonic()) * 1000.0)

    @staticmethod
    def transmit_meaning(frame):
        payload = frame[3:-1]
        if len(payload) < 5 or (len(payload) - 5) % 4:
            return "bad transmit"
        period = (payload[0] << 8) | payload[1]
        repeat, once, again = payload[2], payload[3], payload[4]
        times = [(payload[i] << 8) | payload[i + 1] for i in range(5, len(payload), 2)]
        if period == 0 or len(times) != 2 * (once + again):
            return "bad transmit"
        return "transmit %d %s" % (repeat, burst_to_pronto(period, once, again, times))

    def learn(self, entry, after_ms):
        period, once, repeat, times = pronto_to_burst(entry["pronto"])
        jitter = entry.get("jitter", [])
        if entry.get("noise"):
            self.send(bytes.fromhex(entry["noise"]), "noise", after_ms)
        for i in range(entry.get("bursts", 4)):
            seen = list(times)
            if seen and i < len(jitter):
                seen[0] = min(0xFFFF, seen[0] + jitter[i])
            body = bytes([period >> 8, period & 0xFF]) + b"".join(bytes([t >> 8, t & 0xFF]) for t in seen)
            report = bytes([len(body) >> 8, len(body) & 0xFF]) + body
            self.send(report + bytes([checksum(report)]), "learn report",
                      after_ms + entry.get("every_ms", 50) * (i + 1))

    def run(self, deadline):
        while time.monotonic() < deadline:
            timeout = 0.2
            if self.timers:
                timeout = max(0.0, min(timeout, self.timers[0][0] - time.monotonic()))
            ready, _, _ = select.select([self.fd], [], [], timeout)
            if ready:
                try:
                    data = os.read(self.fd, 4096)
                except OSError:
                    data = b""
                self.pending += data
                self.take()
            # A learn report due while the host has left learn mode is not sent (no burst seen).
            self.timers = [t for t in self.timers if t[2] != "learn report" or self.mode == "learn"]
            self.due()


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--link", required=True, help="the device path to make (a link to the pty's slave)")
    ap.add_argument("--table", required=True, help="JSON table of the device's behaviour")
    ap.add_argument("--log", required=True, help="file every frame is appended to")
    ap.add_argument("--time", type=float, default=600, help="seconds before it ends on its own")
    args = ap.parse_args()
    master, slave = os.openpty()
    tty.setraw(slave)
    # The slave stays open here too: the host may close and open it again without the master
    # seeing an end.
    if os.path.lexists(args.link):
        os.unlink(args.link)
    os.symlink(os.ttyname(slave), args.link)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    sim = Transceiver(args, master, slave)
    print("ready", flush=True)
    try:
        sim.run(time.monotonic() + args.time)
    finally:
        if os.path.islink(args.link):
            os.unlink(args.link)


if __name__ == "__main__":
    main()
