// A small house on the mock controller (run.sh --config tests/zwave/five_nodes.cjs, or ZWavePeer's
// config): controller 1 and
//   2  a binary switch
//   3  a dimmer (multilevel switch)
//   4  a multilevel sensor (temperature), always listening
//   5  a battery door sensor with Wake Up: it sleeps, and is configured when it wakes up
//   6  an S0 door lock that listens frequently (it wakes on a beam), as most locks do
// The S0 key is the peer's default one ("s0Key" of peer.cjs).
//
// With HX_ZWAVE_BUSY=1 in the peer's environment the module also refuses Send Data as a module
// does while it is busy (response retVal 0, "Transmit Queue Full"): while a transmission is in
// flight, and the first time the host sends to each node, as if the module were still working out
// its route.
"use strict";

const { SendDataRequest, SendDataResponse } = require("@zwave-js/serial/serialapi");

// What the stock mock node leaves unanswered, answered as the door sensor does: Wake Up version
// 2's interval capabilities (5 min to 1 day in steps of 1 min, 1 hour by default; seconds, 3 bytes
// each) and the battery level (90 %).
const u24 = (n) => [(n >> 16) & 0xff, (n >> 8) & 0xff, n & 0xff];
const BATTERY_NODE_REPLIES = [
    { to: [0x84, 0x09], with: [0x84, 0x0a, ...u24(300), ...u24(86400), ...u24(3600), ...u24(60)] },
    { to: [0x80, 0x02], with: [0x80, 0x03, 90] },
];

const refusedOnce = new Set();
let refusals = 0;
const busyModuleBehavior = {
    async onHostMessage(controller, msg) {
        if (!(msg instanceof SendDataRequest)) return false;
        const state = controller.state.get("communicationState");
        const node = msg.getNodeId();
        const busy = (state !== undefined && state !== 0) || !refusedOnce.has(node);
        if (!busy) return false;
        refusedOnce.add(node);
        refusals++;
        controller.state.set("refusals", refusals);
        await controller.sendMessageToHost(new SendDataResponse({ wasSent: false }));
        return true;
    },
};

module.exports = {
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
            id: 4, listening: true, secure: false, basic: 0x04, generic: 0x21, specific: 0x01,
            // Air temperature in degrees Celsius, which the mock reports when asked.
            commandClasses: [{ id: 0x31, version: 5, caps: { sensors: { 1: { supportedScales: [0] } }, getValue: () => 21 } },
                { id: 0x72, version: 2 }, { id: 0x86, version: 2 }],
        },
        {
            id: 5, listening: false, secure: false, basic: 0x04, generic: 0x20, specific: 0x01,
            commandClasses: [{ id: 0x30, version: 1, caps: { supportedSensorTypes: [0x0a] } }, { id: 0x80, version: 1 }, { id: 0x84, version: 2 },
                { id: 0x72, version: 2 }, { id: 0x86, version: 2 }],
            replies: BATTERY_NODE_REPLIES,
        },
        {
            id: 6, listening: false, frequentListening: true, secure: true, basic: 0x04, generic: 0x40, specific: 0x03,
            commandClasses: [{ id: 0x62, version: 2, secure: true }, { id: 0x98, version: 1 },
                { id: 0x72, version: 2 }, { id: 0x86, version: 2 }, { id: 0x63, version: 1, secure: true }],
        },
    ],
    ...(process.env.HX_ZWAVE_BUSY === "1" ? { controllerBehaviors: [busyModuleBehavior] } : {}),
};
