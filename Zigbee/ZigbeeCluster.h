// HX::ZigbeeCluster: the base of the cluster classes, one object per known ZCL server cluster of
// a node; HX::ZigbeeKnownClusters: the factory that maps a cluster id to its class.
//
// Declared so far: what a node's cluster lists use (the object's poll commands, its deletion).
#ifndef ZIGBEE_ZIGBEECLUSTER_H
#define ZIGBEE_ZIGBEECLUSTER_H

namespace HX
{
class ZigbeeCommand;
class ZigbeeNode;

class ZigbeeCluster
{
public:
    virtual ~ZigbeeCluster() = default;
    // The index-th command of a poll (the caller's), or null.
    virtual ZigbeeCommand* GetPollCommand(int iIndex) { return nullptr; }
};

class ZigbeeKnownClusters
{
public:
    // A new object (the caller's) of the class of the cluster id, bound to pNode; null for a
    // cluster the engine does not know and for a null node.
    static ZigbeeCluster* GetKnownCluster(unsigned short iCluster, ZigbeeNode* pNode);
};
}  // namespace HX

#endif
