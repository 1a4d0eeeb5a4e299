// HX::Device_Hubrix: binding a described device to its implementation files, and carrying out the
// actions that reach it.
//
// An implementation object belongs to the engine and is shared by every device that names the file;
// a device holds it in its own list and in its Lua side's list, which a top-level device shares with
// its children, so that the family's Lua state holds each file's code once.
#include <stdlib.h>
#include <string.h>

#include <string>

#include <ixml.h>
#include <upnp/upnp.h>

#include "Devices/IxmlNodeOf.h"
#include "Devices/Device_Action.h"
#include "Devices/Device_Basic.h"
#include "Devices/DeviceNumbers.h"
#include "Devices/Device_Service.h"
#include "Devices/UPnPActionWrapper.h"
#include "Devices/UPnPService.h"
#include "Engine/ActionError.h"
#include "Engine/Device_Hubrix.h"
#include "Engine/Device_Interface.h"
#include "Engine/JobHandler_Hubrix.h"
#include "LoggerWrapper.h"
#include "Lua/HxImplementation.h"
#include "Lua/ImplAction.h"
#include "Lua/ImplService.h"

namespace HX
{
namespace
{
// The value of the first argument named IgnoreFail ("" when it has no text); null when the request
// has no such argument.
const char* IgnoreFailArgument(UPnPActionWrapper* pWrapper)
{
    UpnpActionRequest* pRequest = pWrapper ? pWrapper->m_pUpnp_Action_Request : nullptr;
    IXML_Document* pDocument = pRequest ? UpnpActionRequest_get_ActionRequest(pRequest) : nullptr;
    IXML_Node* pAction = pDocument ? ixmlNode_getFirstChild(reinterpret_cast<IXML_Node*>(pDocument)) : nullptr;
    for (IXML_Node* pArgument = pAction ? ixmlNode_getFirstChild(pAction) : nullptr; pArgument;
         pArgument = ixmlNode_getNextSibling(pArgument))
    {
        if (ixmlNode_getNodeType(pArgument) != eELEMENT_NODE)
            continue;
        const char* sName = ixmlNode_getNodeName(pArgument);
        if (!sName || strcmp(sName, "IgnoreFail") != 0)
            continue;
        IXML_Node* pText = ixmlNode_getFirstChild(pArgument);
        const char* sValue = pText && ixmlNode_getNodeType(pText) == eTEXT_NODE ? ixmlNode_getNodeValue(pText) : nullptr;
        return sValue ? sValue : "";
    }
    return nullptr;
}

int DeviceNumOrZero(const Device_Hubrix* pDevice)
{
    return pDevice && pDevice->m_pDevice_Basic ? pDevice->m_pDevice_Basic->m_iDevice_Num : 0;
}

// Takes the engine's implementation of sFileName into the device's list and its Lua side's list,
// each once.
HxImplementation* TakeImplementation(Device_Hubrix* pDevice, const char* sFileName)
{
    JobHandler_Hubrix* pEngine = pDevice->m_pDevice_Basic ? pDevice->m_pDevice_Basic->m_pJobHandler_Hubrix : nullptr;
    if (!pEngine || !sFileName || !*sFileName)
        return nullptr;
    // A name with a folder or ".." is registered like any other: its parse fails as a missing file
    // would, and the device then never becomes ready.
    HxImplementation* pImplementation = pEngine->m_hxc_HxImplementation_Find(sFileName, true);
    if (!pImplementation)
        return nullptr;
    const char* sName = pImplementation->m_sFileName.c_str();
    pDevice->m_hxc_HxImplementation.Assign(pImplementation, -1, sName, true, -1);
    pDevice->m_pDevice_Interface->m_hxc_HxImplementation.Assign(pImplementation, -1, sName, true, -1);
    return pImplementation;
}
}  // namespace

bool Device_Hubrix::CreateImplementations()
{
    auto* pLog = LoggerWrapper::GetInstance();
    const int iDevice = DeviceNumOrZero(this);
    if (!m_pDevice_Interface)
        return true;
    if (m_pDevice_Interface->m_bFailedToLoad)
    {
        pLog->Write(1, "Device_Hubrix::CreateImplementations Aborting %d because it failed to load", iDevice);
        return false;
    }
    if (m_pDevice_Basic && m_pDevice_Basic->m_pUPnPDevice)
    {
        pLog->Write(10, "Device_Hubrix::CreateImplementations Aborting %d because it's upnp", iDevice);
        return true;
    }

    IXML_Element* pList = m_pDeviceDoc ? JobHandler_Hubrix::GetChildNodeByName(reinterpret_cast<IXML_Node*>(m_pDeviceDoc),
                                                                                "implementationList", true)
                                       : nullptr;
    for (IXML_Node* pNode = pList ? ixmlNode_getFirstChild(AsNode(pList)) : nullptr; pNode;
         pNode = ixmlNode_getNextSibling(pNode))
    {
        if (ixmlNode_getNodeType(pNode) != eELEMENT_NODE || strcmp(ixmlNode_getNodeName(pNode), "implementationFile") != 0)
            continue;
        if (HxImplementation* pImplementation = CreateImplementation(reinterpret_cast<IXML_Element*>(pNode)))
            pLog->Write(10, "Device_Hubrix::CreateImplementations %d=%p", iDevice, static_cast<void*>(pImplementation));
        else
            pLog->Write(1, "Device_Hubrix::CreateImplementations cannot create implementation %d", iDevice);
    }
    if (m_pDevice_Basic && !m_pDevice_Basic->m_sUpnpImplFilename.empty())
    {
        if (HxImplementation* pImplementation = TakeImplementation(this, m_pDevice_Basic->m_sUpnpImplFilename.c_str()))
            pLog->Write(10, "Device_Hubrix::CreateImplementations %d=%p", iDevice, static_cast<void*>(pImplementation));
        else
            pLog->Write(1, "Device_Hubrix::CreateImplementations cannot create implementation %d", iDevice);
    }
    pLog->Write(10, "Device_Hubrix::CreateImplementations %d # of implementations %d", iDevice,
                m_hxc_HxImplementation.m_iCount);
    return true;
}

HxImplementation* Device_Hubrix::CreateImplementation(_IXML_Element* pImplementationFile)
{
    if (!m_pDevice_Interface)
    {
        LoggerWrapper::GetInstance()->Write(1, "Device_Hubrix::CreateImplementation no topmost for %d", DeviceNumOrZero(this));
        return nullptr;
    }
    return TakeImplementation(this, UPnPService::ElementText(pImplementationFile));
}

void Device_Hubrix::MatchupImplementations()
{
    auto* pLog = LoggerWrapper::GetInstance();
    if (!m_pDevice_Basic)
        return;
    for (int i = 0; i < m_hxc_HxImplementation.m_iCount; ++i)
    {
        auto* pImplementation = static_cast<HxImplementation*>(m_hxc_HxImplementation.m_pPointers[i]);
        if (!pImplementation)
            continue;
        hxc& services = pImplementation->m_hxc_ImplService;
        pLog->Write(10, "Device_Hubrix::MatchupImplementations device %d using implementation: %s with %d services",
                    m_pDevice_Basic->m_iDevice_Num, pImplementation->m_sFileName.c_str(), services.m_iCount);
        for (int j = 0; j < services.m_iCount; ++j)
        {
            auto* pImplService = static_cast<ImplService*>(services.m_pPointers[j]);
            if (!pImplService || !services.m_pszNames || !services.m_pszNames[j])
                continue;
            Device_Service* pService = m_pDevice_Basic->GetDevice_Service(services.m_pszNames[j], true);
            if (!pService)
                continue;
            pService->m_pImplService = pImplService;
            hxc& actions = pImplService->m_hxc_ImplAction;
            for (int k = 0; k < actions.m_iCount; ++k)
            {
                auto* pImplAction = static_cast<ImplAction*>(actions.m_pPointers[k]);
                const char* sAction = actions.m_pszNames ? actions.m_pszNames[k] : nullptr;
                if (!pImplAction || !sAction)
                    continue;
                if (Device_Action* pAction = pService->GetDevice_Action(sAction, true))
                    pAction->m_pImplAction = pImplAction;
            }
        }
    }
}

Device_Hubrix* Device_Hubrix::ImplementingDevice()
{
    // A child whose top-level device handles its children is served by that device's files.
    Device_Interface* pLuaSide = m_pDevice_Interface;
    if (pLuaSide && pLuaSide->m_bHandleChildren && m_pDevice_Basic && m_pDevice_Basic->m_pDevice_Basic_Parent &&
        pLuaSide->m_pDevice_Hubrix)
        return pLuaSide->m_pDevice_Hubrix;
    return this;
}

ImplAction* Device_Hubrix::FindImplAction(int iIndex, const char* sServiceId, const char* sAction)
{
    hxc& implementations = m_hxc_HxImplementation;
    if (!sServiceId || !sAction || iIndex < 0 || iIndex >= implementations.m_iCount)
        return nullptr;
    auto* pImplementation = static_cast<HxImplementation*>(implementations.m_pPointers[iIndex]);
    auto* pImplService =
        pImplementation ? static_cast<ImplService*>(pImplementation->m_hxc_ImplService.GetString(sServiceId)) : nullptr;
    return pImplService ? static_cast<ImplAction*>(pImplService->m_hxc_ImplAction.GetString(sAction)) : nullptr;
}

bool Device_Hubrix::Implements(const char* sServiceId, const char* sAction)
{
    Device_Hubrix* pChosen = ImplementingDevice();
    for (int i = 0; i < pChosen->m_hxc_HxImplementation.m_iCount; ++i)
        if (pChosen->FindImplAction(i, sServiceId, sAction))
            return true;
    return false;
}

void Device_Hubrix::HandleActionRequest(UPnPActionWrapper* pWrapper, Scene_Entry* pScene_Entry)
{
    auto* pLog = LoggerWrapper::GetInstance();
    const int iDevice = DeviceNumOrZero(this);
    Device_Interface* pLuaSide = m_pDevice_Interface;
    Device_Hubrix* pChosen = ImplementingDevice();

    // A device without any Lua side can never start: it is treated as not ready.
    if (!pLuaSide || !pLuaSide->m_bReady)
    {
        pLog->Write(2, "Device_Hubrix::HandleActionRequest %d not ready %p", iDevice, static_cast<void*>(pLuaSide));
        SetError(pWrapper, ACTION_REFUSED, "Device not ready");
        return;
    }
    if (pLuaSide->m_bCommFailure)
    {
        const char* sIgnoreFail = IgnoreFailArgument(pWrapper);
        if (!sIgnoreFail || sIgnoreFail[0] != '1')
        {
            pLog->Write(2, "Device_Hubrix::HandleActionRequest %d comm failure", iDevice);
            SetError(pWrapper, ACTION_REFUSED, "Device communication failure");
            return;
        }
    }

    UpnpActionRequest* pRequest = pWrapper ? pWrapper->m_pUpnp_Action_Request : nullptr;
    const char* sServiceId = pRequest ? UpnpActionRequest_get_ServiceID_cstr(pRequest) : nullptr;
    const char* sAction = pRequest ? UpnpActionRequest_get_ActionName_cstr(pRequest) : nullptr;
    bool bHandled = false;
    hxc& implementations = pChosen->m_hxc_HxImplementation;
    for (int i = 0; sServiceId && sAction && i < implementations.m_iCount; ++i)
    {
        ImplAction* pImplAction = pChosen->FindImplAction(i, sServiceId, sAction);
        if (!pImplAction)
            continue;
        // Every implementation that has the action runs it, on the addressed device.
        pImplAction->HandleActionRequest(this, pWrapper, pScene_Entry);
        bHandled = true;
    }
    if (!bHandled)
    {
        pLog->Write(2, "Device_Hubrix::HandleActionRequest %d none of the %d implementations handled it", iDevice,
                    implementations.m_iCount);
        SetError(pWrapper, ACTION_NOT_IMPLEMENTED, "No implementation");
    }
}
}  // namespace HX
