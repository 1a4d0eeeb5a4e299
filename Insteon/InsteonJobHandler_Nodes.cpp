// The handler's side of the node model: node lookup, the devices of nodes, the modem's own link
// for a node, and the variables of nodes that have no device yet.
#include <memory>

#include "Devices/Device_Basic.h"
#include "Engine/Device_Hubrix.h"
#include "Engine/NetworkHost.h"
#include "Engine/VariableHold.h"
#include "Insteon/InsteonFrame.h"
#include "Insteon/InsteonJobHandler.h"
#include "Insteon/InsteonNode.h"
#include "Insteon/InsteonSerial.h"
#include "Insteon/InsteonNumbers.h"
#include "KolderLock.h"
#include "LoggerWrapper.h"
#include "StringUtils.h"

namespace HX
{
std::unique_ptr<KolderLock> InsteonJobHandler::LockVariable(InsteonJobHandler* pHandler)
{
    return HX::LockVariable(pHandler ? pHandler->Host() : nullptr, __FILE__, __LINE__);
}

bool InsteonJobHandler::ManageModemLink(const char* sName, unsigned char cControl, unsigned char cFlags, int iNodeID,
                                        int* piResult, const void** ppResponse)
{
    const unsigned char cData[9] = {cControl,
                                    cFlags,
                                    0x01,
                                    static_cast<unsigned char>(iNodeID >> 16),
                                    static_cast<unsigned char>(iNodeID >> 8),
                                    static_cast<unsigned char>(iNodeID),
                                    0x00,
                                    0x00,
                                    0x00};
    InsteonFrame frame(this, sName, cData, sizeof(cData), IM_MANAGE_ALL_LINK_RECORD, 0);
    InsteonSerial* pLink = m_pInsteonSerial;
    int iResult = pLink ? pLink->Send(&frame) : int(InsteonSerial::sr_NoResponse);
    if (piResult)
        *piResult = iResult;
    if (ppResponse)
        *ppResponse = frame.m_pRes;
    return iResult == InsteonSerial::sr_OK && frame.m_pRes && frame.m_pRes->m_cAckByte == InsteonSerial::m_cAck;
}

InsteonNode* InsteonJobHandler::m_mapInsteonNode_ByID_Find(int iNodeID)
{
    auto lock = LockVariable(this);
    auto it = m_mapInsteonNode.find(iNodeID);
    return it == m_mapInsteonNode.end() ? nullptr : it->second;
}

Device_Hubrix* InsteonJobHandler::GetDeviceForNode(Device_Hubrix* pParent, const char* sAltID, bool bSkipEmbedded)
{
    Device_Basic* pParentDevice = pParent ? pParent->m_pDevice_Basic : nullptr;
    if (!pParentDevice || !sAltID)
        return nullptr;
    hxc& children = pParentDevice->m_hxc_Device_Basic_children;
    for (int i = 0; i < children.m_iCount; ++i)
    {
        auto* pChild = static_cast<Device_Basic*>(children.m_pPointers[i]);
        if (!pChild || pChild->m_bDeleted || !pChild->m_pDevice_Hubrix || (bSkipEmbedded && pChild->m_bEmbedded))
            continue;
        if (pChild->m_sID == sAltID)
            return pChild->m_pDevice_Hubrix;
    }
    return nullptr;
}

bool InsteonJobHandler::SetALDB(InsteonNode* pNode, int iNodeID)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    if (pNode)
        iNodeID = pNode->m_iNodeID;
    std::string sNode = StringUtils::itoh(iNodeID);
    {
        auto lock = LockVariable(this);
        if (!m_bALDBComplete)
        {
            pLog->Write(1, "InsteonJobHandler::SetALDB node %s: the modem's link database is not read whole, no link written",
                        sNode.c_str());
            return false;
        }
        for (const auto& pRecord : m_listIN_AllLinkRecordResponse)
        {
            if (pRecord && pRecord->m_iID == iNodeID)
            {
                pLog->Write(26, "InsteonJobHandler::SetALDB node exists %s", sNode.c_str());
                return true;
            }
        }
    }
    pLog->Write(26, "InsteonJobHandler::SetALDB node %s", sNode.c_str());
    if (ManageModemLink("SetALDB", IM_RECORD_ADD_RESPONDER, IN_LINK_RESPONDER, iNodeID))
        return true;
    pLog->Write(1, "InsteonJobHandler::SetALDB failed node %s", sNode.c_str());
    return false;
}

std::string InsteonJobHandler::GetVariable_tmp(InsteonNode* pNode, const char* sServiceId, const char* sVariable,
                                               bool* pbPresent)
{
    if (pbPresent)
        *pbPresent = false;
    if (!pNode || !sServiceId || !sVariable)
        return std::string();
    auto lock = LockVariable(this);
    auto it = m_mapDevice_Service_tmp.find(pNode->m_iNodeID);
    if (it == m_mapDevice_Service_tmp.end())
        return std::string();
    for (const auto& v : it->second)
    {
        if (v[0] == sServiceId && v[1] == sVariable)
        {
            if (pbPresent)
                *pbPresent = true;
            return v[2];
        }
    }
    return std::string();
}

int InsteonJobHandler::GetVariable_int_tmp(InsteonNode* pNode, const char* sServiceId, const char* sVariable,
                                           int iDefault)
{
    bool bPresent = false;
    std::string s = GetVariable_tmp(pNode, sServiceId, sVariable, &bPresent);
    return bPresent ? atoi(s.c_str()) : iDefault;
}

void InsteonJobHandler::SetVariable_tmp(InsteonNode* pNode, const char* sServiceId, const char* sVariable,
                                        const std::string& sValue)
{
    if (!pNode || !sServiceId || !sVariable)
        return;
    LoggerWrapper::GetInstance()->Write(26, "InsteonJobHandler::SetVariable_tmp node %s serv: %s var: %s value: %s",
                                        StringUtils::itoh(pNode->m_iNodeID).c_str(), sServiceId, sVariable,
                                        sValue.c_str());
    auto lock = LockVariable(this);
    auto& vars = m_mapDevice_Service_tmp[pNode->m_iNodeID];
    for (auto& v : vars)
    {
        if (v[0] == sServiceId && v[1] == sVariable)
        {
            v[2] = sValue;
            return;
        }
    }
    vars.push_back({sServiceId, sVariable, sValue});
}

std::vector<std::array<std::string, 3>> InsteonJobHandler::Variables_tmp(int iNodeID)
{
    auto lock = LockVariable(this);
    auto it = m_mapDevice_Service_tmp.find(iNodeID);
    return it == m_mapDevice_Service_tmp.end() ? std::vector<std::array<std::string, 3>>() : it->second;
}
}  // namespace HX
