// The network of the whole-configuration tests: node 2, a binary switch with a meter, notifications,
// Configuration, Node Naming and Association, whose groups a behaviour of this file keeps with zwave-js's own
// Association command classes (the stock mock node has none). Its groups show in the peer's
// "state" answer as "assoc_<group>": the node ids, in the order they were added.
"use strict";

const {
    AssociationCCGet,
    AssociationCCRemove,
    AssociationCCReport,
    AssociationCCSet,
    AssociationCCSupportedGroupingsGet,
    AssociationCCSupportedGroupingsReport,
} = require("@zwave-js/cc/AssociationCC");

const GROUPS = 2;
const MAX_NODES = 5;
const key = (group) => `assoc_${group}`;

const associationBehavior = {
    handleCC(controller, self, cc) {
        if (cc instanceof AssociationCCSupportedGroupingsGet) {
            const report = new AssociationCCSupportedGroupingsReport({ nodeId: controller.ownNodeId, groupCount: GROUPS });
            return { action: "sendCC", cc: report };
        }
        if (cc instanceof AssociationCCSet) {
            if (cc.groupId < 1 || cc.groupId > GROUPS) return { action: "fail" };
            const nodes = self.state.get(key(cc.groupId)) ?? [];
            for (const n of cc.nodeIds) if (!nodes.includes(n) && nodes.length < MAX_NODES) nodes.push(n);
            self.state.set(key(cc.groupId), nodes);
            return { action: "ok" };
        }
        if (cc instanceof AssociationCCRemove) {
            for (let g = 1; g <= GROUPS; g++) {
                if (cc.groupId && cc.groupId !== g) continue;
                const nodes = self.state.get(key(g)) ?? [];
                const keep = cc.nodeIds?.length ? nodes.filter((n) => !cc.nodeIds.includes(n)) : [];
                self.state.set(key(g), keep);
            }
            return { action: "ok" };
        }
        if (cc instanceof AssociationCCGet) {
            const report = new AssociationCCReport({
                nodeId: controller.ownNodeId,
                groupId: cc.groupId,
                maxNodes: MAX_NODES,
                nodeIds: self.state.get(key(cc.groupId)) ?? [],
                reportsToFollow: 0,
            });
            return { action: "sendCC", cc: report };
        }
        return undefined;
    },
};

module.exports = {
    nodes: [
        {
            id: 2, listening: true, secure: false, basic: 4, generic: 16, specific: 1,
            commandClasses: [
                { id: 0x25, version: 1 },
                { id: 0x32, version: 3, caps: { meterType: 1, supportedScales: [0, 2], supportedRateTypes: [1] } },
                { id: 0x70, version: 1, caps: { parameters: [
                    { "#": 3, valueSize: 1, defaultValue: 0 },
                    { "#": 4, valueSize: 2, defaultValue: 0 },
                    { "#": 7, valueSize: 1, defaultValue: 9 },
                ] } },
                { id: 0x71, version: 8, caps: { notificationTypesAndEvents: { 1: [1], 7: [3, 8] } } },
                { id: 0x72, version: 2 },
                { id: 0x77, version: 1, caps: { name: "Kitchen" } },
                { id: 0x85, version: 2 },
                { id: 0x86, version: 2 },
            ],
            behaviors: [associationBehavior],
        },
    ],
};
