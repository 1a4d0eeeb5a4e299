#include "ZWave/Manager/ZWaveRouteList.h"

#include <utility>

namespace HX
{
bool ZWaveRouteList::AddLink(ZWaveNode* pNeighbor, uint8_t cCost)
{
    // The route file stores the count in one byte.
    if (m_vectLinks.size() >= 255)
        return false;
    m_vectLinks.push_back(std::unique_ptr<ZWaveRouteLink>(new ZWaveRouteLink{pNeighbor, cCost}));
    return true;
}

void ZWaveRouteList::Sort()
{
    // Insertion sort: stable, and the lists are short.
    for (size_t i = 1; i < m_vectLinks.size(); ++i)
        for (size_t j = i; j > 0 && m_vectLinks[j - 1]->m_cCost > m_vectLinks[j]->m_cCost; --j)
            std::swap(m_vectLinks[j - 1], m_vectLinks[j]);
}
}  // namespace HX
