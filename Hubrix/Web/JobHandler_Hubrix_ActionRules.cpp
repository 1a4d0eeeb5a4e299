// The engine-wide rules around every device action, whatever network or plug-in carries it out:
// relative and ranged thermostat setpoints, a dimmer switched on at its last level, and the
// completion of the answer (job id, output arguments the handler left out, "OK").
#include <stdlib.h>
#include <string.h>
#include <upnp/ixml.h>
#include <upnp/upnp.h>

#include <string>
#include <vector>

#include "Devices/Device_Basic.h"
#include "Devices/DeviceNumbers.h"
#include "Devices/UPnPAction.h"
#include "Devices/UPnPActionWrapper.h"
#include "Devices/UPnPService.h"
#include "Engine/Device_Hubrix.h"
#include "Engine/JobHandler_Hubrix.h"
#include "LoggerWrapper.h"
#include "StringUtils.h"
#include "UserData/UserData.h"
#include "Devices/ServiceIds.h"
#include "Devices/ActionRequest.h"

namespace HX
{
namespace
{
enum class SetpointKind
{
    Heat,
    Cool,
    Auto
};

using ActionRequest::Text;

// The leading decimal number of the text; text that does not start with one reads as 0.
double LeadingDecimal(const std::string& s)
{
    return strtod(s.c_str(), nullptr);
}

// The piece iIndex of s split at cDelimiter; "" when there are fewer pieces.
std::string Piece(const std::string& s, char cDelimiter, size_t iIndex)
{
    size_t iStart = 0;
    for (size_t i = 0; i < iIndex; ++i)
    {
        const size_t iNext = s.find(cDelimiter, iStart);
        if (iNext == std::string::npos)
            return "";
        iStart = iNext + 1;
    }
    const size_t iEnd = s.find(cDelimiter, iStart);
    return s.substr(iStart, iEnd == std::string::npos ? std::string::npos : iEnd - iStart);
}

IXML_Element* ActionElement(UpnpActionRequest* pRequest)
{
    IXML_Document* pDocument = UpnpActionRequest_get_ActionRequest(pRequest);
    IXML_Node* pNode = pDocument ? ixmlNode_getFirstChild(&pDocument->n) : nullptr;
    return pNode && ixmlNode_getNodeType(pNode) == eELEMENT_NODE ? reinterpret_cast<IXML_Element*>(pNode) : nullptr;
}

void Refuse(UpnpActionRequest* pRequest, const char* sText)
{
    UpnpActionRequest_set_ErrCode(pRequest, ACTION_REFUSED);
    UpnpActionRequest_strcpy_ErrStr(pRequest, sText);
}
}  // namespace

bool JobHandler_Hubrix::ConfirmGlobalActionRules(Device_Hubrix* pDevice_Hubrix, UPnPActionWrapper* pWrapper,
                                                 Event* pEvent, Scene_Entry* pScene_Entry)
{
    auto* pLog = LoggerWrapper::GetInstance();
    pLog->Write(35, "JobHandler_Hubrix::ConfirmGlobalActionRules start");
    Device_Basic* pDevice = pDevice_Hubrix ? pDevice_Hubrix->m_pDevice_Basic : nullptr;
    UpnpActionRequest* pRequest = pWrapper ? pWrapper->m_pUpnp_Action_Request : nullptr;
    if (!pDevice || !pRequest)
        return true;

    // Setpoints: relative ones become absolute, then every one is checked against the device's Range.
    const bool bHeatService = pWrapper->ServiceEquals(kSetpointHeat);
    const bool bCoolService = pWrapper->ServiceEquals(kSetpointCool);
    const char* sReceived = pWrapper->m_Variable_Find("NewCurrentSetpoint", false);
    if ((bHeatService || bCoolService || pWrapper->ServiceEquals(kSetpoint)) &&
        pWrapper->ActionEquals("SetCurrentSetpoint") && sReceived)
    {
        const std::string sAsReceived = sReceived;
        const std::string sMode = Text(pDevice->GetVariable(kHvacUserMode, "ModeStatus", true));
        // A cool-service request while the mode is heating counts as heat: the mode says what runs.
        SetpointKind eKind = SetpointKind::Auto;
        if (bHeatService || sMode == "HeatOn" || sMode == "EconomyHeatOn")
            eKind = SetpointKind::Heat;
        else if (bCoolService || sMode == "CoolOn")
            eKind = SetpointKind::Cool;

        if (sAsReceived[0] == '>' || sAsReceived[0] == '<')
        {
            double fOffset = LeadingDecimal(sAsReceived.substr(1));
            if (sAsReceived[0] == '<')
                fOffset = -fOffset;
            const std::string sAll = Text(pDevice->GetVariable(kSetpoint, "AllSetpoints", true));
            if (fOffset == 0 || sAll.empty())
            {
                pLog->Write(1, "JobHandler_Hubrix::ConfirmGlobalActionRules %d can't offset", pDevice->m_iDevice_Num);
                Refuse(pRequest, "GET_LANG(temp_no_offset,ERROR No temp to offset)");
                return false;
            }
            const double fHeat = LeadingDecimal(Piece(sAll, ',', 0));
            const double fCool = LeadingDecimal(Piece(sAll, ',', 1));
            const double fAuto = LeadingDecimal(Piece(sAll, ',', 2));
            const double fBase = eKind == SetpointKind::Heat ? fHeat : eKind == SetpointKind::Cool ? fCool : fAuto;
            const double fNew = fBase + fOffset;
            SetChildNode(ActionElement(pRequest), "NewCurrentSetpoint", StringUtils::ftos(fNew, 1).c_str());
            pLog->Write(35,
                        "JobHandler_Hubrix::ConfirmGlobalActionRules dev %d service %s all was %s sp %s offset %lf heat %lf "
                        "cool %lf auto %lf mode %s temp %lf",
                        pDevice->m_iDevice_Num, Text(UpnpActionRequest_get_ServiceID_cstr(pRequest)), sAll.c_str(),
                        sAsReceived.c_str(), fOffset, fHeat, fCool, fAuto, sMode.c_str(), fNew);
        }

        const std::string sRange = Text(pDevice->GetVariable(kSetpoint, "Range", true));
        pLog->Write(35, "JobHandler_Hubrix::ConfirmGlobalActionRules range: %s value: %s", sRange.c_str(),
                    sAsReceived.c_str());
        if (sRange.empty())
            return true;
        const std::string sValue = Text(pWrapper->m_Variable_Find("NewCurrentSetpoint", true));
        const double fValue = LeadingDecimal(sValue);
        const bool bFahrenheitController = m_pUserData && m_pUserData->m_bFahrenheit;
        bool bFahrenheit = bFahrenheitController;
        if (sValue.find_first_of("Cc") != std::string::npos)
            bFahrenheit = false;
        else if (sValue.find_first_of("Ff") != std::string::npos)
            bFahrenheit = true;
        std::string sPart = Piece(sRange, ';', 0);
        if (eKind == SetpointKind::Heat && !Piece(sRange, ';', 2).empty())
            sPart = Piece(sRange, ';', 2);
        else if (eKind == SetpointKind::Cool && !Piece(sRange, ';', 1).empty())
            sPart = Piece(sRange, ';', 1);
        const std::string sUnitRange = Piece(sPart, '/', bFahrenheit ? 1 : 0);
        const double fMin = LeadingDecimal(Piece(sUnitRange, ',', 0));
        const double fMax = LeadingDecimal(Piece(sUnitRange, ',', 1));
        const bool bOutOfRange = fValue < fMin || fValue > fMax;
        pLog->Write(bOutOfRange ? 2 : 35,
                    "JobHandler_Hubrix::ConfirmGlobalActionRules oor: %d value %lf min %lf max %lf f:%d %s (%s)",
                    int(bOutOfRange), fValue, fMin, fMax, int(bFahrenheitController), sRange.c_str(), sPart.c_str());
        if (bOutOfRange)
        {
            Refuse(pRequest, "ERROR: Temperature is out of range");
            return false;
        }
        return true;
    }

    // A dimmer switched on comes back at the level it had, not at full brightness.
    if (pDevice->m_iCategory_Num == CATEGORY_DIMMABLE_SWITCH && pWrapper->ServiceEquals(kSwitchPower) &&
        pWrapper->ActionEquals("SetTarget") && pWrapper->m_Variable_int_Find("newTargetValue", 0) == 1)
    {
        const char* sLast = pDevice->GetVariable(kDimming, "LoadLevelLast", false);
        if (sLast)
        {
            const std::string sLevel = sLast;
            UpnpActionRequest_strcpy_ServiceID(pRequest, kDimming);
            UpnpActionRequest_strcpy_ActionName(pRequest, "SetLoadLevelTarget");
            SetChildNode(ActionElement(pRequest), "newLoadlevelTarget", sLevel.c_str());
            pLog->Write(2, "JobHandler_Hubrix::ConfirmGlobalActionRules replaced binary on with dim %s", sLevel.c_str());
        }
    }
    return true;
}

void JobHandler_Hubrix::GlobalPostProcessingRules(Device_Hubrix* pDevice_Hubrix, UPnPActionWrapper* pWrapper)
{
    auto* pLog = LoggerWrapper::GetInstance();
    pLog->Write(35, "JobHandler_Hubrix::GlobalPostProcessingRules start");
    if (!pWrapper || !pWrapper->ServiceEquals(kHvacUserMode) || !pWrapper->ActionEquals("SetModeTarget"))
        return;
    Device_Basic* pDevice = pDevice_Hubrix ? pDevice_Hubrix->m_pDevice_Basic : nullptr;
    // Copies: the follow-up actions run while this request's document is still in use.
    const std::string sHeat = Text(pWrapper->m_Variable_Find("Heat", true));
    const std::string sCool = Text(pWrapper->m_Variable_Find("Cool", true));
    struct FollowUp
    {
        const std::string& sValue;
        const char* sLog;
        const char* sService;
    };
    const FollowUp followUps[] = {
        {sHeat, "JobHandler_Hubrix::GlobalPostProcessingRules set heat to %s", kSetpointHeat},
        {sCool, "JobHandler_Hubrix::GlobalPostProcessingRules set cool to %s", kSetpointCool},
    };
    for (const FollowUp& followUp : followUps)
    {
        if (followUp.sValue.empty())
            continue;
        pLog->Write(35, followUp.sLog, followUp.sValue.c_str());
        hxc arguments(nullptr, false, 1);
        arguments.Assign(const_cast<char*>(followUp.sValue.c_str()), -1, "NewCurrentSetpoint", false, -1);
        RunActionAndRelease(pDevice, followUp.sService, "SetCurrentSetpoint", &arguments);
    }
}

void JobHandler_Hubrix::ConfirmReturnArguments(Device_Hubrix* pDevice_Hubrix, UPnPActionWrapper* pWrapper)
{
    auto* pLog = LoggerWrapper::GetInstance();
    UpnpActionRequest* pRequest = pWrapper ? pWrapper->m_pUpnp_Action_Request : nullptr;
    if (!pRequest)
        return;
    GlobalPostProcessingRules(pDevice_Hubrix, pWrapper);

    UPnPService* pService = pWrapper->m_pUPnPService;
    IXML_Document* pHandlerResult = UpnpActionRequest_get_ActionResult(pRequest);
    IXML_Node* pHandlerResponse = pHandlerResult ? ixmlNode_getFirstChild(&pHandlerResult->n) : nullptr;
    // A handler that queued a job may have named it already; the answer names it once.
    const bool bNamed = pHandlerResponse && GetChildNodeByName(pHandlerResponse, "JobID", true);
    if (pWrapper->m_iJobID != 0 && pService && !bNamed)
    {
        // The job id is a courtesy: failing to add it must not turn a queued action into a failure.
        const int iError = UpnpActionRequest_get_ErrCode(pRequest);
        const std::string sError = Text(UpnpActionRequest_get_ErrStr_cstr(pRequest));
        pWrapper->AddResponse("JobID", std::to_string(pWrapper->m_iJobID).c_str());
        UpnpActionRequest_set_ErrCode(pRequest, iError);
        UpnpActionRequest_strcpy_ErrStr(pRequest, sError.c_str());
    }
    if (UpnpActionRequest_get_ErrCode(pRequest) != ACTION_OK)
        return;

    auto* pAction = pService ? static_cast<UPnPAction*>(
                                   pService->m_hxc_UPnPAction.GetString(UpnpActionRequest_get_ActionName_cstr(pRequest)))
                             : nullptr;
    Device_Basic* pDevice = pDevice_Hubrix ? pDevice_Hubrix->m_pDevice_Basic : nullptr;
    for (int i = 0; pAction && i < pAction->m_hxc_Arguments.m_iCount; ++i)
    {
        const char* sName = pAction->m_hxc_Arguments.m_pszNames ? pAction->m_hxc_Arguments.m_pszNames[i] : nullptr;
        if (!sName || pAction->m_hxc_Arguments.m_piKeys[i] != 1)
            continue;
        IXML_Document* pResult = UpnpActionRequest_get_ActionResult(pRequest);
        IXML_Node* pResponse = pResult ? ixmlNode_getFirstChild(&pResult->n) : nullptr;
        if (pResponse && GetChildNodeByName(pResponse, sName, true))
            continue;
        pLog->Write(2, "JobHandler_Hubrix::ConfirmReturnArguments missing %s", sName);
        const char* sRelated = static_cast<const char*>(pAction->m_hxc_Arguments.m_pPointers[i]);
        if (!sRelated || !sRelated[0])
        {
            pLog->Write(1, "JobHandler_Hubrix::ConfirmReturnArguments no related state");
            continue;
        }
        const char* sValue = pDevice ? pDevice->GetVariable(pService->m_sServiceId.c_str(), sRelated, false) : nullptr;
        if (!sValue)
            sValue = pService->GetVariableValue(sRelated);
        const std::string sCopy = Text(sValue);
        pWrapper->AddResponse(sName, sCopy.c_str());
        if (UpnpActionRequest_get_ErrCode(pRequest) != ACTION_OK)
            return;
    }

    if (!UpnpActionRequest_get_ActionResult(pRequest))
        pWrapper->AddResponse("OK", "OK");
}
}  // namespace HX
