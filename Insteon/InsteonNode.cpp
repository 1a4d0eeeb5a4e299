#include "Insteon/InsteonNode.h"

#include <memory>

#include "Devices/Device_Basic.h"
#include "Engine/Device_Hubrix.h"
#include "Engine/JobHandler_Hubrix.h"
#include "Insteon/InsteonFrame.h"
#include "Insteon/InsteonJobHandler.h"
#include "KolderLock.h"
#include "LoggerWrapper.h"
#include "NotBuilt.h"
#include "StringUtils.h"

namespace HX
{
namespace
{
const char kHaDeviceId[] = "urn:domovia-com:serviceId:HaDevice1";
const char kInsteonNetworkId[] = "urn:domovia-com:serviceId:InsteonNetwork1";
}  // namespace

InsteonNode::InsteonNode(InsteonJobHandler* pHandler, int iNodeID, Device_Hubrix* pDevice)
    : m_pInsteonJobHandler(pHandler), m_iNodeID(iNodeID), m_pDevice_Hubrix(pDevice)
{
    if (m_pDevice_Hubrix)
        m_pDevice_Hubrix->m_pInsteonNode = this;
}

InsteonNode::~InsteonNode()
{
    for (auto& entry : m_listFailedCommands)
        delete entry.second;
    // A request that reaches the device later must not find a deleted node.
    if (m_pDevice_Hubrix && m_pDevice_Hubrix->m_pInsteonNode == this)
        m_pDevice_Hubrix->m_pInsteonNode = nullptr;
}

Device_Basic* InsteonNode::DeviceBasic()
{
    return m_pDevice_Hubrix ? m_pDevice_Hubrix->m_pDevice_Basic : nullptr;
}

std::string InsteonNode::DeviceName()
{
    Device_Basic* pDevice = DeviceBasic();
    return pDevice ? pDevice->m_sDescription : std::string();
}

void InsteonNode::m_bLastContactFailed_set(bool bFailed)
{
    Device_Basic* pDevice = DeviceBasic();
    if (bFailed == m_bLastContactFailed || !pDevice)
        return;
    LoggerWrapper::GetInstance()->Write(26, "InsteonNode::m_bLastContactFailed_set node %s device %d failed %d",
                                        StringUtils::itoh(m_iNodeID).c_str(), pDevice->m_iDevice_Num, int(bFailed));
    m_bLastContactFailed = bFailed;
    pDevice->SetVariable(kHaDeviceId, "CommFailure", bFailed ? "1" : "0");
    if (m_pInsteonJobHandler)
        m_pInsteonJobHandler->SetVariable(kInsteonNetworkId, "LastError",
                                          ("Node " + std::to_string(m_iNodeID) + " failed").c_str());
}

bool InsteonNode::JobCallBack(nsJobHandler::Job* pJob, bool bSuccess, InsteonNode_JobCallBack* pCallBack)
{
    if (!bSuccess)
        return true;
    Device_Basic* pDevice = DeviceBasic();
    bool bAll = true;
    for (InsteonNode_JobCallBack* p = pCallBack; p; p = p->m_pNext)
    {
        if (p->m_eCallBackType != InsteonNode_JobCallBack::cbt_SetVariable)
            continue;
        if (!pDevice)
        {
            bAll = false;
            continue;
        }
        pDevice->SetVariable(p->m_sServiceId.c_str(), p->m_sVariable.c_str(), p->m_sValue.c_str());
    }
    return bAll;
}

void InsteonNode::QueueFailedCommand(InsteonCommand* pCommand)
{
    if (!pCommand)
        return;
    std::unique_ptr<KolderLock> lock;
    if (m_pInsteonJobHandler && m_pInsteonJobHandler->m_pJobHandler_Hubrix)
        lock.reset(new KolderLock(&m_pInsteonJobHandler->m_pJobHandler_Hubrix->m_mutexVariable, __FILE__, __LINE__));
    LoggerWrapper::GetInstance()->Write(26, "InsteonNode::QueueFailedCommand node %s command %d/%d",
                                        StringUtils::itoh(m_iNodeID).c_str(), pCommand->m_cCmd1, pCommand->m_cCmd2);
    m_listFailedCommands.emplace_back(this, pCommand);
}

bool InsteonNode::ReceivedMessage_Remove(UPnPActionWrapper* pAction)
{
    HX_NOT_BUILT("InsteonNode::ReceivedMessage_Remove");
    return false;
}

int InsteonNode::HandlePollUpdate(InsteonFrame* pFrame)
{
    HX_NOT_BUILT("InsteonNode::HandlePollUpdate");
    return 0;
}

void InsteonNode::ReadALDB()
{
    HX_NOT_BUILT("InsteonNode::ReadALDB");
}
}  // namespace HX
