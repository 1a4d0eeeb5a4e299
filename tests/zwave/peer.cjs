// The Z-Wave controller peer for the tests: a mock controller module with mock nodes (the zwave-js
// project's MockController and MockNode with their default behaviours), served to one client over
// TCP on 127.0.0.1. run.sh puts socat in front of it, so the engine sees a serial line.
//
//   node peer.cjs [--config FILE] [--log FILE] [--control SOCKET] [--nodelay]
//
// --nodelay: each write to the host leaves at once, as on a serial line (see the server below).
//
// Prints "PORT <n>" on stdout once it listens. Nothing is advertised and nothing but loopback is
// listened on.
//
// What the stock mock lacks and a serial line needs is added here: the host's byte stream is cut
// into units (ACK, NAK, CAN, data frames) however the writes were coalesced or split; a frame with
// a bad checksum is answered with NAK; a partial frame is dropped after 1.5 s; a behaviour that
// fails (for example because the host never acknowledged) is logged and the mock set idle again
// instead of ending the process. The controller also answers the module's random-word request
// (FUNC_ID_ZW_GET_RANDOM) as a module does: status 1 and the random bytes asked for, at most 32.
//
// Every unit both ways goes to the frame log, one line each:
//   <ISO time> H>C|C>H <hex> ACK|NAK|CAN|REQ|RES [function name]
//
// The control socket (UNIX, JSON lines; one JSON answer line per request):
//   {"cmd":"send","node":2,"command":[37,3,255]}  node 2 sends the command to the controller; a
//                                                  report of its own state or reading (switch,
//                                                  dimmer, basic, lock, sensors) becomes its state,
//                                                  so a later Get reads it back
//   {"cmd":"nif","node":2}                         node 2 announces its node information
//   {"cmd":"state","node":2}                       the node's stored values
//   {"cmd":"senddata","node":2,"mode":"silent"}    how the controller treats Send Data to node 2
//                                                  (9 may name a node the network lacks):
//                                                  "silent" answers the request and never reports
//                                                  the transmission, "fail" reports it failed (no
//                                                  ACK from the node), "refuse" answers that the
//                                                  queue is full; "normal" goes back to the mock
//   {"cmd":"busy"}                                 how much the peer still has under way (see
//                                                  trackBusy): {"ok":true,"busy":N}; at 0 nothing
//                                                  more comes to the host unless it sends again
//   {"cmd":"version","libraryVersion":"Z-Wave 3.19"} the version text the controller reports
//   {"cmd":"memory","address":5373,"length":2}     bytes of the module's application memory
//   {"cmd":"raw","node":2,"command":[37,3]}        node 2's command as the controller would pass it
//                                                  on, unparsed: any bytes, also a cut-short or
//                                                  malformed command, in an application command frame
//   {"cmd":"drop","node":4,"command":[152,64],"count":1}
//                                                  node 4 leaves the next `count` of those commands
//                                                  from the controller unanswered (the radio
//                                                  acknowledgement still goes out): a lost answer
//   {"cmd":"include","node":{"id":7,...}}         the node (as in a configuration's "nodes", where
//                                                  "replies" work alike) joins at
//                                                  the next add mode: the mock's Ready, NodeFound,
//                                                  AddingSlave and ProtocolDone callbacks; its
//                                                  "replies" ([{"to":[152,4],"with":[152,5,1]}])
//                                                  answer those commands with exactly those bytes
//                                                  ("with": null: no answer)
//   {"cmd":"script","function":75,"answers":[[[1],[2],[3,2,3,4,16,1,37]]]}
//                                                  the next requests of that function (0x4A, 0x4B,
//                                                  0x4D: not their stops; 0x45) are answered by the
//                                                  controller itself, one entry per request: a
//                                                  list of callbacks, each the bytes after the
//                                                  request's callback id (an answer entry may be
//                                                  {"response":[1],"callbacks":[...]} for a
//                                                  function that also gets a response)
//   learn mode, memory faults and the including controller: see module_extras.cjs
//
// HX_ZWAVE_REFUSE="N[:SEED]" makes the module refuse Send Data at random, one request in N
// (see refusingModuleBehavior).
//
// A stop of add or remove mode (0x4A/0x4B mode 5) is answered as a module does: the mode ends and
// the callback reports DONE (the stock mock reports FAILED when no node joined).
//
// Network upkeep that the stock mock controller leaves unanswered (or cannot even parse) is
// answered here from the raw request, as a module does (see UPKEEP):
//   0x46 Assign Return Route          response 01, callback (id, 00 done)
//   0x47 Delete Return Route          likewise
//   0x48 Request Node Neighbor Update callbacks (id, 21 started) and (id, 22 done)
//   0x5A the same with options        likewise
//   0x53 Request Network Update       response 01, callback (id, 00 done)
//   0x61 Remove Failed Node           response 00 (started), callback (id, 01 removed)
//   0x42 Set Default                  callback (id); the home id back in the module's memory
//   0x54 Set SUC Node ID              response 01, callback (id, 05 succeeded) when an id was given
//   0x80 Get Routing Info             response: the 29-byte mask of every other node of the
//                                     network, or of the node's "neighbors" in the configuration
//   0x17 RF Power Level Set           response 01
//   0x19 Send Data over a route       response 01, callback (id, 01 no ACK) when "senddata" set the
//                                     node to "fail", else (id, 00); the command reaches no node
//   0x13 Send Data of a Switch Color Set to a node with the class: the node stores the colour,
//                                     response 01, callback (id, 00) (see colorSwitchSet)
"use strict";

const crypto = require("node:crypto");
const fs = require("node:fs");
const Module = require("node:module");
const net = require("node:net");
const path = require("node:path");

// The stock mock server advertises itself over mDNS through this module. The peer advertises
// nothing: the module is never loaded, and a stand-in refuses to make a responder.
const loadModule = Module._load;
Module._load = function (request, ...rest) {
    if (request === "@homebridge/ciao") {
        return {
            getResponder() {
                throw new Error("the Z-Wave peer advertises nothing");
            },
        };
    }
    return loadModule.call(this, request, ...rest);
};

const { MockController, MockNode, createMockZWaveRequestFrame } = require("@zwave-js/testing");
const { createDefaultMockControllerBehaviors, createDefaultMockNodeBehaviors } = require("zwave-js/Testing");
const { createAndOpenMockedZWaveSerialPort } = require("@zwave-js/serial/mock");
const { Faucet, FunctionType, Message, MessageType, ZWaveSerialFrameType } = require("@zwave-js/serial");
const {
    AddNodeToNetworkRequest,
    ApplicationUpdateRequestNodeInfoReceived,
    RemoveNodeFromNetworkRequest,
    SendDataRequest,
    SendDataRequestTransmitReport,
    SendDataResponse,
} = require("@zwave-js/serial/serialapi");
const { ColorComponent, CommandClass } = require("@zwave-js/cc");
const { getEnumMemberName, TimedExpectation } = require("@zwave-js/shared");
const { SecurityClass, TransmitStatus } = require("@zwave-js/core");
const { createModuleExtras } = require("./module_extras.cjs");

const SOF = 0x01;
const ACK = 0x06;
const NAK = 0x15;
const CAN = 0x18;
const PARTIAL_FRAME_MS = 1500;

// The network when no configuration is given: controller 1, a binary switch, a multilevel switch
// and an S0 door lock with one user code slot.
const DEFAULT_CONFIG = {
    homeId: 0xc0ffee01,
    controllerNodeId: 1,
    // A module's version text fills 12 bytes ("Z-Wave x.yy" and its NUL) before the library type;
    // the stock mock's longer text would move the library type.
    controller: { capabilities: { libraryVersion: "Z-Wave 7.17" } },
    s0Key: "0102030405060708090a0b0c0d0e0f10",
    nodes: [
        {
            id: 2, listening: true, secure: false, basic: 0x04, generic: 0x10, specific: 0x01,
            commandClasses: [{ id: 0x25, version: 1 }, { id: 0x72, version: 2 }, { id: 0x86, version: 2 }],
        },
        {
            id: 3, listening: true, secure: false, basic: 0x04, generic: 0x11, specific: 0x01,
            commandClasses: [{ id: 0x26, version: 2 }, { id: 0x72, version: 2 }, { id: 0x86, version: 2 }],
        },
        {
            id: 4, listening: false, frequentListening: true, secure: true, basic: 0x04, generic: 0x40, specific: 0x03,
            commandClasses: [{ id: 0x62, version: 2, secure: true }, { id: 0x98, version: 1 },
                { id: 0x72, version: 2 }, { id: 0x86, version: 2 }, { id: 0x63, version: 1, secure: true }],
        },
    ],
};

function parseArgs(argv) {
    const args = {};
    for (let i = 0; i < argv.length; i++) {
        const a = argv[i];
        if (a === "--config" || a === "--log" || a === "--control") args[a.slice(2)] = argv[++i];
        else if (a === "--nodelay") args.nodelay = true;
        else throw new Error(`unknown argument ${a}`);
    }
    return args;
}

function loadConfig(file) {
    if (!file) return DEFAULT_CONFIG;
    const full = path.resolve(file);
    const cfg = full.endsWith(".cjs") || full.endsWith(".js") ? require(full) : JSON.parse(fs.readFileSync(full, "utf8"));
    return { ...DEFAULT_CONFIG, ...cfg };
}

const hex = (bytes) => Buffer.from(bytes).toString("hex").replace(/(..)(?!$)/g, "$1 ").toUpperCase();

class FrameLog {
    constructor(file) {
        this.fd = file ? fs.openSync(file, "a") : -1;
    }
    unit(dir, bytes, note) {
        let kind;
        let name = "";
        if (bytes.length === 1 && bytes[0] === ACK) kind = "ACK";
        else if (bytes.length === 1 && bytes[0] === NAK) kind = "NAK";
        else if (bytes.length === 1 && bytes[0] === CAN) kind = "CAN";
        else if (bytes[0] === SOF && bytes.length >= 4) {
            kind = bytes[2] === 0x01 ? "RES" : "REQ";
            name = FunctionType[bytes[3]] ?? `0x${bytes[3].toString(16).padStart(2, "0")}`;
        } else kind = "???";
        this.line(`${dir} ${hex(bytes)} ${kind}${name ? " " + name : ""}${note ? " " + note : ""}`);
    }
    line(text) {
        const s = `${new Date().toISOString()} ${text}\n`;
        if (this.fd >= 0) fs.writeSync(this.fd, s);
    }
}

function checksum(frame) {
    let c = 0xff;
    for (let i = 1; i < frame.length - 1; i++) c ^= frame[i];
    return c;
}

// Cuts the host's byte stream into units. onUnit gets each good unit; onBad(bytes, why) each
// dropped one, with reply true when it should be answered with NAK.
class UnitSplitter {
    constructor(onUnit, onBad) {
        this.buf = Buffer.alloc(0);
        this.onUnit = onUnit;
        this.onBad = onBad;
        this.timer = undefined;
    }
    push(chunk) {
        this.buf = Buffer.concat([this.buf, chunk]);
        this.drain();
    }
    drain() {
        clearTimeout(this.timer);
        this.timer = undefined;
        while (this.buf.length > 0) {
            const b = this.buf[0];
            if (b === ACK || b === NAK || b === CAN) {
                this.take(1, true);
                continue;
            }
            if (b !== SOF) {
                this.onBad(this.buf.subarray(0, 1), "not a frame start", false);
                this.buf = this.buf.subarray(1);
                continue;
            }
            if (this.buf.length < 2) break;
            const len = this.buf[1];
            if (len < 3) {
                // Too short to hold type and function: refuse it and skip what it claims.
                const n = Math.min(len + 2, this.buf.length);
                this.onBad(this.buf.subarray(0, n), `length ${len}`, true);
                this.buf = this.buf.subarray(n);
                continue;
            }
            if (this.buf.length < len + 2) break;
            const frame = this.buf.subarray(0, len + 2);
            if (checksum(frame) !== frame[len + 1]) {
                this.onBad(Buffer.from(frame), "bad checksum", true);
                this.buf = this.buf.subarray(len + 2);
                continue;
            }
            this.take(len + 2, false);
        }
        if (this.buf.length > 0) {
            this.timer = setTimeout(() => {
                this.onBad(this.buf, "partial frame dropped", false);
                this.buf = Buffer.alloc(0);
            }, PARTIAL_FRAME_MS);
        }
    }
    take(n, single) {
        const unit = Buffer.from(this.buf.subarray(0, n));
        this.buf = this.buf.subarray(n);
        this.onUnit(unit, single);
    }
    stop() {
        clearTimeout(this.timer);
    }
}

function nodeOptions(n) {
    return {
        id: n.id,
        capabilities: {
            isListening: !!n.listening,
            isFrequentListening: n.frequentListening ? "1000ms" : false,
            basicDeviceClass: n.basic ?? 0x04,
            genericDeviceClass: n.generic ?? 0x10,
            specificDeviceClass: n.specific ?? 0x01,
            supportsSecurity: !!n.secure,
            securityClasses: n.secure ? new Set([SecurityClass.S0_Legacy]) : new Set(),
            // "caps" holds what a class's mock behaviour reads (parameters, name, ...); a JSON
            // configuration, which cannot hold a function, gives a sensor's reading as "value".
            // A report the node sent ("send") becomes its reading (see adoptReport).
            commandClasses: (n.commandClasses ?? []).map((c) => ({
                ...(c.caps ?? {}),
                ...(c.id === 0x30 || c.id === 0x31 || typeof c.caps?.value === "number"
                    ? { getValue: (type, scale) => sensorReading(n.id, c.id, type, scale) ?? configuredReading(c, type, scale) }
                    : {}),
                ccId: c.id,
                version: c.version ?? 1,
                isSupported: true,
                secure: !!c.secure,
            })),
            ...(n.capabilities ?? {}),
        },
    };
}

// A node that sends a report of its own state ("send") is in that state afterwards, as a real
// device is: a later Get reads back what was reported, not the configuration's value. The states
// are kept where the mock's own behaviours keep them (a switch's or a lock's state keys); a
// sensor's reading, which the mock asks of its capabilities' getValue, in sensorReadings.
const sensorReadings = new Map();
function sensorKey(nodeId, ccId, type, scale) {
    return ccId === 0x31 ? `${nodeId}/${ccId}/${type}/${scale}` : `${nodeId}/${ccId}/${type}`;
}
function sensorReading(nodeId, ccId, type, scale) {
    return sensorReadings.get(sensorKey(nodeId, ccId, type, scale));
}
function configuredReading(c, type, scale) {
    if (typeof c.caps?.getValue === "function") return c.caps.getValue(type, scale);
    return c.caps?.value;
}
function adoptReport(mockNode, cc) {
    const state = mockNode.state;
    switch (cc.constructor.name) {
        case "BinarySwitchCCReport":
            if (typeof cc.currentValue === "boolean") state.set("BinarySwitch_currentValue", cc.currentValue);
            break;
        case "MultilevelSwitchCCReport":
            if (typeof cc.currentValue === "number") {
                state.delete("MultilevelSwitch_transition");
                state.set("MultilevelSwitch_currentValue", cc.currentValue);
            }
            break;
        case "BasicCCReport":
            if (typeof cc.currentValue === "number") state.set("Basic_currentValue", cc.currentValue);
            break;
        case "DoorLockCCOperationReport":
            if (typeof cc.currentMode === "number") {
                state.delete("DoorLock_transition");
                state.set("DoorLock_currentMode", cc.currentMode);
            }
            break;
        case "MultilevelSensorCCReport":
            sensorReadings.set(sensorKey(mockNode.id, 0x31, cc.type, cc.scale), cc.value);
            break;
        case "BinarySensorCCReport":
            sensorReadings.set(sensorKey(mockNode.id, 0x30, cc.type), cc.value);
            break;
        case "UserCodeCCReport":
            // A code entered at the lock's own keypad: the lock holds it from now on.
            if (typeof cc.userId === "number") {
                state.set(`UserCode_userIdStatus_${cc.userId}`, cc.userIdStatus);
                state.set(`UserCode_userCode_${cc.userId}`, cc.userCode);
            }
            break;
    }
}

// The module's random generator, which the stock mock controller leaves unanswered.
const randomWordBehavior = {
    async onHostMessage(controller, msg) {
        if (msg.functionType !== FunctionType.FUNC_ID_ZW_GET_RANDOM) return false;
        const count = Math.min(msg.payload?.[0] ?? 0, 32);
        const payload = Buffer.concat([Buffer.from([1, count]), crypto.randomBytes(count)]);
        await controller.sendMessageToHost(
            new Message({ type: MessageType.Response, functionType: FunctionType.FUNC_ID_ZW_GET_RANDOM, payload }),
        );
        return true;
    },
};

// What the stock mock controller leaves unanswered and the engine's start-up and upkeep use: Enable
// SUC (0x52) and the application memory (0x21-0x24) over 16 KB of zeroes, which the "memory"
// control command reads; a block write running past the end keeps what fits. As in a module, the
// home id sits in that memory (at HOME_ID_ADDRESS, most significant byte first), and the factory
// reset puts the controller's own id back there. Set SUC Node ID (0x54), the factory reset (0x42)
// and a node's neighbours (0x80), which the stock mock cannot even parse, are answered from the raw
// request with the upkeep functions (UPKEEP).
const moduleMemory = Buffer.alloc(16384);
const HOME_ID_ADDRESS = 0x1905;
const storeHomeId = (homeId) => moduleMemory.writeUInt32BE(homeId >>> 0, HOME_ID_ADDRESS);
const moduleBehavior = {
    async onHostMessage(controller, msg) {
        const p = msg.payload ?? Buffer.alloc(0);
        const answer = (bytes) =>
            controller.sendMessageToHost(
                new Message({ type: MessageType.Response, functionType: msg.functionType, payload: Buffer.from(bytes) }),
            );
        const inMemory = (addr, len) => addr + len <= moduleMemory.length;
        switch (msg.functionType) {
            case 0x52:
                await answer([1]);
                return true;
            case 0x21: {
                const addr = ((p[0] ?? 0) << 8) | (p[1] ?? 0);
                if (p.length < 2 || !inMemory(addr, 1)) return true;
                await answer([moduleMemory[addr]]);
                return true;
            }
            case 0x22: {
                const addr = ((p[0] ?? 0) << 8) | (p[1] ?? 0);
                if (p.length < 3 || !inMemory(addr, 1)) return true;
                moduleMemory[addr] = p[2];
                await answer([1]);
                return true;
            }
            case 0x23: {
                const addr = ((p[0] ?? 0) << 8) | (p[1] ?? 0);
                const len = p[2] ?? 0;
                if (p.length < 3 || !inMemory(addr, len)) return true;
                await answer(moduleMemory.subarray(addr, addr + len));
                return true;
            }
            case 0x24: {
                const addr = ((p[0] ?? 0) << 8) | (p[1] ?? 0);
                const len = ((p[2] ?? 0) << 8) | (p[3] ?? 0);
                if (p.length < 4 + len + 1 || !inMemory(addr, 0)) return true;
                p.subarray(4, 4 + Math.min(len, moduleMemory.length - addr)).forEach((b, i) => (moduleMemory[addr + i] = b));
                await answer([1]);
                const callbackId = p[4 + len];
                if (callbackId !== 0) {
                    await controller.sendMessageToHost(
                        new Message({ type: MessageType.Request, functionType: 0x24, payload: Buffer.from([callbackId]) }),
                    );
                }
                return true;
            }
            default:
                return false;
        }
    },
};

// Send Data as the "senddata" control command set it for a node; nodes without a mode get the
// mock's own handling.
const sendDataModes = new Map();
const sendDataModeBehavior = {
    async onHostMessage(controller, msg) {
        if (!(msg instanceof SendDataRequest)) return false;
        const mode = sendDataModes.get(msg.getNodeId());
        if (!mode) return false;
        await controller.sendMessageToHost(new SendDataResponse({ wasSent: mode !== "refuse" }));
        if (mode === "fail" && msg.callbackId !== 0) {
            await controller.sendMessageToHost(
                new SendDataRequestTransmitReport({ callbackId: msg.callbackId, transmitStatus: TransmitStatus.NoAck }),
            );
        }
        return true;
    },
};

// A module that refuses Send Data as one with a full transmit queue does (response retVal 0, no
// callback), whether a transmission is under way or not: with HX_ZWAVE_REFUSE="N" or "N:SEED" in
// the environment, each Send Data request is refused with chance 1 in N, drawn from a generator
// seeded with SEED (default 1), so that a run can be repeated refusal for refusal.
function refusingModuleBehavior(spec) {
    const m = /^(\d+)(?::(\d+))?$/.exec(spec ?? "");
    if (!m || Number(m[1]) < 2) return null;
    const n = Number(m[1]);
    let seed = Number(m[2] ?? 1) >>> 0;
    // mulberry32: small, and the same sequence on every platform.
    const next = () => {
        seed = (seed + 0x6d2b79f5) >>> 0;
        let t = seed;
        t = Math.imul(t ^ (t >>> 15), t | 1);
        t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
        return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
    };
    return {
        async onHostMessage(controller, msg) {
            if (!(msg instanceof SendDataRequest) || next() * n >= 1) return false;
            await controller.sendMessageToHost(new SendDataResponse({ wasSent: false }));
            return true;
        },
    };
}

// A node's "replies" ([{"to":[class,command],"with":[class,command,...] or null}]): those commands
// are answered with exactly these bytes (null: no answer), ahead of the mock's behaviours.
function defineReplies(node, replies) {
    if (!Array.isArray(replies) || replies.length === 0) return;
    node.defineBehavior({
        handleCC(controller, self, cc) {
            const r = replies.find((x) => x.to?.[0] === cc.ccId && x.to?.[1] === cc.ccCommand);
            if (!r) return undefined;
            if (!Array.isArray(r.with)) return { action: "stop" };
            const reply = new CommandClass({
                nodeId: controller.ownNodeId,
                ccId: r.with[0],
                ccCommand: r.with[1],
                payload: Buffer.from(r.with.slice(2)),
            });
            return { action: "sendCC", cc: reply };
        },
    });
}

// Answers to drop ("drop" control command): "node:class:command" -> how many are still to drop.
const drops = new Map();
const dropKey = (node, ccId, ccCommand) => `${node}:${ccId}:${ccCommand}`;
let dropLog;
function dropBehavior() {
    return {
        handleCC(controller, self, cc) {
            const key = dropKey(self.id, cc.ccId, cc.ccCommand);
            const left = drops.get(key) ?? 0;
            if (left <= 0) return undefined;
            drops.set(key, left - 1);
            dropLog?.line(`peer: node ${self.id} leaves ${cc.ccId}/${cc.ccCommand} unanswered (${left - 1} more)`);
            return { action: "stop" };
        },
    };
}

// Builds the controller and the nodes as the stock mock server does, with the default behaviours
// first and a configuration's own behaviours in front of them.
async function prepareMocks(mockPort, serial, cfg) {
    const mockController = await MockController.create({
        homeId: cfg.homeId,
        ownNodeId: cfg.controllerNodeId,
        securityKeys: cfg.s0Key ? { S0_Legacy: Uint8Array.from(Buffer.from(cfg.s0Key, "hex")) } : undefined,
        ...(cfg.controller ?? {}),
        mockPort,
        serial,
    });
    mockController.defineBehavior(...createDefaultMockControllerBehaviors(), randomWordBehavior, moduleBehavior);
    mockController.defineBehavior(sendDataModeBehavior, stopModeBehavior);
    if (cfg.controllerBehaviors) mockController.defineBehavior(...cfg.controllerBehaviors);
    const refusing = refusingModuleBehavior(process.env.HX_ZWAVE_REFUSE);
    if (refusing) mockController.defineBehavior(refusing);
    storeHomeId(cfg.homeId);
    const mockNodes = new Map();
    for (const n of cfg.nodes) {
        const mockNode = await MockNode.create({ ...nodeOptions(n), controller: mockController });
        mockController.addNode(mockNode);
        mockNode.defineBehavior(...createDefaultMockNodeBehaviors());
        if (n.behaviors) mockNode.defineBehavior(...n.behaviors);
        defineReplies(mockNode, n.replies);
        mockNode.defineBehavior(dropBehavior());
        mockNodes.set(n.id, { mockNode, config: n });
        if ((n.commandClasses ?? []).some((c) => c.id === 0x33)) colorNodes.set(n.id, mockNode);
    }
    if (typeof cfg.onInit === "function") cfg.onInit(mockController, [...mockNodes.values()].map((e) => e.mockNode));
    return { mockController, mockNodes };
}

// The answers to an upkeep request (function id, payload), as (type, payload) frames to send after
// the ACK; null for a function the mock handles itself. A payload too short for its fields is
// answered with what it holds, as zeros.
const UPKEEP = {
    0x46: (p) => [[0x01, [0x01]], [0x00, [p[2] ?? 0, 0x00]]],
    0x48: (p) => [[0x00, [p[1] ?? 0, 0x21]], [0x00, [p[1] ?? 0, 0x22]]],
    0x5a: (p) => [[0x00, [p[2] ?? 0, 0x21]], [0x00, [p[2] ?? 0, 0x22]]],
    0x53: (p) => [[0x01, [0x01]], [0x00, [p[0] ?? 0, 0x00]]],
    0x47: (p) => [[0x01, [0x01]], [0x00, [p[1] ?? 0, 0x00]]],
    0x61: (p) => [[0x01, [0x00]], [0x00, [p[1] ?? 0, 0x01]]],
    0x17: () => [[0x01, [0x01]]],
    0x19: (p) => {
        const id = p[(p[1] ?? 0) + 7] ?? 0;
        return [[0x01, [0x01]], [0x00, [id, sendDataModes.get(p[0]) === "fail" ? 0x01 : 0x00]]];
    },
    0x54: (p) => [[0x01, [0x01]], ...((p[4] ?? 0) !== 0 ? [[0x00, [p[4], 0x05]]] : [])],
    0x42: (p, cfg) => {
        storeHomeId(cfg.homeId);
        return [[0x00, [p[0] ?? 0]]];
    },
    0x80: (p, cfg) => {
        const node = cfg.nodes.find((n) => n.id === p[0]);
        const ids = node?.neighbors ?? [cfg.controllerNodeId, ...cfg.nodes.map((n) => n.id)].filter((id) => id !== p[0]);
        const mask = new Array(29).fill(0);
        for (const id of ids) if (id >= 1 && id <= 232) mask[(id - 1) >> 3] |= 1 << ((id - 1) & 7);
        return [[0x01, mask]];
    },
    0x13: (p) => colorSwitchSet(p),
};

// Scripted answers by function id ("script" control command): each request takes the first entry.
const scripts = new Map();
const SCRIPT_MODE_FUNCTIONS = new Set([0x4a, 0x4b, 0x4d]);

function scriptedAnswers(unit) {
    if (unit.length < 5 || unit[0] !== SOF || unit[2] !== 0x00) return null;
    const fn = unit[3];
    const queue = scripts.get(fn);
    if (!queue || queue.length === 0) return null;
    const p = Array.from(unit.subarray(4, unit.length - 1));
    if (SCRIPT_MODE_FUNCTIONS.has(fn) && ((p[0] ?? 0) & 0x0f) === 5) return null;
    const entry = queue.shift();
    const callbackId = SCRIPT_MODE_FUNCTIONS.has(fn) ? (p[1] ?? 0) : (p[p.length - 1] ?? 0);
    const answers = [];
    const callbacks = Array.isArray(entry) ? entry : entry.callbacks ?? [];
    if (!Array.isArray(entry) && entry.response) answers.push([0x01, fn, entry.response]);
    for (const cb of callbacks) answers.push([0x00, fn, [callbackId, ...cb]]);
    return answers;
}

// The end of add or remove mode: the mode ends, the callback says DONE.
const stopModeBehavior = {
    async onHostMessage(controller, msg) {
        const isAdd = msg instanceof AddNodeToNetworkRequest;
        const isRemove = msg instanceof RemoveNodeFromNetworkRequest;
        if (!isAdd && !isRemove) return false;
        if ((isAdd ? msg.addNodeType : msg.removeNodeType) !== 5) return false;
        controller.state.set("inclusionState", 0);
        const pending = controller.nodePendingInclusion;
        if (pending && controller.nodes.has(pending.id)) controller.nodePendingInclusion = undefined;
        if (msg.callbackId !== 0) {
            const fn = isAdd ? 0x4a : 0x4b;
            await controller.sendMessageToHost(
                new Message({ type: MessageType.Request, functionType: fn, payload: Buffer.from([msg.callbackId, 0x06, 0x00, 0x00]) }),
            );
        }
        return true;
    },
};


// Send Data carrying a Switch Color Set: the stock mock cannot parse that command (its parser
// writes to a table it never made), so the node never takes it. Taken here for a node that has
// the class and no "senddata" mode: the node stores each component under the key the mock's own
// Color Switch behaviours read, and the controller reports the transmission done.
const colorNodes = new Map();
function colorSwitchSet(p) {
    const [nodeId, len] = p;
    const command = p.slice(2, 2 + (len ?? 0));
    const node = colorNodes.get(nodeId);
    if (!node || sendDataModes.has(nodeId) || command.length !== len || p.length < 4 + len) return null;
    if (command[0] !== 0x33 || command[1] !== 0x05 || command.length < 3) return null;
    const count = command[2] & 0x1f;
    if (command.length < 3 + 2 * count) return null;
    for (let i = 0; i < count; i++) {
        const component = command[3 + 2 * i];
        node.state.set(`ColorSwitch_${getEnumMemberName(ColorComponent, component)}`, command[4 + 2 * i]);
    }
    return [[0x01, [0x01]], [0x00, [p[3 + len], 0x00]]];
}

// The answers to a host request as (type, function id, payload) frames: a configuration's own
// rawAnswers(function id, payload, cfg) first (what a node of its own does that the mock lacks),
// then the upkeep table; null leaves the request to the mock.
function upkeepAnswers(unit, cfg) {
    const scripted = scriptedAnswers(unit);
    if (scripted) return scripted;
    if (unit.length < 5 || unit[0] !== SOF || unit[2] !== 0x00) return null;
    const payload = Array.from(unit.subarray(4, unit.length - 1));
    const own = typeof cfg.rawAnswers === "function" ? cfg.rawAnswers(unit[3], payload, cfg) : null;
    if (own) return own;
    const answer = UPKEEP[unit[3]];
    // An entry may decline (null) and leave the request to the mock.
    const answers = answer ? answer(payload, cfg) : null;
    return answers ? answers.map(([type, bytes]) => [type, unit[3], bytes]) : null;
}

function dataFrame(type, functionId, payload) {
    const frame = [SOF, payload.length + 3, type, functionId, ...payload, 0];
    frame[frame.length - 1] = checksum(frame);
    return Uint8Array.from(frame);
}

// What the peer still has under way, so that a test moves its clock (and times out a job) only
// once no answer can come any more, however slow the machine: host units handed to the mock and
// not yet taken up or still being handled, frames on the mock's air between the controller and a
// node, a node handling a frame, frames sent to the host whose ACK has not come, and answers of
// our own still to be sent.
const busy = { toMock: 0, handling: 0, air: 0, timers: 0, rawUnacked: 0 };

function busyCount(mockController) {
    return busy.toMock + busy.handling + busy.air + busy.timers + busy.rawUnacked + mockController.expectedHostACKs.length;
}

// Counts each call of obj[name] (an async method) as work under way until its promise settles.
function trackCalls(obj, name, onStart) {
    const f = obj[name];
    obj[name] = function (...args) {
        if (onStart) onStart(...args);
        busy.handling++;
        let p;
        try {
            p = f.apply(this, args);
        } catch (e) {
            busy.handling--;
            throw e;
        }
        return Promise.resolve(p).finally(() => {
            busy.handling--;
        });
    };
}

// The mock gives the host 1 s for each ACK, measured on the wall clock: when this process was not
// run for a while (a loaded machine), the time-out fires before the ACK that waits in the socket is
// read, and the behaviour that sent the frame fails; and a loaded host may take longer than that
// to answer. The time is counted here in turns of the event loop instead (a tick every 100 ms),
// each of which reads what came from the host first, and is at least HOST_ACK_MS. An ACK answers
// the frame sent last (the mock takes the first of its waiting list): a frame the host never
// acknowledged (it went away meanwhile) must not take the ACK of the next one.
const HOST_ACK_MS = 5000;
function expectHostACKPatiently(timeout, errorMessage) {
    if (this.destroyed) return Promise.resolve();
    return new Promise((resolve, reject) => {
        let ticks = Math.ceil(Math.max(timeout ?? 0, HOST_ACK_MS) / 100);
        const entry = {
            resolve: () => {
                finish();
                resolve();
            },
        };
        const finish = () => {
            clearInterval(timer);
            const i = this.expectedHostACKs.indexOf(entry);
            if (i !== -1) this.expectedHostACKs.splice(i, 1);
        };
        const timer = setInterval(() => {
            if (--ticks > 0) return;
            finish();
            reject(new Error(errorMessage ?? "Host did not respond with an ACK within the provided timeout!"));
        }, 100);
        this.expectedHostACKs.unshift(entry);
    });
}

// The mock's other expectations (a node's ACK to the controller, the controller's to a node) are
// timed on the wall clock as well, and their answers travel through timers of their own, which a
// process not run for a while sees only after the time-out fired. A time-out is taken here only
// after EXTRA_TURNS further turns of the event loop (100 ms each at least) without the answer.
const EXTRA_TURNS = 20;
const rejectExpectation = TimedExpectation.prototype.reject;
TimedExpectation.prototype.reject = function () {
    this.hxTurns = (this.hxTurns ?? 0) + 1;
    if (this.hxTurns <= EXTRA_TURNS) {
        setTimeout(() => this.reject(), 100);
        return;
    }
    rejectExpectation.call(this);
};

function trackBusy(mockController) {
    mockController.expectHostACK = expectHostACKPatiently;
    // Each host unit written to the mock comes back as one call of serialOnData.
    trackCalls(mockController, "serialOnData", () => {
        if (busy.toMock > 0) busy.toMock--;
    });
    trackCalls(mockController, "onNodeFrame");
    trackCalls(MockNode.prototype, "onControllerFrame");
    // A frame on the air is under way until it is handed over (its onTransmit); one to or from a
    // node the network lacks is dropped by the mock without that, so it is not counted.
    const air = mockController.air;
    const add = air.add.bind(air);
    air.add = (item) => {
        const node = item.target ?? item.source;
        if (!mockController.nodes.has(node)) return add(item);
        busy.air++;
        const onTransmit = item.onTransmit;
        return add({
            ...item,
            onTransmit: (frame) => {
                busy.air--;
                if (onTransmit) onTransmit(frame);
            },
        });
    };
}

function setIdle(mockController) {
    // The controller's send behaviours refuse new sends until the last one ended; a send that died
    // on a missing ACK never ends, so reset the state the behaviours keep.
    mockController.state.set("communicationState", 0);
}

async function handleControl(req, ctx) {
    const extra = ctx.extras.control(req);
    if (extra) return extra;
    if (req.cmd === "busy") return { ok: true, busy: busyCount(ctx.mockController) };
    if (req.cmd === "senddata") {
        const modes = ["normal", "silent", "fail", "refuse"];
        if (!modes.includes(req.mode)) return { ok: false, error: `unknown mode ${req.mode}` };
        if (req.mode === "normal") sendDataModes.delete(Number(req.node));
        else sendDataModes.set(Number(req.node), req.mode);
        return { ok: true };
    }
    if (req.cmd === "memory") {
        const addr = Number(req.address), len = Number(req.length ?? 1);
        if (!(addr >= 0 && len >= 0 && addr + len <= moduleMemory.length)) return { ok: false, error: "out of range" };
        return { ok: true, bytes: [...moduleMemory.subarray(addr, addr + len)] };
    }
    if (req.cmd === "version") {
        if (typeof req.libraryVersion !== "string") return { ok: false, error: "no libraryVersion" };
        ctx.mockController.capabilities.libraryVersion = req.libraryVersion;
        return { ok: true };
    }
    if (req.cmd === "include") {
        const n = req.node ?? {};
        if (!(n.id >= 1 && n.id <= 232)) return { ok: false, error: "no node id" };
        const { id, capabilities } = nodeOptions(n);
        // "replies": [{"to":[class,command],"with":[class,command,...] or null}] answer those
        // commands with exactly these bytes (null: no answer), ahead of the mock's behaviours.
        const setup = (node) => defineReplies(node, n.replies);
        ctx.mockController.nodePendingInclusion = { id, capabilities, setup };
        return { ok: true };
    }
    if (req.cmd === "drop") {
        const command = req.command ?? [];
        if (!ctx.mockNodes.has(Number(req.node)) || command.length !== 2) return { ok: false, error: "node and command" };
        drops.set(dropKey(Number(req.node), Number(command[0]), Number(command[1])), Number(req.count ?? 1));
        return { ok: true };
    }
    if (req.cmd === "script") {
        const fn = Number(req.function);
        if (!Array.isArray(req.answers)) return { ok: false, error: "no answers" };
        scripts.set(fn, [...(scripts.get(fn) ?? []), ...req.answers]);
        return { ok: true };
    }
    const entry = ctx.mockNodes.get(Number(req.node));
    if (!entry) return { ok: false, error: `no node ${req.node}` };
    const { mockNode, config } = entry;
    switch (req.cmd) {
        case "send": {
            const bytes = Uint8Array.from(req.command ?? []);
            const cc = await CommandClass.parse(bytes, {
                ...ctx.mockController.parsingContext,
                sourceNodeId: mockNode.id,
                frameType: "singlecast",
            });
            adoptReport(mockNode, cc);
            await mockNode.sendToController(createMockZWaveRequestFrame(cc, { ackRequested: false }));
            return { ok: true };
        }
        case "raw": {
            const bytes = (req.command ?? []).map((b) => Number(b) & 0xff);
            if (bytes.length > 200) return { ok: false, error: "command too long" };
            // REQ, application command handler, status 0, source node, length, command
            const body = [0x00, 0x04, 0x00, mockNode.id, bytes.length, ...bytes];
            const frame = [0x01, body.length + 1, ...body];
            let checksum = 0xff;
            for (const b of frame.slice(1)) checksum ^= b;
            frame.push(checksum);
            await ctx.mockController.sendToHost(Uint8Array.from(frame));
            return { ok: true };
        }
        case "nif": {
            const msg = new ApplicationUpdateRequestNodeInfoReceived({
                nodeInformation: {
                    nodeId: mockNode.id,
                    basicDeviceClass: config.basic ?? 0x04,
                    genericDeviceClass: config.generic ?? 0x10,
                    specificDeviceClass: config.specific ?? 0x01,
                    supportedCCs: (config.commandClasses ?? []).map((c) => c.id),
                },
            });
            await ctx.mockController.sendMessageToHost(msg);
            return { ok: true };
        }
        case "state": {
            const values = {};
            for (const [k, v] of mockNode.state) values[String(k)] = v;
            return { ok: true, state: values };
        }
        default:
            return { ok: false, error: `unknown command ${req.cmd}` };
    }
}

async function main() {
    const args = parseArgs(process.argv.slice(2));
    const cfg = loadConfig(args.config);
    const log = new FrameLog(args.log);

    const { serial, port: mockPort } = await createAndOpenMockedZWaveSerialPort();
    dropLog = log;
    const ctx = await prepareMocks(mockPort, serial, cfg);
    // Learn mode, the module's receiver, and memory faults (module_extras.cjs).
    ctx.extras = createModuleExtras({ moduleMemory, log, mockController: ctx.mockController, busy });
    trackBusy(ctx.mockController);

    process.on("unhandledRejection", (e) => {
        log.line(`peer: behaviour failed: ${e && e.message ? e.message.split("\n")[0] : e}`);
        setIdle(ctx.mockController);
    });

    let client;
    const faucet = new Faucet(serial.readable);
    const server = net.createServer((socket) => {
        if (client) {
            socket.destroy();
            return;
        }
        client = socket;
        // A serial line hands on each byte at once: with --nodelay the socket does not hold a
        // small write back until the last one is acknowledged (Nagle's algorithm meets the other
        // end's delayed acknowledgement and adds some 40 ms to an answer).
        if (args.nodelay) socket.setNoDelay(true);
        // A data frame of our own to the host is under way until the host's ACK.
        const toHost = (bytes) => {
            if (bytes.length > 1) busy.rawUnacked++;
            log.unit("C>H", bytes);
            socket.write(bytes);
        };
        ctx.extras.attach(toHost);
        const splitter = new UnitSplitter(
            (unit) => {
                log.unit("H>C", unit);
                if (unit.length === 1 && unit[0] === ACK && busy.rawUnacked > 0) busy.rawUnacked--;
                if (ctx.extras.onHostUnit(unit)) return;
                const answers = upkeepAnswers(unit, cfg);
                if (answers) {
                    // ACK at once, then the answers a little apart, as a module sends them.
                    socket.write(Uint8Array.from([ACK]));
                    log.unit("C>H", [ACK]);
                    // A configuration may answer faster (cfg.rawAnswerSpacingMs), for long exchanges;
                    // an answer's optional fourth element is a further delay of its own (a node's
                    // reply takes longer than the module's).
                    const spacing = cfg.rawAnswerSpacingMs ?? 20;
                    let at = 0;
                    answers.forEach(([type, functionId, payload, extraMs]) => {
                        at += spacing + (extraMs ?? 0);
                        busy.timers++;
                        setTimeout(() => {
                            busy.timers--;
                            toHost(dataFrame(type, functionId, payload));
                        }, at);
                    });
                    return;
                }
                busy.toMock++;
                serial.writeAsync(unit).catch((e) => {
                    if (busy.toMock > 0) busy.toMock--;
                    log.line(`peer: write to the mock failed: ${e.message}`);
                });
            },
            (bytes, why, reply) => {
                log.unit("H>C", bytes, `(${why})`);
                if (reply) {
                    socket.write(Uint8Array.from([NAK]));
                    log.unit("C>H", [NAK]);
                }
            },
        );
        const writable = new WritableStream({
            write(chunk) {
                if (chunk.type !== ZWaveSerialFrameType.SerialAPI) return;
                const bytes = typeof chunk.data === "number" ? Uint8Array.from([chunk.data]) : chunk.data;
                log.unit("C>H", bytes);
                socket.write(bytes);
            },
        });
        faucet.connect(writable);
        socket.on("data", (chunk) => splitter.push(chunk));
        socket.on("error", () => {});
        socket.on("close", () => {
            splitter.stop();
            ctx.extras.attach(null);
            faucet.disconnect();
            void writable.close().catch(() => {});
            client = undefined;
        });
    });
    server.maxConnections = 1;
    await new Promise((resolve, reject) => {
        server.once("error", reject);
        server.listen({ host: "127.0.0.1", port: 0 }, resolve);
    });

    let control;
    if (args.control) {
        try {
            fs.unlinkSync(args.control);
        } catch {}
        control = net.createServer((sock) => {
            let pending = "";
            sock.on("data", async (d) => {
                pending += d.toString("utf8");
                let nl;
                while ((nl = pending.indexOf("\n")) >= 0) {
                    const line = pending.slice(0, nl);
                    pending = pending.slice(nl + 1);
                    let answer;
                    try {
                        answer = await handleControl(JSON.parse(line), ctx);
                    } catch (e) {
                        answer = { ok: false, error: String(e && e.message ? e.message : e) };
                    }
                    sock.write(JSON.stringify(answer) + "\n");
                }
            });
            sock.on("error", () => {});
        });
        await new Promise((resolve) => control.listen(args.control, resolve));
    }

    const stop = () => {
        server.close();
        control?.close();
        client?.destroy();
        ctx.mockController.destroy();
        void serial.close().catch(() => {});
        mockPort.destroy();
        process.exit(0);
    };
    process.on("SIGTERM", stop);
    process.on("SIGINT", stop);

    process.stdout.write(`PORT ${server.address().port}\n`);
}

main().catch((e) => {
    process.stderr.write(`peer: ${e && e.stack ? e.stack : e}\n`);
    process.exit(1);
});
