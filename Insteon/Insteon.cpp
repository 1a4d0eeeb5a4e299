#include "Insteon/Insteon.h"

#include <string>

#include "Devices/Device_Basic.h"
#include "Devices/UPnPActionWrapper.h"
#include "Engine/ActionError.h"
#include "Engine/Device_Hubrix.h"
#include "Insteon/INJob_SendData.h"
#include "Insteon/InsteonFrame.h"
#include "Insteon/InsteonJobHandler.h"
#include "Insteon/InsteonNode.h"
#include "LoggerWrapper.h"
#include "NotBuilt.h"

namespace HX
{
Insteon::Insteon(JobHandler_Hubrix* pJobHandler, Device_Hubrix* pDevice_Hubrix)
    : m_pJobHandler(pJobHandler), m_pDevice_Hubrix(pDevice_Hubrix)
{
    HX_NOT_BUILT("Insteon::Insteon");
}

Insteon::~Insteon() {}

bool Insteon::Start()
{
    HX_NOT_BUILT("Insteon::Start");
    return false;
}

void Insteon::Reload()
{
    HX_NOT_BUILT("Insteon::Reload");
}

void Insteon::HandleActionRequest(Device_Hubrix* pDevice_Hubrix, UPnPActionWrapper* pWrapper, Scene_Entry* pScene_Entry)
{
    InsteonJobHandler* pHandler = m_pInsteonJobHandler;
    if (!pWrapper)
        return;
    int iStatus = pHandler ? int(pHandler->m_eInsteonStatus) : 0;
    if (iStatus != InsteonJobHandler::is_OK && iStatus != InsteonJobHandler::is_Configuring)
    {
        SetError(pWrapper, -116, "Insteon not ready");
        return;
    }
    if (!pDevice_Hubrix || pDevice_Hubrix == m_pDevice_Hubrix)
    {
        HX_NOT_BUILT("Insteon::HandleActionRequest network service");
        return;
    }
    Device_Basic* pDevice = pDevice_Hubrix->m_pDevice_Basic;
    if (!pDevice)
        return;
    if (pDevice->m_bNoChildSync)
    {
        InsteonNode::ReceivedX10Message(pHandler, pDevice, pWrapper);
        return;
    }
    InsteonNode* pNode = pDevice_Hubrix->m_pInsteonNode;
    if (!pNode)
        return;
    InsteonNodeCommandList listCommand;
    std::string sDescription;
    pNode->ReceivedMessage(pWrapper, listCommand, sDescription);
    std::string sName = (sDescription.empty() ? std::string("childcmd") : sDescription) + " node " + pDevice->m_sID;
    for (auto& entry : listCommand)
    {
        InsteonCommand* pCommand = entry.second;
        bool bPurge = pCommand->m_ePurgePriorCommand != InsteonCommand::ppc_Keep;
        auto* pJob = new INJob_SendData(entry.first, pCommand, pHandler, sName, "", INJob_SendData::mt_ReplyIfExpected,
                                        pCommand->m_cCmd1, pCommand->m_cCmd2);
        if (pScene_Entry)
            pJob->m_pScene_Entry_set(pScene_Entry);
        int iJobID = pJob->m_iJobID;
        if (!pHandler->AddJob(pJob, false, false))
        {
            delete pJob;
            continue;
        }
        pWrapper->m_iJobID = iJobID;
        // The command stays the job's; the purge only reads it while the job is queued.
        if (bPurge)
            pHandler->PurgeSendData(pCommand, pNode, pJob);
    }
}
}  // namespace HX
