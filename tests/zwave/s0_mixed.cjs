// A network where not every node that offers S0 uses it, as users have them (run.sh --config
// tests/zwave/s0_mixed.cjs, or ZWavePeer's config): controller 1 and
//   2  a binary switch that lists Security (0x98) but was included without it: it has no network
//      key, acknowledges a Nonce Get and never answers it
//   3  a binary switch included securely that takes every class in the clear: its Security
//      Commands Supported Report names no class
//   4  an S0 door lock that listens frequently, with one user code slot
// The S0 key is the peer's default one ("s0Key" of peer.cjs).
"use strict";

module.exports = {
    nodes: [
        {
            id: 2, listening: true, secure: false, basic: 0x04, generic: 0x10, specific: 0x01,
            commandClasses: [{ id: 0x25, version: 1 }, { id: 0x98, version: 1 }, { id: 0x72, version: 2 },
                { id: 0x86, version: 2 }],
        },
        {
            id: 3, listening: true, secure: true, basic: 0x04, generic: 0x10, specific: 0x01,
            commandClasses: [{ id: 0x25, version: 1 }, { id: 0x98, version: 1 }, { id: 0x72, version: 2 },
                { id: 0x86, version: 2 }],
        },
        {
            id: 4, listening: false, frequentListening: true, secure: true, basic: 0x04, generic: 0x40, specific: 0x03,
            commandClasses: [{ id: 0x62, version: 2, secure: true }, { id: 0x98, version: 1 },
                { id: 0x72, version: 2 }, { id: 0x86, version: 2 }, { id: 0x63, version: 1, secure: true }],
        },
    ],
};
