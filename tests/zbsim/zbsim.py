"""A Zigbee coordinator and its devices, on the far end of a pseudo-terminal pair, for the tests
of the engine's radio link.

    python3 zbsim.py --port PATH --state FILE --devices JSON --control SOCKET --log FILE

The program starts socat with a pseudo-terminal pair: PATH is the end the radio library opens,
PATH.sim the one this program talks on. It speaks the coordinator's side of the library's framing
(Platform/ZBQuelo/ZBQueloFraming.h): HDLC-style frames (flag 0x7E, escape 0x7D with XOR 0x20,
CRC-16/CCITT low byte first), one record per frame.

The coordinator's network (EUI-64, channel, PAN id, extended PAN id, network key) lives in the
state file (mode 0600), so a network formed once is resumed after a restart. The network key is
written there and nowhere else: no log line and no frame log entry carries it.

Devices come from the JSON table: a list of objects with
    eui64 ("00124b0001020304"), short (0x1234), joined (default true),
    endpoints: [{id, profile, device, version, in: [clusters], out: [clusters]}],
    attributes: {"0x0006": {"0x0000": {"type": "0x10", "value": 1}}},
    power: {mode, sources, source, level}   (power descriptor fields),
    node: {logical_type, manufacturer_code}  (node descriptor fields),
    replies: {"zcl:0x0006:0x00" or "zdo:0x0005" or "*": {mode, ...}},
    enroll: "request" (default) or "none"     (an IAS zone device, after its CIE address is written,
                                             sends a Zone Enroll Request with its zone type,
                                             attribute 0x0500/0x0001, and its maker code; a Zone
                                             Enroll Response enrols it: zone state 1, "enrolled")
with reply modes: answer (default), silent (delivered, never answered), late (answered after
"delay" seconds), zcl_status (every record, or a Default Response, with "status"), zdo_status
(the ZDO answer with "status" and nothing else), delivery (the delivery report carries "status",
e.g. 0x66, and nothing is answered), lost (taken by the coordinator, then neither a delivery
report nor an answer comes). ZCL and ZDO payloads are built and read with zigpy, an
implementation independent of the engine's.

The control socket (a Unix stream socket) takes one JSON object per line and answers one:
    {"cmd": "join", "eui64": E}              the device joins, if joining is open ("force": report anyway)
    {"cmd": "leave", "eui64": E}             the device leaves
    {"cmd": "report", "eui64": E, "cluster": C, "attributes": {id: {type, value}}}
                                             the device reports them and holds them: a later read
                                             answers the reported values
    {"cmd": "zone", "eui64": E, "status": S} an IAS zone status change notification (the zone's
                                             status attribute then holds S)
    {"cmd": "incoming", "sender", "profile", "cluster", "src", "dst", "hex"}  a raw message
    {"cmd": "raw", "hex": H}                 bytes written as they are (torn or corrupt frames)
    {"cmd": "encode", "what": W, ...}        a device's message built by zigpy, returned as hex and not
                                             sent: W report (attributes), read_rsp / write_rsp /
                                             config_rsp (records), enroll (zone_type, manuf), zone (status), annce, zdo (a
                                             device's answer to request "cluster", "status", "endpoint")
    {"cmd": "decode", "profile", "cluster", "hex"}  what zigpy reads in a message to a device
    {"cmd": "set_reply", "eui64": E, "request": R, "reply": {...}}
    {"cmd": "silent", "on": bool}            the coordinator stops answering anything
    {"cmd": "refuse_sends", "count": N}      the next N sends are refused (status 0x01)
    {"cmd": "log"}                           the frame log so far
    {"cmd": "state"}                         network and joining state (no key), enrolled zones, and
                                             "written": the bytes written to the line so far
    {"cmd": "stop"}
Every frame both ways is logged (the --log file, one JSON object per line, and the "log" answer):
dir "rx" (from the library) or "tx", the record's name and fields, the payload as hex and, for
messages to devices, what zigpy decoded.

The program stops by itself after --lifetime seconds (default 600), or when its parent dies.
"""
import argparse
import binascii
import json
import os
import random
import select
import selectors
import signal
import socket
import struct
import subprocess
import sys
import time

import zigpy.types as t
import zigpy.zcl.foundation as f
import zigpy.zdo.types as zt

FLAG, ESC = 0x7E, 0x7D
INIT, NETINFO, FORM, PERMIT, SEND = 0x01, 0x02, 0x03, 0x04, 0x05
DELIVERY, INCOMING, JOIN = 0xC0, 0xC1, 0xC2
JOIN_NEW, JOIN_REJOIN, JOIN_LEFT = 0, 1, 2
NAMES = {INIT: "init", NETINFO: "network_info", FORM: "form", PERMIT: "permit_join", SEND: "send",
         DELIVERY: "delivery", INCOMING: "incoming", JOIN: "join"}
STACK_VERSION = "zbsim 1.0"


def crc16(data):
    return binascii.crc_hqx(bytes(data), 0xFFFF)


def encode(body):
    raw = bytes(body) + struct.pack("<H", crc16(body))
    out = bytearray([FLAG])
    for c in raw:
        if c in (FLAG, ESC):
            out += bytes([ESC, c ^ 0x20])
        else:
            out.append(c)
    out.append(FLAG)
    return bytes(out)


class Deframer:
    def __init__(self):
        self.buf, self.in_frame, self.esc = bytearray(), False, False

    def feed(self, data):
        bodies = []
        for c in data:
            if c == FLAG:
                if self.in_frame and self.buf and not self.esc and len(self.buf) >= 3:
                    body, crc = bytes(self.buf[:-2]), self.buf[-2] | (self.buf[-1] << 8)
                    if crc == crc16(body):
                        bodies.append(body)
                self.buf, self.in_frame, self.esc = bytearray(), True, False
            elif self.in_frame:
                if self.esc:
                    self.buf.append(c ^ 0x20)
                    self.esc = False
                elif c == ESC:
                    self.esc = True
                else:
                    self.buf.append(c)
        return bodies


def num(v):
    return int(v, 0) if isinstance(v, str) else int(v)


def eui_bytes(text):
    """EUI-64 text (byte 7 first) to the 8 bytes, byte 0 first."""
    return bytes(reversed(bytes.fromhex(text)))


def eui_text(b):
    return bytes(reversed(b)).hex()


def type_value(type_id, value):
    cls = f.DATA_TYPES[type_id][1]
    if type_id == 0xF0 and isinstance(value, str):  # an EUI-64 in its text form
        value = t.EUI64(eui_bytes(value))
    elif isinstance(value, str) and issubclass(cls, bytes):
        value = value.encode()
    return f.TypeValue(type=type_id, value=cls(value))


def jsonable(obj):
    if isinstance(obj, (bytes, bytearray)):
        return obj.hex()
    if isinstance(obj, dict):
        return {str(k): jsonable(v) for k, v in obj.items()}
    if isinstance(obj, (list, tuple)):
        return [jsonable(x) for x in obj]
    if isinstance(obj, (int, float, str, bool)) or obj is None:
        return obj if not isinstance(obj, int) else int(obj)
    return str(obj)


class Device:
    def __init__(self, row):
        self.eui64 = row["eui64"].lower()
        self.short = num(row["short"])
        self.joined = row.get("joined", True)
        self.endpoints = row.get("endpoints", [])
        self.attributes = {num(c): {num(a): dict(v) for a, v in attrs.items()}
                           for c, attrs in row.get("attributes", {}).items()}
        self.power = row.get("power", {"mode": 0, "sources": 1, "source": 1, "level": 12})
        self.node = row.get("node", {})
        self.replies = dict(row.get("replies", {}))
        self.enroll = row.get("enroll", "request")
        self.enrolled = None  # the zone id of the last Zone Enroll Response, once one came
        self.tsn = 0

    def reply_for(self, key):
        return self.replies.get(key) or self.replies.get("*") or {"mode": "answer"}


class Simulator:
    def __init__(self, args):
        self.args = args
        self.state_path = args.state
        self.state = self.load_state()
        with open(args.devices) as fh:
            self.devices = [Device(r) for r in json.load(fh)]
        self.log_file = open(args.log, "a")
        self.log = []
        self.deframer = Deframer()
        self.silent = False
        self.refuse = 0
        self.join_forever, self.join_until = False, 0.0
        self.aps_in = 0
        self.timers = []  # (due, body)
        self.stopping = False
        self.written = 0  # bytes written to the line, so a test can wait for them on the other end

    # --- state -------------------------------------------------------------------------------
    def load_state(self):
        try:
            with open(self.state_path) as fh:
                return json.load(fh)
        except FileNotFoundError:
            state = {"eui64": "00124b00" + os.urandom(4).hex(), "network": None}
            self.state = state
            self.save_state()
            return state

    def save_state(self):
        tmp = self.state_path + ".tmp"
        fd = os.open(tmp, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
        with os.fdopen(fd, "w") as fh:
            json.dump(self.state, fh)
            fh.flush()
            os.fsync(fh.fileno())
        os.chmod(tmp, 0o600)
        os.replace(tmp, self.state_path)

    # --- output ------------------------------------------------------------------------------
    def record(self, direction, kind, fields, payload=b"", decoded=None):
        entry = {"t": round(time.time(), 3), "dir": direction, "type": kind}
        entry.update(jsonable(fields))
        entry["hex"] = bytes(payload).hex()
        if decoded is not None:
            entry["decoded"] = jsonable(decoded)
        self.log.append(entry)
        self.log_file.write(json.dumps(entry) + "\n")
        self.log_file.flush()

    def write(self, body):
        self.write_line(encode(body))

    def write_line(self, data):
        # The line is non-blocking: when the engine reads slower than frames come (a burst under
        # load), a write takes part of the bytes or none. Wait for room and write the rest, so no
        # frame is torn or lost; a line that stays full for 10 s (an engine that stopped reading)
        # drops the rest, as a coordinator's full UART would, rather than stop the simulator.
        view = memoryview(data)
        deadline = time.monotonic() + 10.0
        while view:
            try:
                n = os.write(self.fd, view)
                self.written += n
                view = view[n:]
                continue
            except BlockingIOError:
                pass
            left = deadline - time.monotonic()
            if left <= 0:
                sys.stderr.write("zbsim: the line stayed full for 10 s, %d bytes dropped\n" % len(view))
                return False
            select.select([], [self.fd], [], min(left, 0.5))
        return True

    def answer(self, req, status, rest=b""):
        self.write(bytes([req | 0x80, status]) + rest)
        self.record("tx", NAMES[req] + "_answer", {"status": status})

    def incoming(self, sender, profile, cluster, src, dst, payload, delay=0.0):
        self.aps_in = (self.aps_in + 1) & 0xFF
        body = struct.pack("<BHHBBHHBHH", INCOMING, profile, cluster, src, dst, 0x00FF, 0, self.aps_in,
                           sender, len(payload)) + bytes(payload)
        fields = {"sender": sender, "profile": profile, "cluster": cluster, "src": src, "dst": dst,
                  "seq": self.aps_in}
        if delay > 0:
            self.timers.append((time.monotonic() + delay, body, fields, payload))
        else:
            self.write(body)
            self.record("tx", "incoming", fields, payload)

    def join_report(self, dev, status, decision=0):
        self.write(struct.pack("<BH", JOIN, dev.short) + eui_bytes(dev.eui64) + struct.pack("<HBB", 0, status, decision))
        self.record("tx", "join", {"short": dev.short, "eui64": dev.eui64, "status": status, "decision": decision})

    # --- coordinator -------------------------------------------------------------------------
    def joining_open(self):
        return self.join_forever or time.monotonic() < self.join_until

    def on_body(self, body):
        kind = body[0]
        name = NAMES.get(kind, "0x%02x" % kind)
        if self.silent:
            self.record("rx", name, {"ignored": True}, body[1:])
            return
        net = self.state.get("network")
        if kind == INIT:
            self.record("rx", name, {})
            self.answer(INIT, 0, STACK_VERSION.encode())
        elif kind == NETINFO:
            self.record("rx", name, {})
            if net:
                rest = struct.pack("<BBH", 1, net["channel"], net["pan_id"]) + eui_bytes(self.state["eui64"]) + \
                    eui_bytes(net["epan_id"])
            else:
                rest = struct.pack("<BBH", 0, 0, 0) + eui_bytes(self.state["eui64"]) + bytes(8)
            self.answer(NETINFO, 0, rest)
        elif kind == FORM and len(body) == 13:
            mode, channel, pan_id = body[1], body[2], struct.unpack("<H", body[3:5])[0]
            epan = body[5:13]
            self.record("rx", name, {"mode": "new" if mode else "resume", "channel": channel, "pan_id": pan_id,
                                     "epan_id": eui_text(epan)})
            if mode == 0:
                if not net:
                    self.answer(FORM, 0x02)
                    return
            else:
                net = {"channel": channel if 11 <= channel <= 26 else random.choice([11, 15, 20, 25]),
                       "pan_id": pan_id if 0 < pan_id < 0xFFF7 else random.randint(1, 0xFFF6),
                       "epan_id": eui_text(epan) if any(epan) else os.urandom(8).hex(),
                       "network_key": os.urandom(16).hex()}
                self.state["network"] = net
                self.save_state()
            self.answer(FORM, 0, struct.pack("<BH", net["channel"], net["pan_id"]) + eui_bytes(net["epan_id"]))
        elif kind == PERMIT and len(body) == 2:
            seconds = body[1]
            self.record("rx", name, {"seconds": seconds})
            self.join_forever = seconds == 255
            self.join_until = time.monotonic() + seconds if 0 < seconds < 255 else 0.0
            self.answer(PERMIT, 0)
        elif kind == SEND and len(body) >= 12 and len(body) == 12 + body[11]:
            dest, profile, cluster = struct.unpack("<HHH", body[1:7])
            src, dst, tag, seq, length = body[7:12]
            payload = body[12:]
            fields = {"dest": dest, "profile": profile, "cluster": cluster, "src": src, "dst": dst, "tag": tag,
                      "seq": seq}
            dev = next((d for d in self.devices if d.short == dest and d.joined), None)
            decoded = self.decode(profile, cluster, payload)
            self.record("rx", name, fields, payload, decoded)
            if self.refuse > 0:
                self.refuse -= 1
                self.write(bytes([SEND | 0x80, 0x01, seq]))
                self.record("tx", "send_answer", {"status": 1, "seq": seq})
                return
            self.write(bytes([SEND | 0x80, 0, seq]))
            self.record("tx", "send_answer", {"status": 0, "seq": seq})
            key = self.request_key(profile, cluster, payload)
            reply = dev.reply_for(key) if dev else {"mode": "delivery", "status": 0x66}
            if reply["mode"] == "lost":
                return
            status = num(reply.get("status", 0x66)) if reply["mode"] == "delivery" else 0
            self.write(struct.pack("<BBHHHBBBH", DELIVERY, status, dest, profile, cluster, src, dst, seq,
                                   len(payload)) + payload)
            self.record("tx", "delivery", dict(fields, status=status), payload)
            if dev and reply["mode"] not in ("silent", "delivery"):
                self.device_answer(dev, profile, cluster, src, dst, payload, reply)
        else:
            self.record("rx", name, {"malformed": True}, body[1:])

    # --- devices -----------------------------------------------------------------------------
    def request_key(self, profile, cluster, payload):
        if profile == 0:
            return "zdo:0x%04x" % cluster
        try:
            hdr, _ = f.ZCLHeader.deserialize(bytes(payload))
            return "zcl:0x%04x:0x%02x" % (cluster, hdr.command_id)
        except Exception:
            return "zcl:0x%04x:?" % cluster

    def decode(self, profile, cluster, payload):
        """What zigpy reads in a message to a device (None when it cannot)."""
        try:
            if profile == 0:
                schema = zt.CLUSTERS.get(cluster)
                if not schema or not payload:
                    return None
                values, rest = t.deserialize(bytes(payload[1:]), schema[1])
                return {"tsn": payload[0], "fields": dict(zip(schema[0], [str(v) for v in values])),
                        "rest": rest.hex()}
            hdr, rest = f.ZCLHeader.deserialize(bytes(payload))
            out = {"tsn": hdr.tsn, "command": hdr.command_id, "cluster_specific": bool(hdr.frame_control.is_cluster),
                   "ddr": bool(hdr.frame_control.disable_default_response)}
            if not hdr.frame_control.is_cluster and hdr.command_id in f.GENERAL_COMMANDS:
                args, rest2 = f.GENERAL_COMMANDS[hdr.command_id].schema.deserialize(rest)
                if hdr.command_id == 0x06:  # zigpy cannot show a record without a reportable change
                    out["records"] = [{k: int(v) for k, v in vars(r).items()} for r in args.config_records]
                    out["args"] = json.dumps(out["records"])
                else:
                    out["args"] = str(args)
            return out
        except Exception as e:  # a message zigpy cannot read is logged as such
            return {"error": str(e)}

    def zcl_header(self, dev, tsn, command, cluster_specific=False):
        fc = f.FrameControl(frame_type=f.FrameType.CLUSTER_COMMAND if cluster_specific else f.FrameType.GLOBAL_COMMAND,
                            is_manufacturer_specific=False, direction=f.Direction(1), disable_default_response=1,
                            reserved=0)
        return f.ZCLHeader(frame_control=fc, tsn=tsn, command_id=command).serialize()

    def device_answer(self, dev, profile, cluster, src, dst, payload, reply):
        delay = float(reply.get("delay", 0)) if reply["mode"] == "late" else 0.0
        if profile == 0:
            answer = self.zdo_answer(dev, cluster, payload, reply)
            if answer is not None:
                self.incoming(dev.short, 0, cluster | 0x8000, 0, 0, answer, delay)
            if cluster == 0x0034 and answer is not None and reply["mode"] != "zdo_status":
                dev.joined = False
                self.join_report(dev, JOIN_LEFT)
            return
        answer = self.zcl_answer(dev, cluster, payload, reply)
        if answer is not None:
            self.incoming(dev.short, profile, cluster, dst, src, answer, delay)

    def zdo_answer(self, dev, cluster, payload, reply):
        tsn = payload[0] if payload else 0
        if reply["mode"] == "zdo_status":
            return bytes([tsn, num(reply["status"])]) + struct.pack("<H", dev.short)
        S = zt.Status(num(reply["status"])) if "status" in reply else zt.Status.SUCCESS
        nwk = t.NWK(dev.short)
        rsp = zt.ZDOCmd(cluster | 0x8000) if (cluster | 0x8000) in zt.ZDOCmd._value2member_map_ else None
        if cluster == 0x0001:
            values = [S, t.EUI64(eui_bytes(dev.eui64)), nwk]
        elif cluster == 0x0002:
            n = dev.node
            nd = zt.NodeDescriptor(logical_type=num(n.get("logical_type", 1)), complex_descriptor_available=0,
                                   user_descriptor_available=0, reserved=0, aps_flags=0,
                                   frequency_band=zt.NodeDescriptor.FrequencyBand.Freq2400MHz,
                                   mac_capability_flags=num(n.get("mac_capability", 0x8E)),
                                   manufacturer_code=num(n.get("manufacturer_code", 0x1234)), maximum_buffer_size=82,
                                   maximum_incoming_transfer_size=82, server_mask=0, maximum_outgoing_transfer_size=82,
                                   descriptor_capability_field=0)
            values = [S, nwk, nd]
        elif cluster == 0x0003:
            p = dev.power
            pd = zt.PowerDescriptor(current_power_mode=num(p["mode"]), available_power_sources=num(p["sources"]),
                                    current_power_source=num(p["source"]), current_power_source_level=num(p["level"]))
            values = [S, nwk, pd]
        elif cluster == 0x0004:
            want = payload[3] if len(payload) >= 4 else 0
            ep = next((e for e in dev.endpoints if num(e["id"]) == want), None)
            if ep is None:
                return bytes([tsn, int(zt.Status.NOT_ACTIVE)]) + struct.pack("<H", dev.short) + b"\x00"
            sd = zt.SizePrefixedSimpleDescriptor(endpoint=num(ep["id"]), profile=num(ep.get("profile", 0x0104)),
                                                 device_type=num(ep.get("device", 0)),
                                                 device_version=num(ep.get("version", 0)),
                                                 input_clusters=[num(c) for c in ep.get("in", [])],
                                                 output_clusters=[num(c) for c in ep.get("out", [])])
            values = [S, nwk, sd]
        elif cluster == 0x0005:
            values = [S, nwk, t.LVList[t.uint8_t]([num(e["id"]) for e in dev.endpoints])]
        elif cluster in (0x0021, 0x0034):
            values = [S]
        else:
            return None
        types = zt.CLUSTERS[rsp][1][:len(values)]
        return bytes([tsn]) + t.serialize(values, types)

    def zcl_answer(self, dev, cluster, payload, reply):
        try:
            hdr, rest = f.ZCLHeader.deserialize(bytes(payload))
        except Exception:
            return None
        fc = hdr.frame_control
        attrs = dev.attributes.setdefault(cluster, {})
        status = num(reply.get("status", 0)) if reply["mode"] == "zcl_status" else 0
        if not fc.is_cluster and hdr.command_id == 0x00:
            req, _ = f.GENERAL_COMMANDS[0x00].schema.deserialize(rest)
            records = []
            for attrid in req.attribute_ids:
                a = attrs.get(int(attrid))
                if status:
                    records.append(f.ReadAttributeRecord(attrid=attrid, status=f.Status(status)))
                elif a is None:
                    records.append(f.ReadAttributeRecord(attrid=attrid, status=f.Status.UNSUPPORTED_ATTRIBUTE))
                else:
                    records.append(f.ReadAttributeRecord(attrid=attrid, status=f.Status.SUCCESS,
                                                         value=type_value(num(a["type"]), a["value"])))
            body = f.GENERAL_COMMANDS[0x01].schema(status_records=records).serialize()
            return self.zcl_header(dev, hdr.tsn, 0x01) + body
        if not fc.is_cluster and hdr.command_id in (0x02, 0x03, 0x05):
            req, _ = f.GENERAL_COMMANDS[hdr.command_id].schema.deserialize(rest)
            if not status:
                for a in req.attributes:
                    attrs[int(a.attrid)] = {"type": int(a.value.type), "value": a.value.value}
            if hdr.command_id == 0x05:
                return None
            if status:  # a refusal names the attribute
                rec = f.WriteAttributesStatusRecord(status=f.Status(status), attrid=req.attributes[0].attrid)
            else:
                rec = f.WriteAttributesStatusRecord(status=f.Status(status))
            answer = self.zcl_header(dev, hdr.tsn, 0x04) + rec.serialize()
            if cluster == 0x0500 and not status and dev.enroll == "request" and \
                    any(int(a.attrid) == 0x0010 for a in req.attributes):
                # The zone asks to be enrolled by the CIE it was just given, after its write answer.
                self.enroll_request(dev, answer)
                return None
            return answer
        if not fc.is_cluster and hdr.command_id == 0x06:
            rec = f.ConfigureReportingResponseRecord(status=f.Status(status))
            return self.zcl_header(dev, hdr.tsn, 0x07) + rec.serialize()
        if fc.is_cluster and cluster == 0x0500 and hdr.command_id == 0x00:
            if len(rest) >= 2:  # Zone Enroll Response: enroll response code, zone id
                dev.enrolled = rest[1] if rest[0] == 0 else None
                attrs[0x0000] = {"type": 0x30, "value": 1 if rest[0] == 0 else 0}
            else:
                status = 0x80  # malformed command
        elif fc.is_cluster and cluster == 0x0006 and hdr.command_id in (0, 1, 2):
            cur = attrs.get(0, {"type": 0x10, "value": 0})
            value = {0: 0, 1: 1, 2: 0 if cur["value"] else 1}[hdr.command_id]
            attrs[0] = {"type": 0x10, "value": value}
        elif fc.is_cluster and cluster == 0x0008 and 0 <= hdr.command_id <= 7:
            if not self.level_command(dev, hdr.command_id, rest):
                status = 0x80  # malformed command
        else:
            status = status or 0x81  # unsupported cluster command
        if fc.disable_default_response and not status:
            return None
        return self.zcl_header(dev, hdr.tsn, 0x0B) + bytes([hdr.command_id, status])

    def level_command(self, dev, command, rest):
        """A Level Control command carried out at once (a transition time is not waited out): Move to
        Level, Move, Step and Stop, each also "with On/Off" (0x04-0x07), which switches the light on
        when it rises above the lowest level and off when it ends there. False for a short command."""
        need = {0: 3, 1: 2, 2: 4, 3: 0}[command & 0x03]
        if len(rest) < need:
            return False
        levels = dev.attributes.setdefault(0x0008, {})
        level = num(levels.get(0x0000, {"value": 0})["value"])
        base = command & 0x03
        if base == 0:
            level = min(rest[0], 0xFE)
        elif base == 1:  # a move runs to the end of the range in its direction
            level = 0xFE if rest[0] == 0 else 0x00
        elif base == 2:
            level = min(level + rest[1], 0xFE) if rest[0] == 0 else max(level - rest[1], 0x00)
        levels[0x0000] = {"type": 0x20, "value": level}
        if command >= 4 and base != 3:
            on_off = dev.attributes.setdefault(0x0006, {})
            on_off[0x0000] = {"type": 0x10, "value": 1 if level > 0 else 0}
        return True

    def enroll_request(self, dev, write_answer):
        """The write answer, then the device's Zone Enroll Request (zone type, maker code)."""
        zone_type = num(dev.attributes.get(0x0500, {}).get(0x0001, {"value": 0})["value"])
        manuf = num(dev.node.get("manufacturer_code", 0x1234))
        ep = num(dev.endpoints[0]["id"]) if dev.endpoints else 1
        self.incoming(dev.short, 0x0104, 0x0500, ep, 1, write_answer)
        dev.tsn = (dev.tsn + 1) & 0xFF
        body = self.zcl_header(dev, dev.tsn, 0x01, cluster_specific=True) + struct.pack("<HH", zone_type, manuf)
        self.incoming(dev.short, 0x0104, 0x0500, ep, 1, body)

    def zone_body(self, req):
        """A Zone Status Change Notification's fields: status, extended status, zone id, delay."""
        return struct.pack("<HBBH", num(req["status"]), 0, num(req.get("zone_id", 0)), 0)

    def encode(self, req):
        """A message a device could send, built with zigpy and returned as hex, not sent."""
        what = req["what"]
        tsn = num(req.get("tsn", 1))
        if what == "zdo":
            dev = self.device(req)
            payload = bytes([tsn, 0, 0, num(req.get("endpoint", 1))])
            reply = {"mode": "answer"}
            if "status" in req:
                reply["status"] = req["status"]
            return self.zdo_answer(dev, num(req["cluster"]), payload, reply)
        if what == "annce":
            dev = self.device(req)
            return bytes([tsn]) + t.serialize([t.NWK(dev.short), t.EUI64(eui_bytes(dev.eui64)), t.uint8_t(0x8E)],
                                              zt.CLUSTERS[zt.ZDOCmd.Device_annce][1])
        if what == "enroll":
            body = struct.pack("<HH", num(req["zone_type"]), num(req["manuf"]))
            return self.zcl_header(None, tsn, 0x01, cluster_specific=True) + body
        if what == "zone":
            return self.zcl_header(None, tsn, 0x00, cluster_specific=True) + self.zone_body(req)
        if what == "report":
            recs = [f.Attribute(attrid=num(a), value=type_value(num(v["type"]), v["value"]))
                    for a, v in req["attributes"].items()]
            return self.zcl_header(None, tsn, 0x0A) + f.GENERAL_COMMANDS[0x0A].schema(
                attribute_reports=recs).serialize()
        records = req.get("records", [])
        if what == "read_rsp":
            recs = [f.ReadAttributeRecord(attrid=num(r["id"]), status=f.Status(num(r.get("status", 0))),
                                          value=type_value(num(r["type"]), r["value"]) if "type" in r else None)
                    for r in records]
            return self.zcl_header(None, tsn, 0x01) + f.GENERAL_COMMANDS[0x01].schema(
                status_records=recs).serialize()
        if what == "write_rsp":
            body = b"".join(f.WriteAttributesStatusRecord(status=f.Status(num(r["status"])),
                                                          attrid=num(r["id"])).serialize() for r in records)
            return self.zcl_header(None, tsn, 0x04) + (body or bytes([0]))
        if what == "config_rsp":
            body = b"".join(f.ConfigureReportingResponseRecord(status=f.Status(num(r["status"])),
                                                               direction=num(r.get("direction", 0)),
                                                               attrid=num(r["id"])).serialize() for r in records)
            return self.zcl_header(None, tsn, 0x07) + (body or bytes([0]))
        raise ValueError("unknown message kind %s" % what)

    # --- control -----------------------------------------------------------------------------
    def device(self, req):
        if "eui64" in req:
            return next((d for d in self.devices if d.eui64 == req["eui64"].lower()), None)
        return next((d for d in self.devices if d.short == num(req["short"])), None)

    def control(self, req):
        cmd = req.get("cmd")
        if cmd == "log":
            return {"ok": True, "log": self.log}
        if cmd == "state":
            net = self.state.get("network") or {}
            return {"ok": True, "eui64": self.state["eui64"], "joining": self.joining_open(),
                    "network": {k: v for k, v in net.items() if k != "network_key"},
                    "enrolled": {d.eui64: d.enrolled for d in self.devices if d.enrolled is not None},
                    "written": self.written}
        if cmd == "stop":
            self.stopping = True
            return {"ok": True}
        if cmd == "silent":
            self.silent = bool(req.get("on", True))
            return {"ok": True}
        if cmd == "refuse_sends":
            self.refuse = int(req["count"])
            return {"ok": True}
        if cmd == "raw":
            data = bytes.fromhex(req["hex"])
            written = self.write_line(data)
            self.record("tx", "raw", {}, data)
            return {"ok": written}
        if cmd == "encode":
            return {"ok": True, "hex": self.encode(req).hex()}
        if cmd == "decode":
            return {"ok": True, "decoded": jsonable(self.decode(num(req.get("profile", 0x0104)), num(req["cluster"]),
                                                                bytes.fromhex(req["hex"])))}
        if cmd == "incoming":
            self.incoming(num(req["sender"]), num(req.get("profile", 0x0104)), num(req["cluster"]),
                          num(req.get("src", 1)), num(req.get("dst", 1)), bytes.fromhex(req["hex"]))
            return {"ok": True}
        dev = self.device(req)
        if dev is None:
            return {"ok": False, "error": "no such device"}
        if cmd == "join":
            if not self.joining_open() and not req.get("force"):
                self.record("tx", "join_refused", {"eui64": dev.eui64})
                return {"ok": False, "error": "joining is closed"}
            dev.joined = True
            self.join_report(dev, JOIN_NEW)
            announce = t.serialize([t.NWK(dev.short), t.EUI64(eui_bytes(dev.eui64)), t.uint8_t(0x8E)],
                                   zt.CLUSTERS[zt.ZDOCmd.Device_annce][1])
            dev.tsn = (dev.tsn + 1) & 0xFF
            self.incoming(dev.short, 0, 0x0013, 0, 0, bytes([dev.tsn]) + announce)
            return {"ok": True}
        if cmd == "leave":
            dev.joined = False
            self.join_report(dev, JOIN_LEFT)
            return {"ok": True}
        if cmd == "report":
            cluster = num(req["cluster"])
            recs = [f.Attribute(attrid=num(a), value=type_value(num(v["type"]), v["value"]))
                    for a, v in req["attributes"].items()]
            # The device is in the state it reports: a later read gives the reported values back.
            attrs = dev.attributes.setdefault(cluster, {})
            for a, v in req["attributes"].items():
                attrs[num(a)] = {"type": num(v["type"]), "value": v["value"]}
            dev.tsn = (dev.tsn + 1) & 0xFF
            payload = self.zcl_header(dev, dev.tsn, 0x0A) + f.GENERAL_COMMANDS[0x0A].schema(
                attribute_reports=recs).serialize()
            self.incoming(dev.short, 0x0104, cluster, num(req.get("src", 1)), 1, payload)
            return {"ok": True, "hex": payload.hex()}
        if cmd == "zone":
            # The zone's status attribute (0x0002, a 16-bit map) holds what it notified.
            dev.attributes.setdefault(0x0500, {})[0x0002] = {"type": 0x19, "value": num(req["status"])}
            dev.tsn = (dev.tsn + 1) & 0xFF
            payload = self.zcl_header(dev, dev.tsn, 0x00, cluster_specific=True) + self.zone_body(req)
            self.incoming(dev.short, 0x0104, 0x0500, num(req.get("src", 1)), 1, payload)
            return {"ok": True, "hex": payload.hex()}
        if cmd == "set_reply":
            dev.replies[req["request"]] = req["reply"]
            return {"ok": True}
        return {"ok": False, "error": "unknown command"}

    # --- main loop ---------------------------------------------------------------------------
    def run(self):
        port = self.args.port
        for p in (port, port + ".sim"):
            if os.path.lexists(p):
                os.unlink(p)
        self.socat = subprocess.Popen(["socat", "PTY,raw,echo=0,link=%s" % port, "PTY,raw,echo=0,link=%s.sim" % port],
                                      stdin=subprocess.DEVNULL)
        end = time.monotonic() + 10
        while not (os.path.exists(port) and os.path.exists(port + ".sim")):
            if time.monotonic() > end or self.socat.poll() is not None:
                sys.exit("zbsim: socat did not make the pseudo-terminals")
            time.sleep(0.02)
        self.fd = os.open(port + ".sim", os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
        if os.path.exists(self.args.control):
            os.unlink(self.args.control)
        server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        server.bind(self.args.control)
        server.listen(4)
        sel = selectors.DefaultSelector()
        sel.register(self.fd, selectors.EVENT_READ, "pty")
        sel.register(server, selectors.EVENT_READ, "server")
        buffers = {}
        parent = os.getppid()
        deadline = time.monotonic() + self.args.lifetime
        try:
            while not self.stopping and time.monotonic() < deadline and os.getppid() == parent:
                now = time.monotonic()
                for timer in [x for x in self.timers if x[0] <= now]:
                    self.timers.remove(timer)
                    self.write(timer[1])
                    self.record("tx", "incoming", timer[2], timer[3])
                wait = min([x[0] for x in self.timers] + [now + 0.2]) - now
                for key, _ in sel.select(max(0.0, wait)):
                    if key.data == "pty":
                        try:
                            data = os.read(self.fd, 4096)
                        except BlockingIOError:
                            continue
                        except OSError:
                            time.sleep(0.05)  # no reader on the other end yet
                            continue
                        for body in self.deframer.feed(data):
                            self.on_body(body)
                    elif key.data == "server":
                        conn, _ = server.accept()
                        conn.setblocking(False)
                        buffers[conn] = b""
                        sel.register(conn, selectors.EVENT_READ, "conn")
                    else:
                        conn = key.fileobj
                        chunk = conn.recv(65536)
                        if not chunk:
                            sel.unregister(conn)
                            conn.close()
                            buffers.pop(conn, None)
                            continue
                        buffers[conn] += chunk
                        while b"\n" in buffers[conn]:
                            line, buffers[conn] = buffers[conn].split(b"\n", 1)
                            try:
                                result = self.control(json.loads(line))
                            except Exception as e:
                                result = {"ok": False, "error": "%s: %s" % (type(e).__name__, e)}
                            conn.setblocking(True)
                            conn.sendall(json.dumps(result).encode() + b"\n")
                            conn.setblocking(False)
        finally:
            server.close()
            os.unlink(self.args.control)
            self.socat.terminate()
            self.socat.wait(5)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--port", required=True)
    ap.add_argument("--state", required=True)
    ap.add_argument("--devices", required=True)
    ap.add_argument("--control", required=True)
    ap.add_argument("--log", required=True)
    ap.add_argument("--lifetime", type=float, default=600)
    args = ap.parse_args()
    signal.signal(signal.SIGTERM, lambda *a: sys.exit(0))
    Simulator(args).run()


if __name__ == "__main__":
    main()
