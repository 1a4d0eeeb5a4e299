#include "Zigbee/ZigbeeNode.h"

#include <ctype.h>
#include <stdio.h>
#include <string.h>

#include "NotBuilt.h"

namespace HX
{
bool ZigbeeNode::RemoveFromNetwork()
{
    HX_NOT_BUILT("ZigbeeNode::RemoveFromNetwork");
    return false;
}

bool ZigbeeNode::HandleMessage(ZigbeeFrame* pFrame, ZigbeeCommand* pCommand, uint16_t* pCluster,
                               std::map<uint16_t, bool>* pAttributes)
{
    HX_NOT_BUILT("ZigbeeNode::HandleMessage");
    return false;
}

bool ZigbeeNode::m_bEnablePolling_get()
{
    HX_NOT_BUILT("ZigbeeNode::m_bEnablePolling_get");
    return false;
}

bool ZigbeeNode::IsBeingConfigured()
{
    HX_NOT_BUILT("ZigbeeNode::IsBeingConfigured");
    return false;
}

bool ZigbeeNode::m_bLastContactFailed_get()
{
    HX_NOT_BUILT("ZigbeeNode::m_bLastContactFailed_get");
    return false;
}

void ZigbeeNode::m_bLastContactFailed_set(bool bFailed, const char* sReason, bool bForce)
{
    HX_NOT_BUILT("ZigbeeNode::m_bLastContactFailed_set");
}

void ZigbeeNode::stringToEui64(const std::string& sText, unsigned char* pOut, bool bTextOrder)
{
    if (!pOut)
        return;
    memset(pOut, 0, 8);
    // User data and action arguments may hold anything: never more than 8 bytes are written.
    const std::string s = sText.size() > 16 ? sText.substr(sText.size() - 16) : sText;
    int iByte = 0;
    for (int iEnd = (int)s.size(); iEnd > 0 && iByte < 8; iEnd -= 2, iByte++)
    {
        const int iStart = iEnd >= 2 ? iEnd - 2 : 0;
        unsigned iValue = 0;
        for (int i = iStart; i < iEnd && isxdigit((unsigned char)s[i]); i++)
            iValue = iValue * 16 + (isdigit((unsigned char)s[i]) ? s[i] - '0' : (tolower((unsigned char)s[i]) - 'a' + 10));
        pOut[bTextOrder ? 7 - iByte : iByte] = (unsigned char)iValue;
    }
}

std::string ZigbeeNode::eui64ToHexString(const unsigned char* pEui64)
{
    if (!pEui64)
        return "";
    char sText[17];
    for (int i = 0; i < 8; i++)
        snprintf(sText + 2 * i, 3, "%02x", pEui64[7 - i]);
    return sText;
}
}  // namespace HX
