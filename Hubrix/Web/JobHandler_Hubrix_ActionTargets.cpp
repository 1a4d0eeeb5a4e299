// Targets of the action router that answer for themselves: a device that mirrors a peer
// controller's device (the action goes to the peer's request interface) and a device that stands
// for an imported UPnP device (the action goes to it as SOAP).
#include <string.h>
#include <upnp/ixml.h>
#include <upnp/upnp.h>
#include <upnp/upnptools.h>

#include <string>

#include <json-c/json.h>

#include "Devices/DeviceNumbers.h"
#include "Devices/Device_Basic.h"
#include "Devices/UPnPActionWrapper.h"
#include "Devices/UPnPDevice.h"
#include "Engine/Device_Hubrix.h"
#include "Engine/JobHandler_Hubrix.h"
#include "FileUtils.h"
#include "KolderLock.h"
#include "LoggerWrapper.h"
#include "SecretMask.h"
#include "StringUtils.h"
#include "Devices/ActionRequest.h"

namespace HX
{
namespace
{
// The request's error text holds 180 bytes with its terminator.
const size_t kMaxErrorText = 179;

using ActionRequest::ForEachArgument;
using ActionRequest::SetError;
using ActionRequest::Text;

// At most iMax bytes of s, cut before a UTF-8 continuation byte so that no character is split.
std::string CutUtf8(const std::string& s, size_t iMax)
{
    if (s.size() <= iMax)
        return s;
    size_t iEnd = iMax;
    while (iEnd > 0 && (static_cast<unsigned char>(s[iEnd]) & 0xC0) == 0x80)
        --iEnd;
    return s.substr(0, iEnd);
}
}  // namespace

void JobHandler_Hubrix::ForwardQueloAction(Device_Hubrix* pDevice_Hubrix, UpnpActionRequest* pRequest,
                                           UPnPActionWrapper** ppWrapper, Event* pEvent, Scene_Entry* pScene_Entry)
{
    auto* pLog = LoggerWrapper::GetInstance();
    const char* sServiceId = Text(UpnpActionRequest_get_ServiceID_cstr(pRequest));
    const char* sAction = Text(UpnpActionRequest_get_ActionName_cstr(pRequest));
    int iDevice_Num = 0;
    std::string sUrl, sLoggedUrl;
    {
        KolderLock lock(&m_mutexVariable, __FILE__, __LINE__);
        Device_Basic* pDevice = pDevice_Hubrix ? pDevice_Hubrix->m_pDevice_Basic : nullptr;
        Device_Basic* pTop = pDevice ? pDevice->m_pDevice_Basic_TopMost() : nullptr;
        iDevice_Num = pDevice ? pDevice->m_iDevice_Num : 0;
        const std::string sIp = pTop ? pTop->m_sIP : "";
        if (sIp.empty())
        {
            pLog->Write(1, "JobHandler_Hubrix::ForwardQueloAction no IP for %d/%d", iDevice_Num,
                        pTop ? pTop->m_iDevice_Num : 0);
            SetError(pRequest, ACTION_BAD_REQUEST, "No IP for Device");
            return;
        }
        // Every part is encoded, so that a value holding "&DeviceNum=9" cannot retarget the
        // action on the slave; the slave's request entry decodes them again.
        sUrl = "http://" + sIp + ":3480/data_request?id=action&DeviceNum=" + StringUtils::URLEncode(pDevice->m_sID) +
               "&serviceId=" + StringUtils::URLEncode(sServiceId) + "&action=" + StringUtils::URLEncode(sAction);
        sLoggedUrl = sUrl;
        ForEachArgument(pRequest, [&](const std::string& sName, const std::string& sValue) {
            if (sName.empty() || sName == "UDN" || sName == "DeviceNum" || sName == "serviceId" || sName == "action")
                return;
            const std::string sPart = "&" + StringUtils::URLEncode(sName) + "=";
            sUrl += sPart + StringUtils::URLEncode(sValue);
            // A PIN or password given to the slave never reaches the log.
            sLoggedUrl +=
                sPart + (SecretMask::IsSecretName(sName) ? SecretMask::kMask : StringUtils::URLEncode(sValue));
        });
    }

    unsigned int iSize = 0;
    char* pAnswer = FileUtils::ReadURL(sUrl, iSize, true);
    IXML_Document* pResult = nullptr;
    if (pAnswer && strchr(pAnswer, '<'))
        pResult = ixmlParseBuffer(pAnswer);
    int iLevel = 10;
    if (pResult)
        UpnpActionRequest_set_ActionResult(pRequest, pResult);
    else
    {
        iLevel = 1;
        if (pAnswer)
        {
            std::string sError(pAnswer, iSize);
            if (sError.compare(0, 6, "ERROR:") == 0)
                sError.erase(0, 6);
            UpnpActionRequest_strcpy_ErrStr(pRequest, CutUtf8(sError, kMaxErrorText).c_str());
        }
        UpnpActionRequest_set_ErrCode(pRequest, ACTION_BAD_REQUEST);
    }
    // The answer by its length and start only.
    pLog->Write(iLevel,
                "JobHandler_Hubrix::ForwardQueloAction Device %d url %s service %s action %s ret %d buffer %d:%.40s",
                iDevice_Num, sLoggedUrl.c_str(), sServiceId, sAction, pResult ? 0 : 401, int(iSize),
                pAnswer ? pAnswer : "");
    free(pAnswer);
}

void JobHandler_Hubrix::ForwardUPnPAction(Device_Hubrix* pDevice_Hubrix, UpnpActionRequest* pRequest,
                                          UPnPActionWrapper** ppWrapper, Event* pEvent, Scene_Entry* pScene_Entry)
{
    auto* pLog = LoggerWrapper::GetInstance();
    const char* sServiceId = Text(UpnpActionRequest_get_ServiceID_cstr(pRequest));
    const char* sAction = Text(UpnpActionRequest_get_ActionName_cstr(pRequest));
    int iDevice_Num = 0;
    std::string sControlURL, sServiceType;
    IXML_Document* pAction = nullptr;
    {
        KolderLock lock(&m_mutexVariable, __FILE__, __LINE__);
        Device_Basic* pDevice = pDevice_Hubrix ? pDevice_Hubrix->m_pDevice_Basic : nullptr;
        Device_Basic* pTop = pDevice ? pDevice->m_pDevice_Basic_TopMost() : nullptr;
        UPnPDevice* pTopUPnP = pTop ? pTop->m_pUPnPDevice : nullptr;
        iDevice_Num = pDevice ? pDevice->m_iDevice_Num : 0;
        json_object* pURLs = pDevice ? pDevice->m_pJson_ControlURLs : nullptr;
        if (!json_object_is_type(pURLs, json_type_object) || !pTopUPnP || PeerIp(pTopUPnP).empty())
        {
            pLog->Write(1, "JobHandler_Hubrix::ForwardUPnPAction no control URL's for %d %p %p", iDevice_Num,
                        static_cast<void*>(pURLs), static_cast<void*>(pTopUPnP));
            SetError(pRequest, ACTION_BAD_REQUEST, "No Control URLs for Device");
            return;
        }
        const char* sForeign = nullptr;
        const char* sType = nullptr;
        json_object_object_foreach(pURLs, sKey, pService)
        {
            (void)sKey;
            json_object* pServiceId = nullptr;
            if (!json_object_is_type(pService, json_type_object) ||
                !json_object_object_get_ex(pService, "service", &pServiceId) ||
                strcmp(json_object_get_string(pServiceId), sServiceId) != 0)
                continue;
            json_object* p = nullptr;
            if (json_object_object_get_ex(pService, "Foreign_ControlURL", &p) &&
                json_object_is_type(p, json_type_string))
                sForeign = json_object_get_string(p);
            if (json_object_object_get_ex(pService, "serviceType", &p) && json_object_is_type(p, json_type_string))
                sType = json_object_get_string(p);
            break;
        }
        // Only plain http: the control point speaks nothing else, and no other scheme is ours to
        // open on a stored address.
        if (!sForeign || !sType || strncmp(sForeign, "http://", 7) != 0)
        {
            pLog->Write(1, "JobHandler_Hubrix::ForwardUPnPAction no control/service URL's for %d %p/%p", iDevice_Num,
                        static_cast<const void*>(sForeign), static_cast<const void*>(sType));
            SetError(pRequest, ACTION_BAD_REQUEST, "No Foreign Control URLs for Device");
            return;
        }
        sControlURL = sForeign;
        sServiceType = sType;
        pAction = UpnpMakeAction(sAction, sServiceType.c_str(), 0, nullptr);
        ForEachArgument(pRequest, [&](const std::string& sName, const char* sValue) {
            if (sName.empty() || sName == "DeviceNum" || sName == "serviceId" || sName == "action")
                return;
            UpnpAddToAction(&pAction, sAction, sServiceType.c_str(), sName.c_str(), sValue);
        });
    }

    IXML_Document* pResponse = nullptr;
    const int iResult = UpnpSendActionEx(m_iUpnpClientHandle, sControlURL.c_str(), sServiceType.c_str(), nullptr,
                                         nullptr, pAction, &pResponse);
    if (pAction)
        ixmlDocument_free(pAction);
    if (pResponse)
        UpnpActionRequest_set_ActionResult(pRequest, pResponse);
    pLog->Write(iResult == UPNP_E_SUCCESS ? 10 : 1,
                "JobHandler_Hubrix::ForwardUPnPAction Device %d url %s service %s action %s ret %d", iDevice_Num,
                sControlURL.c_str(), sServiceId, sAction, iResult);
}
}  // namespace HX
