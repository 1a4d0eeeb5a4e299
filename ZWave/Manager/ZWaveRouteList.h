// HX::ZWaveRouteList: the measured links of one node, from which the network manager computes the
// node's explicit routes to the controller; HX::ZWaveRouteLink: one measured link; HX::RouteInfo:
// one computed route.
//
// The heal measures the lists and hands them to the manager (m_pZWaveRouteList_set), which owns
// them from then on, stores them in "/etc/vesk/route.data" and computes the routes from them.
#ifndef ZWAVE_ZWAVEROUTELIST_H
#define ZWAVE_ZWAVEROUTELIST_H

#include <stdint.h>

#include <memory>
#include <vector>

namespace HX
{
class ZWaveNode;

// One measured link of a node.
struct ZWaveRouteLink
{
    ZWaveNode* m_pZWaveNode;  // the neighbour; null: the controller itself (a direct link); not owned
    uint8_t m_cCost;          // 0 to 254, lower is better
};

class ZWaveRouteList
{
public:
    // The links of pOwner (not null; not owned), none yet.
    explicit ZWaveRouteList(ZWaveNode* pOwner) : m_pZWaveNode(pOwner) {}

    ZWaveRouteList(const ZWaveRouteList&) = delete;
    ZWaveRouteList& operator=(const ZWaveRouteList&) = delete;

    // Appends a link to pNeighbor (null: the controller) with that cost; false, nothing added, when
    // the list already holds the 255 links its count can name.
    bool AddLink(ZWaveNode* pNeighbor, uint8_t cCost);
    // Sorts the links by ascending cost, keeping the order of equal costs.
    void Sort();
    // How many links the list holds (at most 255).
    uint8_t m_cLinkCount_get() const { return uint8_t(m_vectLinks.size()); }

    ZWaveNode* m_pZWaveNode;                                   // the owner
    std::vector<std::unique_ptr<ZWaveRouteLink>> m_vectLinks;  // sorted once the file was written
};

// One computed route from a node to the controller.
struct RouteInfo
{
    uint8_t m_cRoute[4];  // repeaters from the node's neighbour towards the controller; 0 unused
    int32_t m_iCost;      // sum of the link costs; -1 marks a route already taken into a text
};
}  // namespace HX

#endif
