#include "Lua/Lua_Job.h"

#include <stdlib.h>
#include <string.h>
#include <upnp/ixml.h>

#include <memory>

#include "Devices/Device_Basic.h"
#include "Engine/Device_Hubrix.h"
#include "Engine/Device_Interface.h"
#include "Engine/JobHandler_Hubrix.h"
#include "Engine/VariableHold.h"
#include "KolderClock.h"
#include "KolderLock.h"
#include "LoggerWrapper.h"
#include "Lua/ImplAction.h"
#include "Lua/LuaInterface.h"

namespace HX
{
Lua_Job::Lua_Job(JobHandler_Hubrix* pJobHandler_Hubrix, const std::string& sName, const std::string& sKey,
                 Device_Hubrix* pDevice, _IXML_Node* pFirstArgument, ImplAction* pAction)
    : Job(pJobHandler_Hubrix, sName, sKey, pDevice ? pDevice->m_pDevice_Basic : nullptr),
      m_pJobHandler_Hubrix(pJobHandler_Hubrix),
      m_pDevice_Hubrix(pDevice),
      m_pImplAction(pAction),
      m_pLuaInterface(pDevice && pDevice->m_pDevice_Interface ? pDevice->m_pDevice_Interface->m_pLuaInterface
                                                               : nullptr),
      m_hxc_Settings(pJobHandler_Hubrix ? &pJobHandler_Hubrix->m_mutexVariable : nullptr, false, 5)
{
    for (IXML_Node* pArgument = pFirstArgument; pArgument; pArgument = ixmlNode_getNextSibling(pArgument))
    {
        if (ixmlNode_getNodeType(pArgument) != eELEMENT_NODE)
            continue;
        IXML_Node* pText = ixmlNode_getFirstChild(pArgument);
        if (!pText || ixmlNode_getNodeType(pText) != eTEXT_NODE)
            break;
        const char* sValue = ixmlNode_getNodeValue(pText);
        char* sCopy = strdup(sValue ? sValue : "");
        if (m_hxc_Settings.Assign(sCopy, -1, ixmlNode_getNodeName(pArgument), false, -1) < 0)
            free(sCopy);
    }
}

Lua_Job::~Lua_Job()
{
    auto pLock = LockVariable(m_pJobHandler_Hubrix, __FILE__, __LINE__);
    m_hxc_Settings.Free(true);
}

void Lua_Job::Run()
{
    auto* pLog = LoggerWrapper::GetInstance();
    if (m_eJobStatus == JOBSTATUS_WAITING)
    {
        if (KolderClock::Now() < m_tNextRunAttempt)
            return;
        ReturnMessageNotReceived();
        return;
    }
    if (m_pImplAction && m_pLuaInterface)
    {
        const std::string sFunction = m_pImplAction->FunctionName("_job");
        const int iResult =
            m_pLuaInterface->CallFunction_Job(sFunction.c_str(), this, m_pDevice_Hubrix, &m_hxc_Settings, nullptr, 0, nullptr);
        // The call applied the function's results itself; only a Lua error is left to handle.
        if (iResult != 0 && iResult != 1 && iResult != -1)
        {
            pLog->Write(1, "Lua_Job::Run %s failed", ToString().c_str());
            m_eJobStatus_set(JOBSTATUS_FAILED);
        }
        return;
    }
    pLog->Write(1, "Lua_Job::Run %s nothing to do", ToString().c_str());
    m_eJobStatus_set(JOBSTATUS_FAILED);
}

bool Lua_Job::IncomingData(int iPort, const char* pData, int iLength)
{
    if (!m_pImplAction || !m_pImplAction->m_bIncoming || !m_pLuaInterface)
        return false;
    // A finished job is only waiting to be purged: its Lua functions are done with the device.
    if (IsDone())
        return false;
    const std::string sFunction = m_pImplAction->FunctionName("_incoming");
    return m_pLuaInterface->CallFunction_Job(sFunction.c_str(), this, m_pDevice_Hubrix, &m_hxc_Settings, pData,
                                             iLength, nullptr) == 1;
}

void Lua_Job::ReturnMessageNotReceived()
{
    LoggerWrapper::GetInstance()->Write(1, "Lua_Job::ReturnMessageNotReceived %s failed", ToString().c_str());
    m_eJobStatus_set(JOBSTATUS_FAILED);
}
}  // namespace HX
