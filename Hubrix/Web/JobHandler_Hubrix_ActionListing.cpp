// What a device can do: "actions" lists a device's services with their actions and input
// arguments (JSON, or XML under "root"), and "invoke" is the "Remote Control" page, a plain HTML
// page of links that call "action" and "variableset", so that a browser alone operates the
// controller.
//
// The page shows texts that come from users and devices (names, values) and from description
// files: each is HTML-escaped where it is shown, and URL-encoded (then escaped) where it stands in
// a link, so that no name or value can put markup or script into the page.
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include <json-c/json.h>

#include "Devices/Device_Basic.h"
#include "Devices/Device_Service.h"
#include "Devices/Device_Variable.h"
#include "Devices/UPnPAction.h"
#include "Devices/UPnPService.h"
#include "Devices/UPnPVariable.h"
#include "Engine/Device_Hubrix.h"
#include "Engine/JobHandler_Hubrix.h"
#include "KolderLock.h"
#include "Lua/ImplService.h"
#include "StringUtils.h"
#include "UserData/Scene.h"
#include "UserData/UserData.h"
#include "Web/JsonXmlConversion.h"
#include "Engine/RequestAnswer.h"
#include "Engine/RequestParameters.h"

namespace
{
const char* const kPageHead =
    "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" "
    "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\">\n"
    "<html xmlns=\"http://www.w3.org/1999/xhtml\">\n"
    "<head>\n<title>Remote Control</title>\n</head>\n"
    "<body>\n<br>\n";
const char* const kPageTail = "</body>\n</html>\n";

// A text as it is shown in the page.
std::string Html(const std::string& s)
{
    return StringUtils::HtmlEscape(s);
}

// A text as it stands as a parameter value of a link inside an attribute.
std::string Link(const std::string& s)
{
    return StringUtils::HtmlEscape(StringUtils::URLEncode(s));
}

const char* Name(HX::hxc& list, int i)
{
    return list.m_pszNames && list.m_pszNames[i] ? list.m_pszNames[i] : "";
}

// The service's implementation record lists the action.
bool Implemented(HX::Device_Service* pService, const char* sAction)
{
    return pService->m_pImplService && pService->m_pImplService->m_hxc_ImplAction.GetString(sAction);
}

// The names of the arguments that are not outputs, in order.
std::vector<std::string> InputArguments(HX::UPnPAction* pAction)
{
    std::vector<std::string> vectNames;
    HX::hxc& arguments = pAction->m_hxc_Arguments;
    for (int i = 0; i < arguments.m_iCount; ++i)
        if (arguments.m_piKeys[i] != 1)
            vectNames.push_back(Name(arguments, i));
    return vectNames;
}

// The link of one device on the list page.
std::string DeviceLink(HX::Device_Basic* pDevice)
{
    const std::string sNumber = std::to_string(pDevice->m_iDevice_Num);
    return "<a href=\"data_request?id=hx_invoke&DeviceNum=" + sNumber + "\"> #" + sNumber + " " +
           Html(pDevice->m_sDescription) + "</a><br>\n";
}
}  // namespace

namespace HX
{
int JobHandler_Hubrix::REQ_Actions(const char* sParameters, hxc* pParameters, const char* sInputFormat, char*& pAnswer,
                                   int& iAnswerLength, std::string& sAnswerType)
{
    const char* sDeviceNum = Parameter(pParameters, "DeviceNum");
    const char* sUDN = Parameter(pParameters, "UDN");
    const char* sImplemented = Parameter(pParameters, "Implemented");
    const bool bImplemented = sImplemented && atoi(sImplemented) != 0;

    KolderLock lock(&m_mutexVariable, __FILE__, __LINE__);
    Device_Hubrix* pDevice_Hubrix = sDeviceNum ? m_hxc_Device_Hubrix_Find(StringUtils::BoundedInt(sDeviceNum)) : nullptr;
    if (!pDevice_Hubrix && sUDN)
        pDevice_Hubrix = m_hxc_Device_Hubrix_ByUDN(sUDN);
    Device_Basic* pDevice = pDevice_Hubrix ? pDevice_Hubrix->m_pDevice_Basic : nullptr;
    if (!pDevice)
    {
        SetRequestAnswer(pAnswer, iAnswerLength, sAnswerType, "BAD_DEVICE", "text");
        return 1;
    }

    json_object* pRoot = json_object_new_object();
    json_object* pServiceList = json_object_new_array();
    json_object_object_add(pRoot, "serviceList", pServiceList);
    for (int i = 0; i < pDevice->m_hxc_Device_Service.m_iCount; ++i)
    {
        auto* pService = static_cast<Device_Service*>(pDevice->m_hxc_Device_Service.m_pPointers[i]);
        if (!pService)
            continue;
        json_object* pServiceObject = json_object_new_object();
        json_object* pActionList = json_object_new_array();
        json_object_object_add(pServiceObject, "serviceId", json_object_new_string(pService->m_sServiceId.c_str()));
        json_object_object_add(pServiceObject, "actionList", pActionList);
        json_object_array_add(pServiceList, pServiceObject);
        UPnPService* pDescription = pService->m_pUPnPService;
        for (int j = 0; pDescription && j < pDescription->m_hxc_UPnPAction.m_iCount; ++j)
        {
            auto* pAction = static_cast<UPnPAction*>(pDescription->m_hxc_UPnPAction.m_pPointers[j]);
            if (!pAction || (bImplemented && !Implemented(pService, pAction->m_sName.c_str())))
                continue;
            json_object* pActionObject = json_object_new_object();
            json_object* pArguments = json_object_new_array();
            json_object_object_add(pActionObject, "name", json_object_new_string(pAction->m_sName.c_str()));
            json_object_object_add(pActionObject, "arguments", pArguments);
            json_object_array_add(pActionList, pActionObject);
            hxc& arguments = pAction->m_hxc_Arguments;
            for (int k = 0; k < arguments.m_iCount; ++k)
            {
                if (arguments.m_piKeys[k] == 1)
                    continue;
                json_object* pArgument = json_object_new_object();
                const char* sRelated = static_cast<const char*>(arguments.m_pPointers[k]);
                auto* pVariable =
                    sRelated ? static_cast<UPnPVariable*>(pDescription->m_hxc_UPnPVariable.GetString(sRelated)) : nullptr;
                if (pVariable && !pVariable->m_sDataType.empty())
                    json_object_object_add(pArgument, "dataType", json_object_new_string(pVariable->m_sDataType.c_str()));
                json_object_object_add(pArgument, "name", json_object_new_string(Name(arguments, k)));
                json_object_array_add(pArguments, pArgument);
            }
        }
    }

    AnswerJsonOrXml(pRoot, pAnswer, iAnswerLength, sAnswerType);
    json_object_put(pRoot);
    return 1;
}

int JobHandler_Hubrix::REQ_Invoke(const char* sParameters, hxc* pParameters, const char* sInputFormat, char*& pAnswer,
                                  int& iAnswerLength, std::string& sAnswerType)
{
    if (!m_pUserData)
        return 0;
    const char* sDeviceNum = Parameter(pParameters, "DeviceNum");
    const char* sUDN = Parameter(pParameters, "UDN");
    std::string sPage = kPageHead;

    KolderLock lock(&m_mutexVariable, __FILE__, __LINE__);
    Device_Basic* pDevice = nullptr;
    if (sDeviceNum)
        pDevice = m_pUserData->m_hxc_Device_Basic_Find(StringUtils::BoundedInt(sDeviceNum));
    else if (sUDN)
    {
        pDevice = m_pUserData->m_hxc_Device_Basic_FindByUdn(sUDN);
        if (!pDevice)
            if (Device_Hubrix* pDevice_Hubrix = m_hxc_Device_Hubrix_ByUDN(sUDN))
                pDevice = pDevice_Hubrix->m_pDevice_Basic;
    }
    if (pDevice && pDevice->m_bDeleted)
        pDevice = nullptr;

    if (pDevice)
    {
        const std::string sNumber = std::to_string(pDevice->m_iDevice_Num);
        for (int i = 0; i < pDevice->m_hxc_Device_Service.m_iCount; ++i)
        {
            auto* pService = static_cast<Device_Service*>(pDevice->m_hxc_Device_Service.m_pPointers[i]);
            if (!pService)
                continue;
            const std::string& sServiceId = pService->m_sServiceId;
            sPage += "<br><i>" + Html(sServiceId) + "</i><br>";
            UPnPService* pDescription = pService->m_pUPnPService;
            for (int j = 0; pDescription && j < pDescription->m_hxc_UPnPAction.m_iCount; ++j)
            {
                auto* pAction = static_cast<UPnPAction*>(pDescription->m_hxc_UPnPAction.m_pPointers[j]);
                if (!pAction)
                    continue;
                const std::vector<std::string> vectInputs = InputArguments(pAction);
                sPage += "<a href=\"data_request?id=action&DeviceNum=" + sNumber + "&serviceId=" + Link(sServiceId) +
                         "&action=" + Link(pAction->m_sName);
                for (const std::string& sArgument : vectInputs)
                    sPage += "&" + Link(sArgument) + "=";
                sPage += "\">";
                if (Implemented(pService, pAction->m_sName.c_str()))
                    sPage += "*";
                sPage += Html(pAction->m_sName);
                if (!vectInputs.empty())
                {
                    std::string sNames;
                    for (const std::string& sArgument : vectInputs)
                        sNames += (sNames.empty() ? "" : ",") + sArgument;
                    sPage += " (" + Html(sNames) + ")";
                }
                sPage += "</a><br>\n";
            }
            for (int j = 0; j < pService->m_hxc_Device_Variable.m_iCount; ++j)
            {
                auto* pVariable = static_cast<Device_Variable*>(pService->m_hxc_Device_Variable.m_pPointers[j]);
                if (!pVariable)
                    continue;
                const char* sValue = pVariable->m_szValue_get();
                sPage += "&nbsp;&nbsp;&nbsp;-<a href=\"data_request?id=hx_variableset&DeviceNum=" + sNumber +
                         "&serviceId=" + Link(sServiceId) + "&Variable=" + Link(pVariable->m_sName) +
                         "&Value=" + Link(sValue ? sValue : "") + "\">" + Html(pVariable->m_sName) + "</a><br>\n";
            }
        }
    }
    else
    {
        hxc& devices = m_pUserData->m_hxc_Device_Basic;
        for (int i = 0; i < devices.m_iCount; ++i)
        {
            auto* pTop = static_cast<Device_Basic*>(devices.m_pPointers[i]);
            if (!pTop || pTop->m_bDeleted || pTop->m_pDevice_Basic_Parent)
                continue;
            sPage += DeviceLink(pTop);
            // Every descendant, however deep, stands under its top-most ancestor.
            for (int j = 0; j < devices.m_iCount; ++j)
            {
                auto* pDevice = static_cast<Device_Basic*>(devices.m_pPointers[j]);
                if (pDevice && !pDevice->m_bDeleted && pDevice != pTop && pDevice->m_pDevice_Basic_TopMost() == pTop)
                    sPage += " &nbsp;&nbsp; " + DeviceLink(pDevice);
            }
        }
        sPage += "<br>Scenes:<br>";
        hxc& scenes = m_pUserData->m_hxc_Scene;
        for (int i = 0; i < scenes.m_iCount; ++i)
        {
            auto* pScene = static_cast<Scene*>(scenes.m_pPointers[i]);
            if (!pScene)
                continue;
            const std::string sNumber = std::to_string(pScene->m_iScene_Num);
            sPage += "<a href=\"data_request?id=action&DeviceNum=1&serviceId=urn:domovia-com:serviceId:"
                     "HomeAutomationGateway1&action=RunScene&SceneNum=" +
                     sNumber + "\"> #" + sNumber + " " + Html(pScene->m_sName) + "</a><br>\n";
        }
    }
    sPage += kPageTail;
    HX::SetRequestAnswer(pAnswer, iAnswerLength, sAnswerType, sPage, "html");
    return 1;
}
}  // namespace HX
