// Two door locks that list S0, as users have them (run.sh --config tests/zwave/s0_decide.cjs, or
// ZWavePeer's config): controller 1 and
//   2  a lock that lists Security (0x98) but was included without it: it has no network key,
//      acknowledges a Nonce Get and never answers it, and takes Door Lock and User Code in the clear
//   3  an S0 door lock: Door Lock and User Code only under S0
//   4  a binary switch included securely
// All listen frequently or always; the locks have five user code slots. The S0 key is the peer's
// default one ("s0Key" of peer.cjs).
"use strict";

const users = { numUsers: 5 };

module.exports = {
    nodes: [
        {
            id: 2, listening: false, frequentListening: true, secure: false, basic: 0x04, generic: 0x40, specific: 0x03,
            commandClasses: [{ id: 0x62, version: 2 }, { id: 0x98, version: 1 }, { id: 0x72, version: 2 },
                { id: 0x86, version: 2 }, { id: 0x63, version: 1, caps: users }],
        },
        {
            id: 3, listening: false, frequentListening: true, secure: true, basic: 0x04, generic: 0x40, specific: 0x03,
            commandClasses: [{ id: 0x62, version: 2, secure: true }, { id: 0x98, version: 1 },
                { id: 0x72, version: 2 }, { id: 0x86, version: 2 }, { id: 0x63, version: 1, secure: true, caps: users }],
        },
        {
            id: 4, listening: true, secure: true, basic: 0x04, generic: 0x10, specific: 0x01,
            commandClasses: [{ id: 0x25, version: 1 }, { id: 0x98, version: 1 }, { id: 0x72, version: 2 },
                { id: 0x86, version: 2 }],
        },
    ],
};
