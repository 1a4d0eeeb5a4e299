#include "Lua/ImplAction.h"

#include <stdlib.h>
#include <string.h>
#include <upnp/upnp.h>

#include "Devices/DeviceNumbers.h"
#include "Devices/Device_Basic.h"
#include "Devices/UPnPAction.h"
#include "Devices/UPnPActionWrapper.h"
#include "Devices/UPnPService.h"
#include "Engine/ActionError.h"
#include "Engine/Device_Hubrix.h"
#include "Engine/Device_Interface.h"
#include "Engine/JobHandler_Hubrix.h"
#include "LoggerWrapper.h"
#include "Lua/ImplService.h"
#include "Lua/LuaInterface.h"
#include "Lua/Lua_Job.h"

namespace HX
{
namespace
{
// Copies the text of the direct child sName of pAction into sText; false (sText untouched) when
// the child is absent or has no text.
bool CopyText(_IXML_Element* pAction, const char* sName, std::string& sText)
{
    if (!pAction)
        return false;
    const char* s = UPnPService::ElementText(
        JobHandler_Hubrix::GetChildNodeByName(reinterpret_cast<IXML_Node*>(pAction), sName, false));
    if (!s)
        return false;
    sText = s;
    return true;
}

// The first argument element of the request's action element; null without arguments.
IXML_Node* FirstArgument(UPnPActionWrapper* pWrapper)
{
    UpnpActionRequest* pRequest = pWrapper ? pWrapper->m_pUpnp_Action_Request : nullptr;
    IXML_Document* pDocument = pRequest ? UpnpActionRequest_get_ActionRequest(pRequest) : nullptr;
    IXML_Node* pAction = pDocument ? ixmlNode_getFirstChild(reinterpret_cast<IXML_Node*>(pDocument)) : nullptr;
    return pAction ? ixmlNode_getFirstChild(pAction) : nullptr;
}

// The value of an argument element: its first child's when that child is a text node.
const char* ArgumentText(IXML_Node* pArgument)
{
    IXML_Node* pText = ixmlNode_getFirstChild(pArgument);
    if (!pText || ixmlNode_getNodeType(pText) != eTEXT_NODE)
        return nullptr;
    return ixmlNode_getNodeValue(pText);
}

}  // namespace

ImplAction::ImplAction(ImplService* pImplService, UPnPAction* pUPnPAction, _IXML_Element* pAction)
    : m_pImplService(pImplService), m_pUPnPAction(pUPnPAction)
{
    m_bRun = CopyText(pAction, "run", m_sRun);
    m_bJob = CopyText(pAction, "job", m_sJob);
    m_bIncoming = CopyText(pAction, "incoming", m_sIncoming);
    m_bTimeout = CopyText(pAction, "timeout", m_sTimeout);
    m_bIr = CopyText(pAction, "ir", m_sIr);
    m_bIrToggle = CopyText(pAction, "irtoggle", m_sIrToggle);
    m_bIcon = CopyText(pAction, "icon", m_sIcon);
    m_bJobName = CopyText(pAction, "jobname", m_sJobName);
    std::string sButton;
    if (CopyText(pAction, "button", sButton))
        m_iButton = atoi(sButton.c_str());
}

bool ImplAction::Parse()
{
    return m_bRun || m_bJob || m_bIr;
}

std::string ImplAction::FunctionName(const char* sSuffix) const
{
    UPnPService* pService = m_pImplService ? m_pImplService->m_pUPnPService : nullptr;
    std::string sName = pService ? pService->m_sLuaPrefix : std::string();
    sName += "_";
    if (m_pUPnPAction)
        sName += m_pUPnPAction->m_sName;
    return sName + (sSuffix ? sSuffix : "");
}

void ImplAction::GenerateLua(std::string& sCode)
{
    struct Part
    {
        bool bPresent;
        const std::string& sBody;
        const char* sSuffix;
    };
    const Part parts[] = {
        {m_bRun, m_sRun, "_run(hxl_device,hxl_settings)\n"},
        {m_bJob, m_sJob, "_job(hxl_device,hxl_settings,hxl_job)\n"},
        {m_bIncoming, m_sIncoming, "_incoming(hxl_device,hxl_settings,hxl_job,hxl_data)\n"},
        {m_bTimeout, m_sTimeout, "_timeout(hxl_device,hxl_settings)\n"},
    };
    for (const Part& part : parts)
    {
        if (!part.bPresent)
            continue;
        sCode += "function " + FunctionName(part.sSuffix);
        sCode += part.sBody;
        sCode += "\nend\n";
    }
}

void ImplAction::HandleActionRequest(Device_Hubrix* pDevice, UPnPActionWrapper* pWrapper, Scene_Entry* pScene_Entry)
{
    auto* pLog = LoggerWrapper::GetInstance();
    Device_Basic* pBasic = pDevice ? pDevice->m_pDevice_Basic : nullptr;
    JobHandler_Hubrix* pEngine = pBasic ? pBasic->m_pJobHandler_Hubrix : nullptr;
    LuaInterface* pLua = pDevice && pDevice->m_pDevice_Interface ? pDevice->m_pDevice_Interface->m_pLuaInterface : nullptr;

    // The arguments up to the first one without text: later ones are not passed.
    IXML_Node* pFirstArgument = FirstArgument(pWrapper);
    hxc settings(nullptr, false, 5);
    for (IXML_Node* pArgument = pFirstArgument; pArgument; pArgument = ixmlNode_getNextSibling(pArgument))
    {
        if (ixmlNode_getNodeType(pArgument) != eELEMENT_NODE)
            continue;
        const char* sValue = ArgumentText(pArgument);
        if (!sValue)
            break;
        char* sCopy = strdup(sValue);
        if (settings.Assign(sCopy, -1, ixmlNode_getNodeName(pArgument), false, -1) < 0)
            free(sCopy);
    }

    if (m_bRun)
    {
        const std::string sFunction = FunctionName("_run");
        if (!pLua)
            pLog->Write(1, "ImplAction::HandleActionRequest %s device %d has no Lua", sFunction.c_str(),
                        pBasic ? pBasic->m_iDevice_Num : 0);
        else
        {
            std::string sOut;
            const int iResult = pLua->CallFunction_Job(sFunction.c_str(), nullptr, pDevice, &settings, nullptr, 0, &sOut);
            pLog->Write(35, "ImplAction::HandleActionRequest %s returned %d", sFunction.c_str(), iResult);
            // Only an explicit false stops the action; a Lua error was logged by the call.
            if (iResult == -1)
            {
                settings.Free(true);
                SetError(pWrapper, ACTION_NOT_IMPLEMENTED, sOut.empty() ? "Action failed" : sOut.c_str());
                return;
            }
        }
    }
    settings.Free(true);

    if (m_bIr && pEngine)
        pEngine->SendIR(pBasic, m_sIr.c_str());

    if (m_bJob && pEngine)
    {
        auto* pJob = new Lua_Job(pEngine, m_sJobName, m_sIcon, pDevice, pFirstArgument, this);
        const int iJobID = pJob->m_iJobID;
        if (pScene_Entry)
            pJob->m_pScene_Entry_set(pScene_Entry);
        // The answer names the job before the loop can run (and delete) it.
        if (pWrapper)
            pWrapper->m_iJobID = iJobID;
        pEngine->AddJob(pJob, false, false);
        if (pWrapper)
            pWrapper->AddResponse("JobID", std::to_string(iJobID).c_str());
    }
}
}  // namespace HX
