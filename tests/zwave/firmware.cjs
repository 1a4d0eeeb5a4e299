// The network of the firmware, AV and reachability tests (run.sh --config tests/zwave/firmware.cjs):
//   2  a binary switch with Basic and Version (application version 3.22)
//   5  an AV control point (generic class 0x03) with Simple AV Control
//   6  a node with Firmware Update Meta Data (0x7A, version 2), which the stock mock lacks: played
//      here from the raw Send Data requests
//   7  a node that acknowledges nothing
// Test frames (class 0xF0) and Simple AV Control Sets are acknowledged here as a node does; the
// stock mock leaves a class it does not know unacknowledged.
//
// Node 6 answers a Meta Data Get with its identifiers, a Request Get with "accepted" and a Get for
// reports 1 and 2, checks the CRC of every report, asks for the next two until the last, then sends
// Status 0xFF. The image it put together goes to "<frame log>.image", a summary of the update
// (reports taken, CRC errors, bytes) to "<frame log>.fw.json".
"use strict";

const fs = require("node:fs");

const FW_NODE = 6;
const DEAF_NODE = 7;
const BATCH = 2;

const logIndex = process.argv.indexOf("--log");
const logPath = logIndex >= 0 ? process.argv[logIndex + 1] : undefined;

function crc16(bytes) {
    let crc = 0x1d0f;
    for (const b of bytes) {
        crc ^= b << 8;
        for (let i = 0; i < 8; i++) crc = crc & 0x8000 ? ((crc << 1) ^ 0x1021) & 0xffff : (crc << 1) & 0xffff;
    }
    return crc;
}

const update = { fragments: new Map(), reports: 0, crcErrors: 0, fragmentSize: 0 };

function writeOut(done) {
    if (!logPath) return;
    const numbers = [...update.fragments.keys()].sort((a, b) => a - b);
    const image = Buffer.concat(numbers.map((n) => update.fragments.get(n)));
    if (done) fs.writeFileSync(logPath + ".image", image);
    fs.writeFileSync(
        logPath + ".fw.json",
        JSON.stringify({ reports: update.reports, crcErrors: update.crcErrors, bytes: image.length, done }),
    );
}

// The node's own frames, as an application command handler request, some milliseconds after the
// transmission they answer, as a node takes.
const NODE_DELAY_MS = 5;
const fromNode = (node, command) => [0x00, 0x04, [0x00, node, command.length, ...command], NODE_DELAY_MS];

// The answers to a Send Data (0x13) request: response, transmit callback, then what the node says.
function sendData(payload) {
    const node = payload[0];
    const len = payload[1] ?? 0;
    const command = payload.slice(2, 2 + len);
    const callbackId = payload[2 + len + 1] ?? 0;
    const sent = (status) => [[0x01, 0x13, [0x01]], ...(callbackId ? [[0x00, 0x13, [callbackId, status]]] : [])];
    if (node === DEAF_NODE) return sent(0x01);
    if (command[0] === 0xf0 || (command[0] === 0x94 && node === 5)) return sent(0x00);
    if (node !== FW_NODE || command[0] !== 0x7a) return null;
    const answers = sent(0x00);
    switch (command[1]) {
        case 0x01:
            update.fragments.clear();
            update.reports = 0;
            update.crcErrors = 0;
            answers.push(fromNode(node, [0x7a, 0x02, 0x00, 0x86, 0x12, 0x34, 0xab, 0xcd]));
            break;
        case 0x03:
            answers.push(fromNode(node, [0x7a, 0x04, 0xff]));
            answers.push(fromNode(node, [0x7a, 0x05, BATCH, 0x00, 0x01]));
            break;
        case 0x06: {
            const report = command.slice(2);
            const number = ((report[0] & 0x7f) << 8) | report[1];
            const last = (report[0] & 0x80) !== 0;
            const fragment = report.slice(2, report.length - 2);
            const crc = (report[report.length - 2] << 8) | report[report.length - 1];
            if (crc16([0x7a, 0x06, ...report.slice(0, report.length - 2)]) !== crc) update.crcErrors++;
            update.reports++;
            update.fragments.set(number, Buffer.from(fragment));
            if (last) {
                writeOut(true);
                answers.push(fromNode(node, [0x7a, 0x07, 0xff]));
            } else if (number % BATCH === 0) {
                const next = number + 1;
                answers.push(fromNode(node, [0x7a, 0x05, BATCH, next >> 8, next & 0xff]));
            }
            break;
        }
        default:
            break;
    }
    return answers;
}

module.exports = {
    rawAnswerSpacingMs: 2,
    rawAnswers(functionId, payload) {
        return functionId === 0x13 ? sendData(payload) : null;
    },
    nodes: [
        {
            id: 2, listening: true, basic: 0x04, generic: 0x10, specific: 0x01,
            capabilities: { firmwareVersion: "3.22" },
            commandClasses: [{ id: 0x20 }, { id: 0x25 }, { id: 0x72, version: 2 }, { id: 0x86, version: 2 }],
        },
        {
            id: 5, listening: true, basic: 0x04, generic: 0x03, specific: 0x01,
            commandClasses: [{ id: 0x94 }, { id: 0x72, version: 2 }, { id: 0x86, version: 2 }],
        },
        {
            id: 6, listening: true, basic: 0x04, generic: 0x10, specific: 0x01,
            commandClasses: [{ id: 0x7a, version: 2 }, { id: 0x72, version: 2 }, { id: 0x86, version: 2 }],
        },
        {
            id: 7, listening: true, basic: 0x04, generic: 0x10, specific: 0x01,
            commandClasses: [{ id: 0x20 }, { id: 0x25 }],
        },
    ],
};
