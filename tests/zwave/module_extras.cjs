// What the peer adds to the mock controller for the learn-mode and memory backup tests, answered
// from the host's raw frames before the mock sees them (the mock cannot parse most of these):
//
//   0x50 Set Learn Mode            ACK; the callback id is kept for "learnstatus"
//   0x44 Replication Command Complete  ACK
//   0x10 Set RF Receive Mode       ACK, response 01
//   0x20 Memory Get ID             the mock's own answer, unless "ids" set another home id and node id
//   0x21-0x24 memory               the mock's own (peer.cjs), unless "memfault" names the request:
//                                  "fail" answers a read with too few or too many bytes and a write
//                                  with 00 (refused),
//                                  "lose" answers a write as done without storing it
//   0x13 Send Data to an including controller (a node "from" named, outside the mock network):
//                                  ACK, response 01, callback (id, 00); a Nonce Get is answered with
//                                  a Nonce Report from that node, a Nonce Report is kept for the next
//                                  encapsulation, an encapsulation is opened with the keys known, and
//                                  every other command is kept for "heard"
//
// Control commands (peer.cjs passes every command it does not know):
//   {"cmd":"ids","homeId":H,"nodeId":N}   what Memory Get ID answers from now on; {"cmd":"ids"} undoes it
//   {"cmd":"learnstatus","status":S,"node":N}   a learn-mode callback with the last Set Learn Mode's id
//   {"cmd":"from","node":N,"command":[...],"encrypt":true}
//                                  the including controller N sends the command; encrypted, it first
//                                  asks the host for a nonce and wraps the command in a Message
//                                  Encapsulation (S0: AES-128 OFB and CBC-MAC) made with the
//                                  all-zero temporary key, or with the network key of the last Network
//                                  Key Set it sent. Answers at once; the exchange runs on its own.
//   {"cmd":"heard","node":N}       the commands the host sent to N, in hex ("980500"), in order
//   {"cmd":"forget"}               no including controllers any more (their keys and what they heard)
//   {"cmd":"memfill","seed":S}     the memory: byte i is (i * 7 + S * 13 + (i >> 8)) & 0xFF, or all 0 for seed 0
//   {"cmd":"memfault","function":F,"address":A,"count":C,"mode":"fail"}  the next C requests of
//                                  function F at address A; {"cmd":"memfault"} clears every fault
"use strict";

const crypto = require("node:crypto");

const SOF = 0x01;
const ACK = 0x06;
const REQ = 0x00;
const RES = 0x01;

function frame(type, functionId, payload) {
    const f = [SOF, payload.length + 3, type, functionId, ...payload, 0];
    let c = 0xff;
    for (let i = 1; i < f.length - 1; i++) c ^= f[i];
    f[f.length - 1] = c;
    return Uint8Array.from(f);
}

// ---- S0 ----
function ecb(key, block) {
    const c = crypto.createCipheriv("aes-128-ecb", key, null);
    c.setAutoPadding(false);
    return Buffer.concat([c.update(block), c.final()]);
}
function s0Keys(net) {
    return { auth: ecb(net, Buffer.alloc(16, 0x55)), enc: ecb(net, Buffer.alloc(16, 0xaa)) };
}
function ofb(key, iv, data) {
    const c = crypto.createCipheriv("aes-128-ofb", key, iv);
    return Buffer.concat([c.update(data), c.final()]);
}
function mac(key, iv, src, dst, encrypted) {
    let data = Buffer.concat([Buffer.from([0x81, src, dst, encrypted.length]), encrypted]);
    if (data.length % 16) data = Buffer.concat([data, Buffer.alloc(16 - (data.length % 16))]);
    let state = ecb(key, iv);
    for (let i = 0; i < data.length; i += 16) {
        const block = Buffer.alloc(16);
        for (let j = 0; j < 16; j++) block[j] = state[j] ^ data[i + j];
        state = ecb(key, block);
    }
    return state.subarray(0, 8);
}
// The parameters of a Message Encapsulation of inner (class, command, parameters).
function encapsulate(net, sender, receiver, src, dst, inner) {
    const { auth, enc } = s0Keys(net);
    const iv = Buffer.concat([sender, receiver]);
    const encrypted = ofb(enc, iv, Buffer.from([0x00, ...inner]));
    return Buffer.concat([sender, encrypted, receiver.subarray(0, 1), mac(auth, iv, src, dst, encrypted)]);
}
// The inner command of an encapsulation's parameters, or null when its MAC does not verify.
function decapsulate(net, receiver, src, dst, params) {
    if (params.length < 8 + 1 + 1 + 8) return null;
    const { auth, enc } = s0Keys(net);
    const sender = params.subarray(0, 8);
    const encrypted = params.subarray(8, params.length - 9);
    if (params[params.length - 9] !== receiver[0]) return null;
    const iv = Buffer.concat([sender, receiver]);
    if (!mac(auth, iv, src, dst, encrypted).equals(params.subarray(params.length - 8))) return null;
    return ofb(enc, iv, encrypted).subarray(1);
}

function createModuleExtras({ moduleMemory, log, mockController, busy }) {
    let write = null; // to the host, logged
    let learnCallbackId = 0;
    let ids = null;
    const faults = [];
    // The including controllers: node id -> { keys, nonces (ours, by first byte), hostNonce waiters, heard }
    const includers = new Map();

    const hostNodeId = () => (ids ? ids.nodeId : mockController.ownNodeId);
    const includer = (id) => {
        if (!includers.has(id)) {
            includers.set(id, { net: Buffer.alloc(16), keys: [Buffer.alloc(16)], ours: new Map(), waiters: [], heard: [] });
        }
        return includers.get(id);
    };
    const send = (bytes) => {
        if (write) write(bytes);
    };
    // An answer still to come counts as work under way (see "busy" in peer.cjs).
    const later = (ms, fn) => {
        if (busy) busy.timers++;
        setTimeout(() => {
            if (busy) busy.timers--;
            fn();
        }, ms);
    };
    const toHost = (source, command) => send(frame(REQ, 0x04, [0x00, source, command.length, ...command]));

    function answerSendData(p) {
        // node, length, command, options, callback id
        const node = p[0];
        if (!includers.has(node) || p.length < 2 || p.length < 2 + p[1] + 2) return false;
        const inc = includers.get(node);
        const command = Buffer.from(p.subarray(2, 2 + p[1]));
        const callbackId = p[2 + p[1] + 1];
        send(Uint8Array.from([ACK]));
        later(5, () => {
            send(frame(RES, 0x13, [0x01]));
            if (callbackId) send(frame(REQ, 0x13, [callbackId, 0x00]));
            later(10, () => heardFromHost(node, inc, command));
        });
        return true;
    }

    function heardFromHost(node, inc, command) {
        if (command[0] === 0x98 && command[1] === 0x40) {
            const nonce = crypto.randomBytes(8);
            inc.ours.set(nonce[0], nonce);
            toHost(node, [0x98, 0x80, ...nonce]);
            return;
        }
        if (command[0] === 0x98 && command[1] === 0x80 && command.length >= 10) {
            const waiter = inc.waiters.shift();
            if (waiter) waiter(Buffer.from(command.subarray(2, 10)));
            return;
        }
        if (command[0] === 0x98 && command[1] === 0x81) {
            const params = command.subarray(2);
            const receiver = params.length >= 9 ? inc.ours.get(params[params.length - 9]) : undefined;
            let inner = null;
            for (const key of receiver ? inc.keys : []) {
                inner = decapsulate(key, receiver, hostNodeId(), node, params);
                if (inner) break;
            }
            if (receiver) inc.ours.delete(receiver[0]);
            inc.heard.push(inner ? inner.toString("hex") : "undecryptable");
            return;
        }
        inc.heard.push(command.toString("hex"));
    }

    function memoryFault(fn, p) {
        if (p.length < 2) return false;
        const address = (p[0] << 8) | p[1];
        const fault = faults.find((f) => f.fn === fn && f.address === address && f.count > 0);
        if (!fault) return false;
        fault.count--;
        send(Uint8Array.from([ACK]));
        const isRead = fn === 0x21 || fn === 0x23;
        later(5, () => {
            if (isRead) {
                // One byte short of a block, one too many for a byte: both are failed reads.
                send(frame(RES, fn, fn === 0x21 ? [0x00, 0x00] : [0x00]));
                return;
            }
            if (fault.mode === "fail") {
                send(frame(RES, fn, [0x00]));
                return;
            }
            send(frame(RES, fn, [0x01]));
            if (fn === 0x24) {
                const length = p.length >= 4 ? (p[2] << 8) | p[3] : 0;
                const callbackId = p[4 + length];
                if (callbackId) send(frame(REQ, 0x24, [callbackId]));
            }
        });
        return true;
    }

    // A request unit from the host (SOF ... checksum); true when answered here.
    function onHostUnit(unit) {
        if (unit.length < 5 || unit[0] !== SOF || unit[2] !== REQ) return false;
        const fn = unit[3];
        const p = unit.subarray(4, unit.length - 1);
        switch (fn) {
            case 0x50:
                learnCallbackId = p[1] ?? 0;
                send(Uint8Array.from([ACK]));
                return true;
            case 0x44:
                send(Uint8Array.from([ACK]));
                return true;
            case 0x10:
                send(Uint8Array.from([ACK]));
                later(5, () => send(frame(RES, 0x10, [0x01])));
                return true;
            case 0x20:
                if (!ids) return false;
                send(Uint8Array.from([ACK]));
                later(5, () =>
                    send(frame(RES, 0x20, [(ids.homeId >>> 24) & 0xff, (ids.homeId >>> 16) & 0xff,
                        (ids.homeId >>> 8) & 0xff, ids.homeId & 0xff, ids.nodeId])),
                );
                return true;
            case 0x13:
                return answerSendData(p);
            case 0x21:
            case 0x22:
            case 0x23:
            case 0x24:
                return memoryFault(fn, p);
            default:
                return false;
        }
    }

    // The including controller's command, encrypted when asked: a nonce from the host first.
    function fromIncluder(node, command, encrypt) {
        const inc = includer(node);
        if (!encrypt) {
            toHost(node, command);
            return;
        }
        const key = inc.net;
        new Promise((resolve, reject) => {
            inc.waiters.push(resolve);
            later(5000, () => reject(new Error("no nonce from the host")));
            toHost(node, [0x98, 0x40]);
        }).then(
            (receiver) => {
                const params = encapsulate(key, crypto.randomBytes(8), receiver, node, hostNodeId(), command);
                toHost(node, [0x98, 0x81, ...params]);
                // The network key it hands over encrypts what follows.
                if (command[0] === 0x98 && command[1] === 0x06 && command.length === 18) {
                    inc.net = Buffer.from(command.slice(2));
                    inc.keys.push(inc.net);
                }
            },
            (e) => log.line(`peer: from ${node}: ${e.message}`),
        );
    }

    function control(req) {
        switch (req.cmd) {
            case "ids":
                ids = req.homeId === undefined ? null : { homeId: Number(req.homeId) >>> 0, nodeId: Number(req.nodeId) & 0xff };
                return { ok: true };
            case "learnstatus": {
                const status = Number(req.status) & 0xff;
                send(frame(REQ, 0x50, [learnCallbackId, status, Number(req.node ?? 0) & 0xff, 0]));
                return { ok: true };
            }
            case "from": {
                const node = Number(req.node);
                if (!(node >= 1 && node <= 232)) return { ok: false, error: "bad node" };
                const command = (req.command ?? []).map((b) => Number(b) & 0xff);
                if (command.length < 2 || command.length > 40) return { ok: false, error: "bad command" };
                fromIncluder(node, command, !!req.encrypt);
                return { ok: true };
            }
            case "forget":
                includers.clear();
                return { ok: true };
            case "heard":
                return { ok: true, heard: includers.get(Number(req.node))?.heard ?? [] };
            case "memfill": {
                const seed = Number(req.seed ?? 0);
                for (let i = 0; i < moduleMemory.length; i++) moduleMemory[i] = seed ? (i * 7 + seed * 13 + (i >> 8)) & 0xff : 0;
                return { ok: true };
            }
            case "memfault":
                if (req.function === undefined) {
                    faults.length = 0;
                    return { ok: true };
                }
                if (!["fail", "lose"].includes(req.mode ?? "fail")) return { ok: false, error: "unknown mode" };
                faults.push({ fn: Number(req.function), address: Number(req.address), count: Number(req.count ?? 1), mode: req.mode ?? "fail" });
                return { ok: true };
            default:
                return undefined;
        }
    }

    return {
        attach(w) {
            write = w;
        },
        onHostUnit,
        control,
    };
}

module.exports = { createModuleExtras, encapsulate, decapsulate };
