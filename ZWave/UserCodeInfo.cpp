#include "ZWave/UserCodeInfo.h"

#include "NotBuilt.h"

namespace HX
{
UserCodeInfo::UserCodeInfo(ZWaveNode* pNode, uint8_t cSlot, int iCodeID)
    : m_iCodeID(iCodeID), m_cSlot(cSlot), m_pZWaveNode(pNode)
{
    HX_NOT_BUILT("UserCodeInfo::UserCodeInfo");
}

UserCodeInfo::~UserCodeInfo()
{
    if (!m_mapUserCodeTimeRestriction.empty())
        HX_NOT_BUILT("UserCodeInfo::~UserCodeInfo");
}
}  // namespace HX
