// The data request "action" (one device, a list of devices, whole categories) and the delayed part
// of the IP-request log.
#include <stdlib.h>
#include <string.h>
#include <upnp/ixml.h>
#include <upnp/upnp.h>

#include <string>
#include <vector>

#include "Devices/CategoryList.h"
#include "Devices/Device_Basic.h"
#include "Devices/DeviceNumbers.h"
#include "Engine/Device_Hubrix.h"
#include "Engine/JobHandler_Hubrix.h"
#include "LoggerWrapper.h"
#include "UserData/UserData.h"
#include "Web/JsonXmlConversion.h"
#include "Engine/RequestAnswer.h"
#include "Engine/RequestParameters.h"
#include "ZWave/ZWave.h"
#include "Devices/ServiceIds.h"

namespace HX
{
namespace
{
const int kAllLights = 999;

// Frees the result document a request holds, if any.
void ReleaseResult(UpnpActionRequest* pRequest)
{
    if (IXML_Document* pResult = UpnpActionRequest_get_ActionResult(pRequest))
        ixmlDocument_free(pResult);
    UpnpActionRequest_set_ActionResult(pRequest, nullptr);
}

// The pieces of a comma list, each read as a decimal integer (text without a leading number is 0).
std::vector<int> Numbers(const char* sList)
{
    std::vector<int> vectNumbers;
    const std::string s = sList ? sList : "";
    size_t iStart = 0;
    while (iStart <= s.size())
    {
        size_t iEnd = s.find(',', iStart);
        if (iEnd == std::string::npos)
            iEnd = s.size();
        vectNumbers.push_back(atoi(s.substr(iStart, iEnd - iStart).c_str()));
        iStart = iEnd + 1;
    }
    return vectNumbers;
}

// Runs an action whose outcome nobody reads.
void RunSilently(JobHandler_Hubrix* pEngine, Device_Basic* pDevice, const char* sServiceId, const char* sAction,
                 hxc* pParameters)
{
    pEngine->RunActionAndRelease(pDevice, sServiceId, sAction, pParameters);
}
}  // namespace

int JobHandler_Hubrix::REQ_Action(const char* sParameters, hxc* pParameters, const char* sInputFormat, char*& pAnswer,
                                  int& iAnswerLength, std::string& sAnswerType)
{
    const char* sServiceId = Parameter(pParameters, "serviceId");
    const char* sAction = Parameter(pParameters, "action");
    const char* sDeviceNum = Parameter(pParameters, "DeviceNum");
    const char* sUDN = Parameter(pParameters, "UDN");
    const char* sDeviceType = Parameter(pParameters, "DeviceType");
    const char* sCategory = Parameter(pParameters, "Category");
    if (!sServiceId || !sAction)
    {
        LoggerWrapper::GetInstance()->Write(1, "JobHandler_Hubrix::REQ_Action can't find service %s / action %s",
                                            sServiceId ? sServiceId : "(null)", sAction ? sAction : "(null)");
        SetRequestAnswer(pAnswer, iAnswerLength, sAnswerType, "error: no service/action", "text");
        return 1;
    }
    if (sCategory && sCategory[0])
        return REQ_Action_Category(sServiceId, sAction, sCategory, pParameters, sInputFormat, pAnswer, iAnswerLength,
                                   sAnswerType);
    if (sDeviceNum && strchr(sDeviceNum, ','))
        return REQ_Action_Devices(sServiceId, sAction, sDeviceNum, pParameters, sInputFormat, pAnswer, iAnswerLength,
                                  sAnswerType);

    // The gateway's service ignores every device parameter.
    Device_Basic* pDevice = nullptr;
    if (strcmp(sServiceId, kGateway) != 0 && m_pUserData)
    {
        if (sDeviceNum)
            pDevice = m_pUserData->m_hxc_Device_Basic_Find(atoi(sDeviceNum));
        if (!pDevice && sUDN)
        {
            pDevice = m_pUserData->m_hxc_Device_Basic_FindByUdn(sUDN);
            if (!pDevice)
                if (Device_Hubrix* pDevice_Hubrix = m_hxc_Device_Hubrix_ByUDN(sUDN))
                    pDevice = pDevice_Hubrix->m_pDevice_Basic;
        }
        if (!pDevice && sDeviceType)
            pDevice = m_pUserData->m_hxc_Device_Basic_FindByType(sDeviceType);
    }
    return REQ_Action(pDevice, sServiceId, sAction, pParameters, sInputFormat, pAnswer, iAnswerLength, sAnswerType);
}

int JobHandler_Hubrix::REQ_Action(Device_Basic* pDevice, const char* sServiceId, const char* sAction, hxc* pParameters,
                                  const char* sInputFormat, char*& pAnswer, int& iAnswerLength,
                                  std::string& sAnswerType)
{
    UpnpActionRequest* pRequest = UpnpActionRequest_new();
    if (!pRequest)
    {
        SetRequestAnswer(pAnswer, iAnswerLength, sAnswerType, "ERROR: ", "text");
        return 1;
    }
    // Every parameter of the request is an argument of the action, the routing ones included.
    const int iError = RunAction(pDevice, sServiceId, sAction, pParameters, pRequest, nullptr, nullptr);
    IXML_Document* pResult = UpnpActionRequest_get_ActionResult(pRequest);
    if (iError != 0)
    {
        SetRequestError(pAnswer, iAnswerLength, sAnswerType, UpnpActionRequest_get_ErrStr_cstr(pRequest));
    }
    else if (pResult && sAnswerType == "json")
    {
        char* sJson = nullptr;
        int iLength = 0;
        if (ConvertXmlToJson(&pResult->n, &sJson, &iLength) && sJson)
        {
            free(pAnswer);
            pAnswer = sJson;
            iAnswerLength = iLength;
            sAnswerType = "json";
        }
        else
            SetRequestAnswer(pAnswer, iAnswerLength, sAnswerType, "ERROR: Internal Error", "text");
    }
    else if (pResult && sAnswerType != "text")
    {
        DOMString sXml = ixmlPrintDocument(pResult);
        SetRequestAnswer(pAnswer, iAnswerLength, sAnswerType, sXml ? sXml : "", "xml");
        if (sXml)
            ixmlFreeDOMString(sXml);
    }
    else
        SetRequestAnswer(pAnswer, iAnswerLength, sAnswerType, "OK", "text");
    ReleaseResult(pRequest);
    UpnpActionRequest_delete(pRequest);
    return 1;
}

int JobHandler_Hubrix::REQ_Action_Devices(const char* sServiceId, const char* sAction, const char* sDeviceList,
                                          hxc* pParameters, const char* sInputFormat, char*& pAnswer,
                                          int& iAnswerLength, std::string& sAnswerType)
{
    bool bAnswered = false;
    for (int iDevice_Num : Numbers(sDeviceList))
    {
        Device_Basic* pDevice = m_pUserData ? m_pUserData->m_hxc_Device_Basic_Find(iDevice_Num) : nullptr;
        if (!pDevice)
            continue;
        // The first device found gives the answer; the others run silently.
        if (!bAnswered)
            REQ_Action(pDevice, sServiceId, sAction, pParameters, sInputFormat, pAnswer, iAnswerLength, sAnswerType);
        else
            RunSilently(this, pDevice, sServiceId, sAction, pParameters);
        bAnswered = true;
    }
    if (!bAnswered)
    {
        LoggerWrapper::GetInstance()->Write(1, "JobHandler_Hubrix::REQ_Action_Devices no devices for %s", sDeviceList);
        SetRequestAnswer(pAnswer, iAnswerLength, sAnswerType, "error: no devices", "text");
    }
    return 1;
}

int JobHandler_Hubrix::REQ_Action_Category(const char* sServiceId, const char* sAction, const char* sCategoryList,
                                           hxc* pParameters, const char* sInputFormat, char*& pAnswer,
                                           int& iAnswerLength, std::string& sAnswerType)
{
    auto* pLog = LoggerWrapper::GetInstance();
    bool bAnswered = false;
    for (const CategoryItem& item : ReadCategoryList(sCategoryList))
    {
        const int iCategory = item.iCategory;
        if (iCategory == CATEGORY_NONE)
            break;
        // One Z-Wave command can reach several plain switches at once: the first of each kind
        // leads and carries the others' node ids.
        std::vector<Device_Basic*> vectRun;
        Device_Basic* pBinaryLeader = nullptr;
        Device_Basic* pMultiLeader = nullptr;
        std::string sBinaryNodes, sMultiNodes;
        hxc* pDevices = m_pUserData ? &m_pUserData->m_hxc_Device_Basic : nullptr;
        for (int i = 0; pDevices && i < pDevices->m_iCount; ++i)
        {
            auto* pDevice = static_cast<Device_Basic*>(pDevices->m_pPointers[i]);
            if (!pDevice || pDevice->m_bNoBulk)
                continue;
            const bool bMatches =
                iCategory == kAllLights
                    ? pDevice->m_iCategory_Num == CATEGORY_DIMMABLE_SWITCH ||
                          (pDevice->m_iCategory_Num == CATEGORY_SWITCH && pDevice->m_iSubCategory_Num >= 1 &&
                           pDevice->m_iSubCategory_Num <= 3)
                    : pDevice->m_iCategory_Num == iCategory;
            if (!bMatches)
                continue;
            int iNodeID = 0;
            ZWave::SharedSwitch eSwitch = ZWave::SharedSwitch::None;
            if (ZWave::SharedSwitchNode(pDevice, iNodeID, eSwitch))
            {
                Device_Basic** ppLeader = nullptr;
                std::string* psNodes = nullptr;
                if (eSwitch == ZWave::SharedSwitch::Binary)
                    ppLeader = &pBinaryLeader, psNodes = &sBinaryNodes;
                else if (eSwitch == ZWave::SharedSwitch::Multilevel)
                    ppLeader = &pMultiLeader, psNodes = &sMultiNodes;
                if (ppLeader && *ppLeader)
                {
                    *psNodes += (psNodes->empty() ? "" : ",") + std::to_string(iNodeID);
                    pLog->Write(999, "RAVAZA-AC  dev %d binary %d / %s multi %d / %s", pDevice->m_iDevice_Num,
                                pBinaryLeader ? pBinaryLeader->m_iDevice_Num : 0, sBinaryNodes.c_str(),
                                pMultiLeader ? pMultiLeader->m_iDevice_Num : 0, sMultiNodes.c_str());
                    continue;
                }
                if (ppLeader)
                    *ppLeader = pDevice;
            }
            vectRun.push_back(pDevice);
        }
        if (pBinaryLeader || pMultiLeader || !sBinaryNodes.empty() || !sMultiNodes.empty())
            pLog->Write(35, "JobHandler_Hubrix::REQ_Action_Category binary %d / %s multi %d / %s",
                        pBinaryLeader ? pBinaryLeader->m_iDevice_Num : 0, sBinaryNodes.c_str(),
                        pMultiLeader ? pMultiLeader->m_iDevice_Num : 0, sMultiNodes.c_str());

        for (Device_Basic* pDevice : vectRun)
        {
            // The leaders carry the other nodes for this run only.
            const std::string* psExtra = pDevice == pBinaryLeader && !sBinaryNodes.empty()  ? &sBinaryNodes
                                         : pDevice == pMultiLeader && !sMultiNodes.empty() ? &sMultiNodes
                                                                                            : nullptr;
            int iExtraSlot = -1;
            if (psExtra && pParameters)
                iExtraSlot = pParameters->Assign(const_cast<char*>(psExtra->c_str()), -1, "ExtraNodes", false, -1);
            if (!bAnswered)
                REQ_Action(pDevice, sServiceId, sAction, pParameters, sInputFormat, pAnswer, iAnswerLength, sAnswerType);
            else
                RunSilently(this, pDevice, sServiceId, sAction, pParameters);
            bAnswered = true;
            if (iExtraSlot >= 0)
                pParameters->RemoveSlot(iExtraSlot);
        }
    }
    if (!bAnswered)
    {
        pLog->Write(1, "JobHandler_Hubrix::REQ_Action_Category no devices for %s", sCategoryList);
        SetRequestAnswer(pAnswer, iAnswerLength, sAnswerType, "error: no devices", "text");
    }
    return 1;
}
}  // namespace HX
