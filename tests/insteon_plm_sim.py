#!/usr/bin/python3
"""A simulated Insteon modem on one end of a socat pseudo-terminal pair.

It speaks the modem's serial framing: 0x02 and a command byte, every host command echoed with ACK
(0x06) or NAK (0x15), 0x50/0x51 messages from devices, 0x57 link records, 0x53 link-complete
reports. What it holds and how it misbehaves comes from a JSON table (see
tests/insteon/default.json):

  modem:   {"id": "11.22.33", "category": 3, "subcategory": 21, "firmware": 158,
            "links": [{"flags": 226, "group": 1, "id": "1a.2b.3c", "data": [1, 2, 3]}]}
  devices: [{"id": "1a.2b.3c", "category": 1, "subcategory": 32, "awake": true,
             "answers": {"0x11": {"cmd2": 255, "delay_ms": 20}},
             "aldb": [{"flags": 226, "group": 1, "id": "11.22.33", "data": [0, 0, 0]}, ...],
             "aldb_corrupt": {"repeat": 600, "record_ms": 5}, "write_ack": true}]
           A device answers an ID request (0x10) with its ACK and the set-button broadcast of its
           category. Its link database ("aldb", records from 0x0FFF down, 8 apart) answers the
           extended read (0x2F, D2 0x00) record by record and ends with an all-zero record, or,
           with "aldb_corrupt", repeats its records that many times and never ends; a write (D2
           0x02) replaces the record at its address and is ACKed unless "write_ack" is false.
  faults:  {"0x60": {"nak": true} | {"silent": true} | {"late_ms": 300} |
            {"split": [3, 100]} (bytes per write, pause ms) | {"garbage": [170, 21]} |
            {"nak_times": 1} (NAK that many times, then answer) |
            {"no_record": true} (0x69/0x6A: ACK, but the link record never follows) |
            {"no_record_times": 1} (the record withheld that many times, then sent)}
  The modem's links change as a modem's do: a link record written with 0x6F (0x41 add, 0x80
  delete) and a device linked or unlinked by its set button.

The control socket (--control PATH, a Unix stream socket, one command per line) takes
"inject <hex bytes>" (written to the host as they are, e.g. a button press), "link <id> <category>
<subcategory>" and "unlink <id>" (a set button pressed while the modem is linking: the 0x53
report, the modem's links updated), "log" (hex of every byte received from the host so far) and
"quit".

Everything from the host is checked: a command byte without a known length is logged and skipped.
"""
import argparse
import json
import os
import socket
import threading
import time

import serial

# Bytes after 0x02 and the command byte that the host sends for each command.
# A device never answers faster than this after the modem's echo (a real one takes longer): the
# host sets its job waiting right after the echo.
DEVICE_MS = 50

HOST_LENGTHS = {0x60: 0, 0x62: 6, 0x64: 2, 0x65: 0, 0x67: 0, 0x69: 0, 0x6A: 0, 0x6F: 9}


def parse_id(text):
    parts = text.replace(":", ".").split(".")
    return bytes(int(p, 16) for p in parts)


class Modem:
    def __init__(self, table, port):
        self.table = table
        self.port = port
        self.lock = threading.Lock()
        self.received = bytearray()
        self.link_index = 0
        self.modem = table.get("modem", {})
        self.devices = {parse_id(d["id"]): d for d in table.get("devices", [])}
        self.faults = {int(k, 16): v for k, v in table.get("faults", {}).items()}

    def write(self, data, fault=None):
        fault = fault or {}
        with self.lock:
            if "garbage" in fault:
                self.port.write(bytes(fault["garbage"]))
            if "split" in fault:
                size, pause = fault["split"]
                for i in range(0, len(data), max(1, size)):
                    self.port.write(data[i:i + size])
                    self.port.flush()
                    time.sleep(pause / 1000.0)
            else:
                self.port.write(data)
            self.port.flush()

    def echo(self, cmd, body, extra=b""):
        fault = self.faults.get(cmd, {})
        if fault.get("silent"):
            return False
        if "late_ms" in fault:
            time.sleep(fault["late_ms"] / 1000.0)
        nak = fault.get("nak", False)
        if fault.get("nak_times", 0) > 0:
            fault["nak_times"] -= 1
            nak = True
        status = 0x15 if nak else 0x06
        self.write(bytes([0x02, cmd]) + body + extra + bytes([status]), fault)
        return status == 0x06

    def withhold_record(self, cmd):
        fault = self.faults.get(cmd, {})
        if fault.get("no_record_times", 0) > 0:
            fault["no_record_times"] -= 1
            return True
        return bool(fault.get("no_record"))

    def handle(self, cmd, body):
        modem_id = parse_id(self.modem.get("id", "11.22.33"))
        if cmd == 0x60:
            info = modem_id + bytes([self.modem.get("category", 3), self.modem.get("subcategory", 21),
                                     self.modem.get("firmware", 158)])
            self.echo(cmd, b"", info)
        elif cmd in (0x69, 0x6A):
            links = self.modem.get("links", [])
            if cmd == 0x69:
                self.link_index = 0
            if self.link_index >= len(links) and not self.faults.get(cmd, {}).get("nak_times"):
                self.write(bytes([0x02, cmd, 0x15]))
                return
            if self.echo(cmd, b"") and self.link_index < len(links) and not self.withhold_record(cmd):
                rec = links[self.link_index]
                self.link_index += 1
                self.write(bytes([0x02, 0x57, rec.get("flags", 0xE2), rec.get("group", 1)]) + parse_id(rec["id"]) +
                           bytes(rec.get("data", [0, 0, 0])))
        elif cmd == 0x62:
            if body[3] & 0x10:  # extended: 14 more bytes
                body += self.read_exact(14)
            if self.echo(cmd, body):
                self.device_answer(modem_id, body)
        elif cmd == 0x64:
            if self.echo(cmd, body):
                for dev_id, dev in self.devices.items():
                    if dev.get("links_on_start"):
                        self.write(bytes([0x02, 0x53, body[0], body[1]]) + dev_id +
                                   bytes([dev.get("category", 1), dev.get("subcategory", 0), 0xFF]))
        elif cmd == 0x6F:
            if self.echo(cmd, body):
                self.manage_link(body)
        else:
            self.echo(cmd, body)

    def manage_link(self, body):
        """0x6F: 0x41 adds a responder record for the id, 0x80 deletes the id's records."""
        links = self.modem.setdefault("links", [])
        dev_id = ".".join("%02x" % b for b in body[3:6])
        if body[0] == 0x80:
            self.modem["links"] = [r for r in links if parse_id(r["id"]) != parse_id(dev_id)]
        elif body[0] == 0x41 and not any(parse_id(r["id"]) == parse_id(dev_id) for r in links):
            links.append({"flags": body[1], "group": body[2], "id": dev_id, "data": list(body[6:9])})

    def set_button(self, dev_id, category, subcategory, unlink):
        """A device's set button while the modem links: the report, and the modem's links follow."""
        links = self.modem.setdefault("links", [])
        raw = parse_id(dev_id)
        if unlink:
            self.modem["links"] = [r for r in links if parse_id(r["id"]) != raw]
        elif not any(parse_id(r["id"]) == raw for r in links):
            links.append({"flags": 0xE2, "group": 1, "id": dev_id, "data": [category, subcategory, 0]})
        self.write(bytes([0x02, 0x53, 0xFF if unlink else 0x01, 0x01]) + raw + bytes([category, subcategory, 0x41]))

    def device_answer(self, modem_id, body):
        dev = self.devices.get(bytes(body[0:3]))
        if not dev or not dev.get("awake", True):
            return
        if body[4] == 0x2F and len(body) >= 20:
            self.aldb_request(modem_id, bytes(body[0:3]), dev, body[6:20])
            return
        if body[4] == 0x10 and "category" in dev:
            time.sleep(DEVICE_MS / 1000.0)
            self.direct_ack(bytes(body[0:3]), modem_id, 0x10, body[5])
            self.write(bytes([0x02, 0x50]) + bytes(body[0:3]) +
                       bytes([dev["category"], dev.get("subcategory", 0), 0x41, 0x8B, 0x01, 0x00]))
            return
        ans = dev.get("answers", {}).get("0x%02x" % body[4])
        if ans is None:
            return
        time.sleep(max(ans.get("delay_ms", 0), DEVICE_MS) / 1000.0)
        flags = 0x2B  # direct ACK, 2 hops left, 2 max
        self.write(bytes([0x02, 0x50]) + bytes(body[0:3]) + modem_id +
                   bytes([flags, body[4], ans.get("cmd2", body[5]) & 0xFF]))

    def direct_ack(self, dev_id, modem_id, cmd1, cmd2):
        self.write(bytes([0x02, 0x50]) + dev_id + modem_id + bytes([0x2B, cmd1, cmd2]))

    def aldb_records(self, dev):
        """The device's database as (address, 8 record bytes), from 0x0FFF down."""
        if "aldb_rows" not in dev:
            rows = {}
            for i, rec in enumerate(dev.get("aldb", [])):
                rows[0x0FFF - 8 * i] = (bytes([rec.get("flags", 0xE2), rec.get("group", 1)]) + parse_id(rec["id"]) +
                                        bytes(rec.get("data", [0, 0, 0])))
            dev["aldb_rows"] = rows
        return dev["aldb_rows"]

    def aldb_request(self, modem_id, dev_id, dev, data):
        rows = self.aldb_records(dev)
        if data[1] == 0x02:  # write: address in D3-D4, 8 bytes from D6
            rows[(data[2] << 8) | data[3]] = bytes(data[5:13])
            if dev.get("write_ack", True):
                self.direct_ack(dev_id, modem_id, 0x2F, 0x00)
            return
        if data[1] != 0x00:
            return
        self.direct_ack(dev_id, modem_id, 0x2F, 0x00)
        corrupt = dev.get("aldb_corrupt")
        pause = (corrupt or {}).get("record_ms", 20) / 1000.0
        order = sorted(rows.items(), reverse=True)
        if corrupt:
            order = [order[i % len(order)] for i in range(corrupt.get("repeat", 600))] if order else []
        else:
            end = (order[-1][0] - 8) if order else 0x0FFF
            order.append((end, bytes(8)))
        for address, rec in order:
            time.sleep(pause)
            d = bytes([0x00, 0x01, address >> 8, address & 0xFF, 0x00]) + rec + bytes([0x00])
            self.write(bytes([0x02, 0x51]) + dev_id + modem_id + bytes([0x1B, 0x2F, 0x00]) + d)

    def read_exact(self, n):
        data = bytearray()
        deadline = time.monotonic() + 1.0
        while len(data) < n and time.monotonic() < deadline:
            chunk = self.port.read(n - len(data))
            with self.lock:
                self.received += chunk
            data += chunk
        return bytes(data)

    def run(self, stop):
        while not stop.is_set():
            b = self.read_exact(1)
            if not b:
                continue
            if b[0] != 0x02:
                print("sim: skipping 0x%02x" % b[0], flush=True)
                continue
            c = self.read_exact(1)
            if not c:
                continue
            cmd = c[0]
            if cmd not in HOST_LENGTHS:
                print("sim: unknown command 0x%02x" % cmd, flush=True)
                continue
            body = self.read_exact(HOST_LENGTHS[cmd])
            if len(body) < HOST_LENGTHS[cmd]:
                print("sim: short command 0x%02x" % cmd, flush=True)
                continue
            self.handle(cmd, body)


def serve_control(path, modem, stop):
    if os.path.exists(path):
        os.unlink(path)
    srv = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    srv.bind(path)
    srv.listen(4)
    srv.settimeout(0.2)
    while not stop.is_set():
        try:
            conn, _ = srv.accept()
        except socket.timeout:
            continue
        with conn:
            for line in conn.makefile("r"):
                words = line.split()
                if not words:
                    continue
                if words[0] == "inject":
                    try:
                        modem.write(bytes.fromhex("".join(words[1:])))
                        conn.sendall(b"ok\n")
                    except ValueError:
                        conn.sendall(b"bad hex\n")
                elif words[0] in ("link", "unlink") and len(words) >= 2:
                    try:
                        numbers = [int(w, 0) for w in words[2:4]] + [0, 0]
                        modem.set_button(words[1], numbers[0], numbers[1], words[0] == "unlink")
                        conn.sendall(b"ok\n")
                    except ValueError:
                        conn.sendall(b"bad id\n")
                elif words[0] == "log":
                    with modem.lock:
                        conn.sendall(modem.received.hex().encode() + b"\n")
                elif words[0] == "quit":
                    stop.set()
                    conn.sendall(b"ok\n")
                    break
                else:
                    conn.sendall(b"unknown\n")
    srv.close()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--port", required=True, help="the modem's end of the pty pair")
    ap.add_argument("--table", required=True, help="JSON table of modem, devices and faults")
    ap.add_argument("--control", required=True, help="Unix socket path of the control channel")
    ap.add_argument("--time", type=float, default=600, help="seconds before it stops on its own")
    args = ap.parse_args()
    with open(args.table) as f:
        table = json.load(f)
    port = serial.Serial(args.port, 19200, timeout=0.05)
    modem = Modem(table, port)
    stop = threading.Event()
    threading.Timer(args.time, stop.set).start()
    ctl = threading.Thread(target=serve_control, args=(args.control, modem, stop), daemon=True)
    ctl.start()
    print("sim: ready", flush=True)
    try:
        modem.run(stop)
    except serial.SerialException as e:
        print("sim: port gone: %s" % e, flush=True)
    stop.set()
    os._exit(0)


if __name__ == "__main__":
    main()
