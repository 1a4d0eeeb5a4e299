#!/usr/bin/env python3
"""A simulated Bluetooth LE peripheral: an ATT server with a GATT database read from a table.

It listens on an AF_UNIX SOCK_SEQPACKET socket at <root>/tmp/blesim/<address> (one ATT PDU per
packet); each new link first gets the greeting b"BLNK" + incoming MTU + channel id (16 bits each,
little-endian). A control socket at the same path plus ".ctl" takes one JSON object per line and
answers one per line:
  {"cmd": "notify"|"indicate", "handle": h, "value": "hex"}   a Handle Value Notification/Indication
  {"cmd": "fault", "handle": h, "fault": F}   F: "late", "silent", "close", "error01", "error05",
      "error0A", {"error": n}, {"raw": "hex"} (the answer's bytes), {"late": ms}, or null to clear
  {"cmd": "log"} / {"cmd": "clear"}   the PDUs seen, as "in <hex>" / "out <hex>"
  {"cmd": "refuse", "count": n}       the next n links are closed before their greeting
  {"cmd": "close"}                    closes every link
  {"cmd": "send", "pdu": "hex"}       sends raw bytes on every link
  {"cmd": "value", "handle": h}       the attribute's value
  {"cmd": "links"}                    the number of open links
  {"cmd": "bulb", "status": n, "state": {...}}   the bulb's state (and answer status) after the
      changes given, see below
A table may make the peripheral act as the RGB bulb: "bulb": {"write": h, "notify": h, "cccd": h,
"state": {"red", "green", "blue", "brightness", "white", "mode"}, "status": n}. A frame written to
the "write" handle (0x0F, length, code, payload, checksum, 0xFF 0xFF; checksum 1 + the code and
payload bytes) is answered by a notification on "notify": code 0x04 with the state (18 bytes),
code 0x03 with the status (8 bytes), after taking the frame's colour, brightness and white when
the status is 0. Malformed frames get no answer. As a real bulb, it notifies only a link that
switched its notifications on (bit 0 of the client configuration "cccd", default notify + 1);
every link starts with them off.
With --adapter ADDR it also writes <root>/tmp/blesim/hci0 holding the adapter's address.
"""
import argparse
import json
import os
import selectors
import signal
import socket
import struct
import sys
import time

OP_ERROR = 0x01
BASE_UUID = bytes.fromhex("0000000000001000800000805f9b34fb")

HERE = os.path.dirname(os.path.abspath(__file__))


def parse_int(v):
    return int(v, 0) if isinstance(v, str) else int(v)


def uuid_bytes(text):
    """The UUID as carried in a PDU: 2 bytes little-endian or 16 bytes reversed."""
    t = text.lower().replace("0x", "")
    if len(t) == 4:
        return struct.pack("<H", int(t, 16))
    if len(t) == 8:
        t = t + "-0000-1000-8000-00805f9b34fb"
    raw = bytes.fromhex(t.replace("-", ""))
    if len(raw) != 16:
        raise ValueError("bad UUID " + text)
    return raw[::-1]


def uuid128(b):
    """Any PDU UUID as its 16 big-endian bytes, for comparisons."""
    if len(b) == 2:
        return b"\0\0" + b[::-1] + BASE_UUID[4:]
    return b[::-1]


def value_bytes(entry):
    if "text" in entry:
        return entry["text"].encode()
    return bytes.fromhex(entry.get("value", ""))


class Attribute:
    def __init__(self, handle, atype, value, group_end=None, writable=False):
        self.handle = handle
        self.type = atype          # PDU form
        self.value = bytearray(value)
        self.group_end = group_end if group_end is not None else handle
        self.writable = writable


def build_database(table):
    attrs = {}
    services = table["services"]
    by_uuid = {}
    for s in services:
        by_uuid[s["uuid"].lower()] = s
    for s in services:
        start = parse_int(s["handle"])
        end = parse_int(s["end"])
        kind = 0x2800 if s.get("primary", True) else 0x2801
        attrs[start] = Attribute(start, struct.pack("<H", kind), uuid_bytes(s["uuid"]), end)
        for inc in s.get("includes", []):
            target = by_uuid[inc["service"].lower()]
            v = struct.pack("<HH", parse_int(target["handle"]), parse_int(target["end"]))
            u = uuid_bytes(target["uuid"])
            if len(u) == 2:
                v += u
            h = parse_int(inc["handle"])
            attrs[h] = Attribute(h, struct.pack("<H", 0x2802), v)
        for c in s.get("characteristics", []):
            h = parse_int(c["handle"])
            vh = parse_int(c.get("value_handle", h + 1))
            props = parse_int(c.get("properties", 0x02))
            attrs[h] = Attribute(h, struct.pack("<H", 0x2803), bytes([props]) + struct.pack("<H", vh) +
                                 uuid_bytes(c["uuid"]))
            attrs[vh] = Attribute(vh, uuid_bytes(c["uuid"]), value_bytes(c), writable=True)
            for d in c.get("descriptors", []):
                dh = parse_int(d["handle"])
                attrs[dh] = Attribute(dh, uuid_bytes(d["uuid"]), value_bytes(d), writable=True)
    return attrs


def parse_fault(f):
    if f is None:
        return None
    if isinstance(f, str):
        if f.startswith("error"):
            return {"error": int(f[5:], 16)}
        if f == "late":
            return {"late": 1500}
        if f in ("silent", "close"):
            return {f: True}
        raise ValueError("unknown fault " + f)
    return dict(f)


class Peripheral:
    def __init__(self, args):
        self.args = args
        with open(args.table) as f:
            table = json.load(f)
        self.attrs = build_database(table)
        self.faults = {parse_int(h): parse_fault(v) for h, v in table.get("faults", {}).items()}
        self.mtu = args.mtu
        self.log = []
        self.refuse = 0
        self.links = {}            # socket -> link MTU
        self.subscribed = {}       # socket -> {client configuration handle: value written on it}
        self.timers = []           # (when, link, pdu)
        self.sel = selectors.DefaultSelector()
        self.logfile = open(args.log, "a") if args.log else None
        self.bulb = table.get("bulb")
        if self.bulb:
            notify = parse_int(self.bulb["notify"])
            self.bulb = dict(self.bulb, write=parse_int(self.bulb["write"]), notify=notify,
                             cccd=parse_int(self.bulb.get("cccd", notify + 1)),
                             state=dict(self.bulb.get("state", {})), status=int(self.bulb.get("status", 0)))

    # ---- wire ----
    def record(self, direction, pdu):
        line = "%s %s" % (direction, bytes(pdu).hex())
        self.log.append(line)
        if self.logfile:
            self.logfile.write(line + "\n")
            self.logfile.flush()

    def send(self, link, pdu):
        if link not in self.links:
            return
        self.record("out", pdu)
        try:
            link.send(bytes(pdu))
        except OSError:
            self.drop(link)

    def drop(self, link):
        self.subscribed.pop(link, None)
        if link in self.links:
            del self.links[link]
            self.sel.unregister(link)
            link.close()
        self.timers = [t for t in self.timers if t[1] is not link]

    # ---- ATT server ----
    def in_range(self, start, end):
        return [self.attrs[h] for h in sorted(self.attrs) if start <= h <= end]

    @staticmethod
    def error(op, handle, code):
        return struct.pack("<BBHB", OP_ERROR, op, handle, code)

    def answer(self, link, pdu):
        """The response PDU to a request, or None for a command."""
        op = pdu[0]
        mtu = self.links.get(link, 23)
        if op == 0x02:
            if len(pdu) != 3:
                return self.error(op, 0, 0x04)
            client = struct.unpack_from("<H", pdu, 1)[0]
            self.links[link] = max(23, min(client, self.mtu))
            return struct.pack("<BH", 0x03, self.mtu)
        if op in (0x04, 0x06, 0x08, 0x10):
            if len(pdu) < 5 or (op == 0x04 and len(pdu) != 5) or (op == 0x06 and len(pdu) < 7) or \
                    (op in (0x08, 0x10) and len(pdu) not in (7, 21)):
                return self.error(op, 0, 0x04)
            start, end = struct.unpack_from("<HH", pdu, 1)
            if start == 0 or start > end:
                return self.error(op, start, 0x01)
            found = self.in_range(start, end)
            if op == 0x04:
                return self.find_info(found, start, mtu)
            if op == 0x06:
                return self.find_by_type(found, start, pdu[5:7], pdu[7:], mtu)
            return self.read_by_type(op, found, start, pdu[5:], mtu)
        if op in (0x0A, 0x0C):
            if len(pdu) != (3 if op == 0x0A else 5):
                return self.error(op, 0, 0x04)
            h = struct.unpack_from("<H", pdu, 1)[0]
            a = self.attrs.get(h)
            if not a:
                return self.error(op, h, 0x01)
            offset = struct.unpack_from("<H", pdu, 3)[0] if op == 0x0C else 0
            if offset > len(a.value):
                return self.error(op, h, 0x07)
            return bytes([op + 1]) + bytes(a.value[offset:offset + mtu - 1])
        if op in (0x12, 0x52):
            if len(pdu) < 3:
                return self.error(op, 0, 0x04) if op == 0x12 else None
            h = struct.unpack_from("<H", pdu, 1)[0]
            a = self.attrs.get(h)
            if not a or not a.writable:
                return (self.error(op, h, 0x01 if not a else 0x03)) if op == 0x12 else None
            a.value = bytearray(pdu[3:])
            if uuid128(a.type) == uuid128(b"\x02\x29") and len(pdu) >= 5:
                self.subscribed.setdefault(link, {})[h] = struct.unpack_from("<H", pdu, 3)[0]
            return bytes([0x13]) if op == 0x12 else None
        if op == 0x1E or op & 0x40:
            return None
        return self.error(op, 0, 0x06)

    def find_info(self, found, start, mtu):
        if not found:
            return self.error(0x04, start, 0x0A)
        size = len(found[0].type)
        out = bytearray([0x05, 1 if size == 2 else 2])
        for a in found:
            if len(a.type) != size or len(out) + 2 + size > mtu:
                break
            out += struct.pack("<H", a.handle) + a.type
        return bytes(out)

    def find_by_type(self, found, start, atype, value, mtu):
        out = bytearray([0x07])
        for a in found:
            if a.type == atype and bytes(a.value) == bytes(value):
                if len(out) + 4 > mtu:
                    break
                out += struct.pack("<HH", a.handle, a.group_end)
        return bytes(out) if len(out) > 1 else self.error(0x06, start, 0x0A)

    def read_by_type(self, op, found, start, want, mtu):
        if op == 0x10 and uuid128(want) not in (uuid128(b"\x00\x28"), uuid128(b"\x01\x28")):
            return self.error(op, start, 0x10)
        match = [a for a in found if uuid128(a.type) == uuid128(want)]
        if not match:
            return self.error(op, start, 0x0A)
        head = 4 if op == 0x10 else 2
        vlen = min(len(match[0].value), mtu - 2 - head, 255 - head)
        out = bytearray([op + 1, head + vlen])
        for a in match:
            if len(a.value) != len(match[0].value) or len(out) + head + vlen > mtu:
                break
            out += struct.pack("<H", a.handle)
            if op == 0x10:
                out += struct.pack("<H", a.group_end)
            out += bytes(a.value[:vlen])
        return bytes(out)

    def on_pdu(self, link, pdu):
        self.record("in", pdu)
        if not pdu:
            return
        op = pdu[0]
        fault = None
        if len(pdu) >= 3 and op not in (0x1E,) and not (op & 0x40 and op != 0x52):
            fault = self.faults.get(struct.unpack_from("<H", pdu, 1)[0])
        if fault and "close" in fault:
            self.drop(link)
            return
        if fault and "silent" in fault:
            return
        if fault and "error" in fault:
            self.send(link, self.error(op, struct.unpack_from("<H", pdu, 1)[0], fault["error"]))
            return
        if fault and "raw" in fault:
            self.send(link, bytes.fromhex(fault["raw"]))
            return
        reply = self.answer(link, pdu)
        if reply is not None:
            if fault and "late" in fault:
                self.timers.append((time.monotonic() + fault["late"] / 1000.0, link, reply))
                return
            self.send(link, reply)
        if self.bulb and op in (0x12, 0x52) and len(pdu) >= 3 and \
                struct.unpack_from("<H", pdu, 1)[0] == self.bulb["write"]:
            self.bulb_frame(link, bytes(pdu[3:]))

    # ---- the RGB bulb ----
    @staticmethod
    def bulb_pack(code, payload):
        body = bytes([code]) + bytes(payload)
        return bytes([0x0F, len(body) + 1]) + body + bytes([(1 + sum(body)) & 0xFF, 0xFF, 0xFF])

    def bulb_frame(self, link, frame):
        n = len(frame)
        if n < 6 or frame[0] != 0x0F or frame[-2:] != b"\xff\xff" or frame[1] != n - 4 or \
                frame[n - 3] != (1 + sum(frame[2:n - 3])) & 0xFF:
            return
        st = self.bulb["state"]
        if frame[2] == 0x04:
            payload = [0, st.get("red", 0), st.get("green", 0), st.get("blue", 0), st.get("brightness", 0),
                       st.get("white", 0), st.get("mode", 0), 0, 0, 0, 0, 0]
            answer = self.bulb_pack(0x04, payload)
        elif frame[2] == 0x03 and n == 17:
            if self.bulb["status"] == 0:
                st.update(red=frame[4], green=frame[5], blue=frame[6], brightness=frame[7], white=frame[8])
            answer = self.bulb_pack(0x03, [0, self.bulb["status"]])
        else:
            return
        if not self.subscribed.get(link, {}).get(self.bulb["cccd"], 0) & 1:
            return  # notifications off on this link: the answer is not sent
        self.send(link, bytes([0x1B]) + struct.pack("<H", self.bulb["notify"]) + answer)

    # ---- control ----
    def control(self, req):
        cmd = req.get("cmd")
        if cmd in ("notify", "indicate"):
            h = parse_int(req["handle"])
            value = bytes.fromhex(req.get("value", ""))
            if h in self.attrs and "value" in req:
                self.attrs[h].value = bytearray(value)
            pdu = bytes([0x1B if cmd == "notify" else 0x1D]) + struct.pack("<H", h) + value
            for link in list(self.links):
                self.send(link, pdu)
            return {"ok": True, "links": len(self.links)}
        if cmd == "fault":
            h = parse_int(req["handle"])
            f = parse_fault(req.get("fault"))
            if f is None:
                self.faults.pop(h, None)
            else:
                self.faults[h] = f
            return {"ok": True}
        if cmd == "log":
            return {"ok": True, "pdus": self.log}
        if cmd == "clear":
            self.log = []
            return {"ok": True}
        if cmd == "refuse":
            self.refuse = int(req.get("count", 1))
            return {"ok": True}
        if cmd == "close":
            for link in list(self.links):
                self.drop(link)
            return {"ok": True}
        if cmd == "send":
            for link in list(self.links):
                self.send(link, bytes.fromhex(req["pdu"]))
            return {"ok": True, "links": len(self.links)}
        if cmd == "value":
            a = self.attrs.get(parse_int(req["handle"]))
            return {"ok": a is not None, "value": bytes(a.value).hex() if a else None}
        if cmd == "links":
            return {"ok": True, "links": len(self.links)}
        if cmd == "bulb" and self.bulb:
            if "status" in req:
                self.bulb["status"] = int(req["status"])
            self.bulb["state"].update(req.get("state", {}))
            return {"ok": True, "state": self.bulb["state"], "status": self.bulb["status"]}
        return {"ok": False, "error": "unknown command"}

    def on_control(self, conn):
        try:
            data = conn.recv(65536)
        except OSError:
            data = b""
        if not data:
            self.sel.unregister(conn)
            conn.close()
            return
        buf = self.ctl_buffers.get(conn, b"") + data
        while b"\n" in buf:
            line, buf = buf.split(b"\n", 1)
            try:
                reply = self.control(json.loads(line))
            except (ValueError, KeyError, TypeError) as e:
                reply = {"ok": False, "error": str(e)}
            conn.sendall((json.dumps(reply) + "\n").encode())
        self.ctl_buffers[conn] = buf

    # ---- main loop ----
    def run(self):
        folder = os.path.join(self.args.root, "tmp", "blesim")
        os.makedirs(folder, exist_ok=True)
        path = os.path.join(folder, self.args.address)
        for p in (path, path + ".ctl"):
            if os.path.exists(p):
                os.unlink(p)
        server = socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET)
        server.bind(path)
        server.listen(8)
        ctl = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        ctl.bind(path + ".ctl")
        ctl.listen(8)
        if self.args.adapter:
            with open(os.path.join(folder, "hci0"), "w") as f:
                f.write(self.args.adapter + "\n")
        self.ctl_buffers = {}
        self.sel.register(server, selectors.EVENT_READ, "server")
        self.sel.register(ctl, selectors.EVENT_READ, "ctl")
        print("ready", flush=True)
        while True:
            timeout = None
            if self.timers:
                timeout = max(0.0, min(t[0] for t in self.timers) - time.monotonic())
            for key, _ in self.sel.select(timeout):
                if key.data == "server":
                    link, _ = server.accept()
                    if self.refuse > 0:
                        self.refuse -= 1
                        link.close()
                        continue
                    self.links[link] = 23
                    self.sel.register(link, selectors.EVENT_READ, "link")
                    link.send(b"BLNK" + struct.pack("<HH", self.args.mtu, self.args.cid))
                elif key.data == "ctl":
                    conn, _ = ctl.accept()
                    self.sel.register(conn, selectors.EVENT_READ, "ctlconn")
                elif key.data == "ctlconn":
                    self.on_control(key.fileobj)
                else:
                    link = key.fileobj
                    try:
                        pdu = link.recv(65536)
                    except OSError:
                        pdu = b""
                    if not pdu:
                        self.drop(link)
                    else:
                        self.on_pdu(link, pdu)
            now = time.monotonic()
            due = [t for t in self.timers if t[0] <= now]
            self.timers = [t for t in self.timers if t[0] > now]
            for _, link, reply in due:
                self.send(link, reply)


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--root", required=True)
    p.add_argument("--address", default="00:11:22:33:44:55")
    p.add_argument("--table", default=os.path.join(HERE, "default.json"))
    p.add_argument("--mtu", type=int, default=23)
    p.add_argument("--cid", type=int, default=4)
    p.add_argument("--adapter", help="also stand for adapter hci0 with this address")
    p.add_argument("--log", help="append every PDU to this file")
    args = p.parse_args()
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    Peripheral(args).run()


if __name__ == "__main__":
    main()
