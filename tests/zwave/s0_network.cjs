// A network with one plainly included node that lists Security beside an S0 lock (run.sh --config
// tests/zwave/s0_network.cjs, or ZWavePeer's config): controller 1 and
//   2  a binary switch that lists Security (0x98) but was included without it: it acknowledges a
//      Nonce Get and never answers it, and takes Binary Switch in the clear
//   3  an S0 door lock: Door Lock and User Code only under S0; five user code slots
//   4  a plain binary switch
//   5  a plain multilevel switch
// The lock listens frequently, the others always. The S0 key is the peer's default one.
"use strict";

// The same switch as node 2 of s0_mixed.cjs.
const plainSwitchListingSecurity = require("./s0_mixed.cjs").nodes.find((n) => n.id === 2);

module.exports = {
    nodes: [
        plainSwitchListingSecurity,
        {
            id: 3, listening: false, frequentListening: true, secure: true, basic: 0x04, generic: 0x40, specific: 0x03,
            commandClasses: [{ id: 0x62, version: 2, secure: true }, { id: 0x98, version: 1 },
                { id: 0x72, version: 2 }, { id: 0x86, version: 2 },
                { id: 0x63, version: 1, secure: true, caps: { numUsers: 5 } }],
        },
        {
            id: 4, listening: true, basic: 0x04, generic: 0x10, specific: 0x01,
            commandClasses: [{ id: 0x25, version: 1 }, { id: 0x72, version: 2 }, { id: 0x86, version: 2 }],
        },
        {
            id: 5, listening: true, basic: 0x04, generic: 0x11, specific: 0x01,
            commandClasses: [{ id: 0x26, version: 1 }, { id: 0x72, version: 2 }, { id: 0x86, version: 2 }],
        },
    ],
};
