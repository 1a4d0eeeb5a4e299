#!/usr/bin/env python3
"""A simulated Bluetooth controller for LE scans, speaking HCI packets.

It stands for adapter hciN: it writes <root>/tmp/blesim/hciN holding the adapter's address and
listens on the AF_UNIX SOCK_SEQPACKET socket <root>/tmp/blesim/hciN.hci, one HCI packet per
message both ways (packet type first: 0x01 command, 0x04 event), as a raw HCI socket carries them.
It answers LE Set Scan Parameters (0x200B) and LE Set Scan Enable (0x200C) with Command Complete,
and while scanning is enabled sends LE Meta events (0x3E, subevent 0x02) from a script. The
events are built with scapy's Bluetooth layers, independently of the engine's parser.

The script (JSON) holds "events", each sent at "at" ms after scanning was enabled, again every
"every" ms for "count" times in all (default 1):
  {"address": "C4:..", "ad": [[type, "hex"], ...], "also": [[address, [[type, "hex"], ...]], ...]}
      an advertising report (with further reports in the same event from "also");
      "truncate": n cuts n bytes off the event's end, leaving its lengths as they were
  {"raw": "hex"}       these bytes as one packet
  {"close": true}      closes the link (the engine's read fails)
  {"random": n, "seed": s}  n packets of random bytes (most of them starting like an LE report)
and optionally "status": {"200b": n, "200c": n}, the status of a command's Command Complete.
Every packet is appended to --log as "in <hex>" or "out <hex>". "ready" on stdout once listening.
"""
import argparse
import json
import os
import random
import selectors
import signal
import socket
import sys
import time

from scapy.layers.bluetooth import (EIR_Hdr, HCI_Event_Command_Complete, HCI_Event_Hdr, HCI_Event_LE_Meta,
                                    HCI_Hdr, HCI_LE_Meta_Advertising_Report, HCI_LE_Meta_Advertising_Reports)
from scapy.packet import Raw


def report(address, ad):
    data = [EIR_Hdr(type=int(t, 16) if isinstance(t, str) else t) / Raw(bytes.fromhex(v)) for t, v in ad]
    return HCI_LE_Meta_Advertising_Report(type=0, atype=0, addr=address.lower(), data=data, rssi=-60)


def build(event):
    """The packets of one script event."""
    if "raw" in event:
        return [bytes.fromhex(event["raw"])]
    if "random" in event:
        rnd = random.Random(event.get("seed", 1))
        out = []
        for _ in range(event["random"]):
            body = bytes(rnd.randrange(256) for _ in range(rnd.randrange(0, 258)))
            if rnd.random() < 0.8:
                body = bytes([0x04, 0x3E, min(len(body) + 2, 255), 0x02]) + body[:256]
            out.append(body[:260])
        return out
    reports = [report(event["address"], event.get("ad", []))]
    for address, ad in event.get("also", []):
        reports.append(report(address, ad))
    pkt = bytes(HCI_Hdr() / HCI_Event_Hdr() / HCI_Event_LE_Meta() /
                HCI_LE_Meta_Advertising_Reports(reports=reports))
    cut = event.get("truncate", 0)
    return [pkt[:len(pkt) - cut] if cut else pkt]


class Controller:
    def __init__(self, args):
        self.args = args
        with open(args.script) as f:
            self.script = json.load(f) if args.script else {}
        self.status = {int(k, 16): v for k, v in self.script.get("status", {}).items()}
        self.log = open(args.log, "a") if args.log else None
        self.sel = selectors.DefaultSelector()
        self.link = None
        self.enabled_at = None
        self.pending = []  # (due time, event, remaining count)

    def note(self, direction, data):
        if self.log:
            self.log.write("%s %s\n" % (direction, data.hex()))
            self.log.flush()

    def send(self, data):
        if self.link is None:
            return
        self.note("out", data)
        try:
            self.link.send(data)
        except OSError:
            self.drop()

    def drop(self):
        if self.link is not None:
            self.sel.unregister(self.link)
            self.link.close()
            self.link = None
        self.pending = []

    def command(self, pkt):
        self.note("in", pkt)
        if len(pkt) < 4 or pkt[0] != 0x01:
            return
        opcode = pkt[1] | (pkt[2] << 8)
        status = self.status.get(opcode, 0)
        self.send(bytes(HCI_Hdr() / HCI_Event_Hdr() / HCI_Event_Command_Complete(number=1, opcode=opcode, status=status)))
        if opcode == 0x200C and status == 0 and len(pkt) >= 5:
            if pkt[4] == 1:
                now = time.monotonic()
                self.pending = [(now + e.get("at", 0) / 1000.0, e, e.get("count", 1))
                                for e in self.script.get("events", [])]
            else:
                self.pending = []

    def due(self):
        now = time.monotonic()
        later = []
        for when, event, left in sorted(self.pending, key=lambda p: p[0]):
            if self.link is None:
                return
            if when > now:
                later.append((when, event, left))
                continue
            if event.get("close"):
                self.drop()
                return
            for pkt in build(event):
                self.send(pkt)
            if left > 1 and "every" in event:
                later.append((when + event["every"] / 1000.0, event, left - 1))
        if self.link is not None:
            self.pending = later

    def run(self):
        base = os.path.join(self.args.root + "/tmp/blesim")
        os.makedirs(base, exist_ok=True)
        path = os.path.join(base, "hci%d.hci" % self.args.device)
        if os.path.exists(path):
            os.unlink(path)
        server = socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET)
        server.bind(path)
        server.listen(4)
        self.sel.register(server, selectors.EVENT_READ, "accept")
        with open(os.path.join(base, "hci%d" % self.args.device), "w") as f:
            f.write(self.args.address + "\n")
        print("ready", flush=True)
        while True:
            timeout = None
            if self.pending:
                timeout = max(0.0, min(p[0] for p in self.pending) - time.monotonic())
            for key, _ in self.sel.select(timeout):
                if key.data == "accept":
                    conn, _ = server.accept()
                    self.drop()
                    self.link = conn
                    self.sel.register(conn, selectors.EVENT_READ, "link")
                elif self.link is not None:
                    try:
                        pkt = self.link.recv(300)
                    except OSError:
                        pkt = b""
                    if not pkt:
                        self.drop()
                    else:
                        self.command(pkt)
            self.due()


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--root", required=True)
    p.add_argument("--device", type=int, default=0)
    p.add_argument("--address", default="00:1A:7D:DA:71:13")
    p.add_argument("--script", required=True)
    p.add_argument("--log")
    args = p.parse_args()
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    Controller(args).run()


if __name__ == "__main__":
    main()
