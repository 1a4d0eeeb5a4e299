// Infrared sending: a button of an IR device resolved to its code (the device's overrides, then
// its codeset), codes and buttons handed to the device's transmitter, the overrides stored, the
// multi-code sends of engine alarm 31, and the learning and identify states with the simulated
// learn (alarm 27) and the identification of a learned code (alarm 26).
//
// IR devices are the engine's own: each sends through the transmitter it names, the transceiver
// or a plug-in's, so this code reaches the transceiver only through USB_UIRT/USB_UIRT.h.
#include <json-c/json.h>
#include <stdlib.h>
#include <string.h>
#include <upnp/upnp.h>

#include <string>
#include <vector>

#include "Devices/Device_Basic.h"
#include "Engine/Device_Hubrix.h"
#include "Engine/JobHandler_Hubrix.h"
#include "KolderClock.h"
#include "KolderLock.h"
#include "LoggerWrapper.h"
#include "Lua/ImplAction.h"
#include "Lua/PluginServer.h"
#include "StringUtils.h"
#include "Devices/IrNumbers.h"
#include "Devices/MultiCodeIr.h"
#include "USB_UIRT/USB_UIRT.h"
#include "UserData/SceneJson.h"
#include "UserData/UserData.h"
#include "Devices/ActionRequest.h"
#include "USB_UIRT/IrServiceIds.h"
#include "Devices/DeviceNumbers.h"

namespace HX
{
namespace
{
// The code the simulated learn ends with.
const char kSimulatedCode[] =
    "0000 006D 0022 0002 0157 00AC 0015 0016 0015 0041 0015 0016 0015 0016 0015 0041 0015 0016 0015 0041 0015 0041 "
    "0015 0016 0015 0041 0015 0041 0015 0041 0015 0016 0015 0041 0015 0016 0015 0016 0015 0041 0015 0041 0015 0041 "
    "0015 0041 0015 0016 0015 0016 0015 0016 0015 0041 0015 0016 0015 0016 0015 0016 0015 0016 0015 0041 0015 0041 "
    "0015 0041 0015 0016 0015 0689 0157 0056 0015 0E94";

// The longest identification answer kept.
const size_t kMaxIdentifyAnswer = 64 * 1024;

// An integer member of a JSON object (a number, or a text holding one); false when absent.
bool IntOrTextMember(json_object* pObject, const char* sKey, int& iValue)
{
    json_object* p = nullptr;
    if (!json_object_object_get_ex(pObject, sKey, &p) || !p)
        return false;
    if (json_object_is_type(p, json_type_int))
    {
        iValue = json_object_get_int(p);
        return true;
    }
    return json_object_is_type(p, json_type_string) &&
           IrNumbers::Parse(json_object_get_string(p), -999999999, 999999999, iValue);
}

using SceneJson::TextMember;

// The device's "ir" array, or null.
json_object* IrArray(Device_Basic* pDevice)
{
    json_object* p = nullptr;
    if (!pDevice || !pDevice->m_pJson_UserData ||
        !json_object_object_get_ex(pDevice->m_pJson_UserData, "ir", &p) || !json_object_is_type(p, json_type_array))
        return nullptr;
    return p;
}

// The first override object of the button, or null.
json_object* FindOverride(json_object* pArray, int iButton)
{
    for (size_t i = 0; pArray && i < json_object_array_length(pArray); ++i)
    {
        json_object* pEntry = json_object_array_get_idx(pArray, i);
        int iValue = 0;
        if (json_object_is_type(pEntry, json_type_object) && IntOrTextMember(pEntry, "button", iValue) &&
            iValue == iButton)
            return pEntry;
    }
    return nullptr;
}

// The codeset layout: the number in the text held under key -1 of a list; 0 when none.
int CodesetLayout(hxc* pList)
{
    int iSlot = -1;
    void* p = pList ? pList->GetInt(-1, &iSlot) : nullptr;
    if (!p || pList->m_piExtras[iSlot] != 1)
        return 0;
    return StringUtils::BoundedInt(static_cast<const char*>(p), 0, 1000);
}
}  // namespace

const char* JobHandler_Hubrix::FetchIrCode(int iDevice_Num, int iCodeset, int iButton, bool bUseDeviceCodes)
{
    auto* pLog = LoggerWrapper::GetInstance();
    KolderLock lock(&m_mutexVariable, __FILE__, __LINE__);
    Device_Basic* pDevice = iDevice_Num && m_pUserData ? m_pUserData->m_hxc_Device_Basic_Find(iDevice_Num) : nullptr;
    if (pDevice && bUseDeviceCodes)
    {
        if (json_object* pEntry = FindOverride(IrArray(pDevice), iButton))
        {
            m_cIrToggle ^= 1;
            const char* sToggle = TextMember(pEntry, "toggle");
            if (m_cIrToggle == 1 && sToggle)
                return sToggle;
            if (const char* sCode = TextMember(pEntry, "code"))
                return sCode;
            IntOrTextMember(pEntry, "buttonsource", iButton);
            IntOrTextMember(pEntry, "codeset", iCodeset);
        }
    }
    if (iCodeset == 0 && pDevice)
        iCodeset = pDevice->GetVariable_int(kIrDevice, "Codeset", 0);
    pLog->Write(22, "ZZZ-A2 %d", iCodeset);
    hxc* pList = FetchIrCodeset(iCodeset, pDevice ? pDevice->m_pDevice_Hubrix : nullptr, false);
    if (!pList)
    {
        pLog->Write(1, "JobHandler_Hubrix::FetchIrCode failed codeset %d code %d", iCodeset, iButton);
        return nullptr;
    }
    int iSlot = -1;
    void* pEntry = pList->GetInt(iButton, &iSlot);
    if (!pEntry)
    {
        // Discrete power on and off fall back to the power toggle; the device's overrides are not
        // applied again, so that no chain of overrides can come back here.
        if (iButton == 2 || iButton == 3)
            return FetchIrCode(iDevice_Num, iCodeset, 1, false);
        pLog->Write(1, "JobHandler_Hubrix::FetchIrCode failed code %d in codeset %d count %d", iButton, iCodeset,
                    pList->m_iCount);
        return nullptr;
    }
    const char* sMain = nullptr;
    const char* sToggle = nullptr;
    if (pList->m_piExtras[iSlot] == 1)
    {
        sMain = pList->m_pszNames[iSlot];
        sToggle = static_cast<const char*>(pEntry);
    }
    else
    {
        auto* pAction = static_cast<ImplAction*>(pEntry);
        sMain = pAction->m_sIr.c_str();
        sToggle = pAction->m_bIrToggle ? pAction->m_sIrToggle.c_str() : nullptr;
    }
    if (sToggle && !sToggle[0])
        sToggle = nullptr;
    pLog->Write(10, "JobHandler_Hubrix::FetchIrCode codeset %d code %d toggle %p slot %d code %p", iCodeset, iButton,
                static_cast<const void*>(sToggle), iSlot, static_cast<const void*>(sMain));
    if (sToggle)
    {
        m_cIrToggle ^= 1;
        if (m_cIrToggle == 1)
            return sToggle;
    }
    return sMain;
}

bool JobHandler_Hubrix::FetchIrCodeCopy(int iDevice_Num, int iCodeset, int iButton, bool bUseDeviceCodes,
                                        std::string& sCode)
{
    // Every codeset the resolution can reach is fetched before the lock is taken, so that no
    // download runs under "Variable".
    std::vector<int> vectCodesets;
    {
        KolderLock lock(&m_mutexVariable, __FILE__, __LINE__);
        Device_Basic* pDevice =
            iDevice_Num && m_pUserData ? m_pUserData->m_hxc_Device_Basic_Find(iDevice_Num) : nullptr;
        vectCodesets.push_back(iCodeset ? iCodeset : pDevice ? pDevice->GetVariable_int(kIrDevice, "Codeset", 0) : 0);
        json_object* pArray = bUseDeviceCodes ? IrArray(pDevice) : nullptr;
        for (size_t i = 0; pArray && i < json_object_array_length(pArray); ++i)
        {
            int iOther = 0;
            json_object* pEntry = json_object_array_get_idx(pArray, i);
            if (json_object_is_type(pEntry, json_type_object) && IntOrTextMember(pEntry, "codeset", iOther) &&
                iOther > 0)
                vectCodesets.push_back(iOther);
        }
    }
    for (int iOther : vectCodesets)
    {
        if (iOther > 0)
            FetchIrCodeset(iOther, nullptr, false);
    }
    KolderLock lock(&m_mutexVariable, __FILE__, __LINE__);
    const char* s = FetchIrCode(iDevice_Num, iCodeset, iButton, bUseDeviceCodes);
    if (!s)
        return false;
    sCode = s;
    return true;
}

bool JobHandler_Hubrix::SendIR(Device_Basic* pDevice, const char* sIr)
{
    if (!pDevice || !sIr)
        return false;
    Device_Basic* pTransmitter = nullptr;
    {
        KolderLock lock(&m_mutexVariable, __FILE__, __LINE__);
        pTransmitter = pDevice->m_iCategory_Num == CATEGORY_IR_TX && pDevice->m_pDevice_Hubrix ? pDevice : pDevice->m_pIODevice;
        if (!pTransmitter || !pTransmitter->m_pDevice_Hubrix || pTransmitter->m_pDevice_Hubrix->m_sUDN.empty())
        {
            LoggerWrapper::GetInstance()->Write(2, "JobHandler_Hubrix::SendIR dev %d nothing to send to",
                                                pDevice->m_iDevice_Num);
            return false;
        }
    }
    hxc arguments(nullptr, false, 1);
    arguments.Assign(const_cast<char*>(sIr), 0, "ProntoCode", false, 0);
    RunActionAndRelease(pTransmitter, kIrTransmitter, "SendProntoCode", &arguments, nullptr, nullptr);
    arguments.Free(false);
    return true;
}

void JobHandler_Hubrix::SendIR(Device_Basic* pDevice, int iButton)
{
    if (!pDevice)
        return;
    const std::string sButton = std::to_string(iButton);
    std::string sCodeset;
    Device_Basic* pTarget = pDevice;
    {
        KolderLock lock(&m_mutexVariable, __FILE__, __LINE__);
        if (Device_Basic* pIO = pDevice->m_pIODevice)
        {
            pTarget = pIO;
            const char* s = pDevice->GetVariable(kIrDevice, "Codeset", false);
            if (pIO->GetVariable_int(kIrDevice, "ProprietaryCodeset", 0) == 1 && s && s[0])
                sCodeset = s;
        }
    }
    hxc arguments(nullptr, false, 2);
    arguments.Assign(const_cast<char*>(sButton.c_str()), 0, "Button", false, 0);
    if (!sCodeset.empty())
        arguments.Assign(const_cast<char*>(sCodeset.c_str()), 0, "Codeset", false, 0);
    RunActionAndRelease(pTarget, kIrDevice, "SendCode", &arguments, nullptr, nullptr);
    arguments.Free(false);
}

bool JobHandler_Hubrix::SendIR(Device_Basic* pDevice, UpnpActionRequest* pRequest)
{
    auto* pLog = LoggerWrapper::GetInstance();
    if (!pDevice || !pRequest)
        return false;
    const std::string sServiceId = ActionRequest::Text(UpnpActionRequest_get_ServiceID_cstr(pRequest));
    const std::string sAction = ActionRequest::Text(UpnpActionRequest_get_ActionName_cstr(pRequest));
    int iCodeset = 0;
    bool bHasIO = false;
    {
        KolderLock lock(&m_mutexVariable, __FILE__, __LINE__);
        iCodeset = pDevice->GetVariable_int(kIrDevice, "Codeset", 0);
        bHasIO = pDevice->m_pIODevice != nullptr;
    }
    if (iCodeset == 0)
        return false;
    int iButton = 0, iRepeat = 3;
    if (sServiceId == kIrDevice && sAction == "SendCode")
    {
        ActionRequest::ForEachArgument(pRequest, [&](const char* sName, const char* sValue) {
            int n = 0;
            if (strcmp(sName, "Codeset") == 0 && IrNumbers::Parse(sValue, 1, 999999999, n))
                iCodeset = n;
            else if (strcmp(sName, "Button") == 0)
                iButton = IrNumbers::Parse(sValue, -999999999, 999999999, n) ? n : 0;
            else if (strcmp(sName, "Repeat") == 0)
                iRepeat = IrNumbers::Parse(sValue, 1, 100, n) ? n : 3;
        });
    }
    hxc* pList = FetchIrCodeset(iCodeset, pDevice->m_pDevice_Hubrix, false);
    if (!pList)
    {
        pLog->Write(1, "JobHandler_Hubrix::SendIR bad codeset %d", iCodeset);
        return false;
    }
    int iLayout = 0;
    {
        KolderLock lock(&m_mutexVariable, __FILE__, __LINE__);
        iLayout = CodesetLayout(pList);
    }
    if (iButton == 0)
        iButton = ConvertUpnpToButton(iLayout, sServiceId.c_str(), sAction.c_str());
    std::string sCode;
    if (iButton == 0 || !FetchIrCodeCopy(pDevice->m_iDevice_Num, iCodeset, iButton, true, sCode))
    {
        pLog->Write(1, "JobHandler_Hubrix::SendIR bad button codeset %d type %d/%s/%s data %p", iCodeset, iLayout,
                    sServiceId.c_str(), sAction.c_str(), nullptr);
        return false;
    }
    if (bHasIO)
        return SendIR(pDevice, sCode.c_str()), true;
    if (m_pUSB_UIRT && m_pUSB_UIRT->SendIR(sCode.c_str(), iRepeat))
        return true;
    pLog->Write(1, "JobHandler_Hubrix::SendIR failed codeset %d type %d/%s/%s data %s", iCodeset, iLayout,
                sServiceId.c_str(), sAction.c_str(), sCode.c_str());
    return false;
}

void JobHandler_Hubrix::AssignCode(Device_Basic* pDevice, int iButton, const char* sCode, const char* sToggle,
                                   int iButtonSource, int iCodeset)
{
    KolderLock lock(&m_mutexVariable, __FILE__, __LINE__);
    if (!pDevice || !pDevice->m_pJson_UserData)
        return;
    json_object* pArray = nullptr;
    if (!json_object_object_get_ex(pDevice->m_pJson_UserData, "ir", &pArray))
    {
        pArray = json_object_new_array();
        json_object_object_add(pDevice->m_pJson_UserData, "ir", pArray);
    }
    if (!json_object_is_type(pArray, json_type_array))
        return;
    json_object* pEntry = FindOverride(pArray, iButton);
    if (!pEntry)
    {
        pEntry = json_object_new_object();
        json_object_array_add(pArray, pEntry);
    }
    json_object_object_add(pEntry, "button", json_object_new_int(iButton));
    if (sCode && sCode[0])
        json_object_object_add(pEntry, "code", json_object_new_string(sCode));
    if (sToggle && sToggle[0])
        json_object_object_add(pEntry, "toggle", json_object_new_string(sToggle));
    if (iButtonSource)
        json_object_object_add(pEntry, "buttonsource", json_object_new_int(iButtonSource));
    if (iCodeset)
        json_object_object_add(pEntry, "codeset", json_object_new_int(iCodeset));
    if (m_pUserData)
        m_pUserData->CommitToDatabase(false, true);
}

void JobHandler_Hubrix::DoMultiCodeIr(MultiCodeIr* pMultiCodeIr)
{
    auto* pLog = LoggerWrapper::GetInstance();
    if (!pMultiCodeIr)
        return;
    while (pMultiCodeIr->m_iPosition < pMultiCodeIr->m_sCodes.size())
    {
        const std::string sToken = StringUtils::Tokenize(pMultiCodeIr->m_sCodes, ",", pMultiCodeIr->m_iPosition);
        if (sToken.empty())
            continue;
        if (sToken.compare(0, 2, "P_") == 0)
        {
            int iSeconds = 0;
            if (!IrNumbers::Parse(sToken.substr(2), 0, 3600, iSeconds))
                iSeconds = 0;
            if (m_pAlarmManager && m_pAlarmManager->AddRelativeAlarm(iSeconds, this, ALARM_MULTI_IR, pMultiCodeIr,
                                                                      false, false) > 0)
                return;
            break;
        }
        int iButton = 0;
        if (!IrNumbers::Parse(sToken, -999999999, 999999999, iButton) || iButton == 0)
            continue;
        // A device with a transmitter sends through it; otherwise the USB-UIRT sends, when present.
        Device_Basic* pDevice = nullptr;
        {
            KolderLock lock(&m_mutexVariable, __FILE__, __LINE__);
            pDevice = pMultiCodeIr->m_iDevice && m_pUserData
                          ? m_pUserData->m_hxc_Device_Basic_Find(pMultiCodeIr->m_iDevice)
                          : nullptr;
            if (pDevice && !pDevice->m_pIODevice)
                pDevice = nullptr;
        }
        if (!pDevice && !m_pUSB_UIRT)
            continue;
        std::string sCode;
        if (!FetchIrCodeCopy(pMultiCodeIr->m_iDevice, pMultiCodeIr->m_iCodeset, iButton, true, sCode))
            continue;
        if (pDevice)
            SendIR(pDevice, sCode.c_str());
        else if (!m_pUSB_UIRT->SendIR(sCode.c_str(), 3))
            pLog->Write(2, "JobHandler_Hubrix::DoMultiCodeIr codeset %d device %d code %d data %s result %d",
                        pMultiCodeIr->m_iCodeset, pMultiCodeIr->m_iDevice, iButton, sCode.c_str(), 0);
    }
    delete pMultiCodeIr;
}

void JobHandler_Hubrix::m_cIrLearning_set(char cState)
{
    LoggerWrapper::GetInstance()->Write(10, "JobHandler_Hubrix::m_cIrLearning_set %d UIRT", int(cState));
    KolderLock lock(&m_mutexVariable, __FILE__, __LINE__);
    m_cIrLearning = cState;
    if (m_cIrIdentify != 1)
        return;
    if (cState == 3)
    {
        m_cIrIdentify = 4;
        if (m_pAlarmManager)
            m_pAlarmManager->AddRelativeAlarm(0, this, ALARM_IR_IDENTIFY, nullptr, false, true);
    }
    else if (cState == 2)
    {
        m_cIrIdentify = 2;
        m_sIrIdentify.clear();
    }
}

void JobHandler_Hubrix::m_szLastLearnedIr_set(const char* sCode)
{
    KolderLock lock(&m_mutexVariable, __FILE__, __LINE__);
    m_sLastLearnedIr = sCode ? sCode : "";
}

void JobHandler_Hubrix::SimulateIrLearn(int iCode)
{
    LoggerWrapper::GetInstance()->Write(1, "SIR %d", iCode);
    auto Figures = [this](uint32_t iProgress, uint32_t iQuality) {
        m_iIrLearnProgress = iProgress;
        m_iIrLearnQuality = iQuality;
        m_iIrLearnFrequency = 38400;
    };
    auto Next = [this](int iSeconds, int iStep) {
        if (m_pAlarmManager)
            m_pAlarmManager->AddRelativeAlarm(iSeconds, this, ALARM_IR_SIMULATE,
                                              reinterpret_cast<void*>(intptr_t(iStep)), false, false);
    };
    switch (iCode)
    {
    case 0:
        m_cIrLearning_set(1);
        Figures(10, 40);
        Next(2, 1);
        break;
    case 1:
        Figures(30, 80);
        Next(2, 2);
        break;
    case 2:
        Figures(99, 80);
        Next(3, 3);
        break;
    case 3:
        if (KolderClock::Now() % 2 != 0)
        {
            Figures(100, 80);
            m_szLastLearnedIr_set(kSimulatedCode);
            m_cIrLearning_set(3);
        }
        else
            m_cIrLearning_set(2);
        break;
    default:
        break;
    }
}

void JobHandler_Hubrix::IdentifyLearned()
{
    auto* pLog = LoggerWrapper::GetInstance();
    std::string sPath;
    {
        KolderLock lock(&m_mutexVariable, __FILE__, __LINE__);
        if (m_cIrLearning != 3 || m_sLastLearnedIr.empty())
        {
            m_cIrIdentify = 5;
            return;
        }
        // Every value is percent-encoded: a blank becomes "%20", and no "&" or "#" of a value can
        // add to or end the query.
        sPath = "/identify_code.php?code=" + StringUtils::URLEncode(m_sLastLearnedIr);
        if (!m_sIrIdentify.empty())
        {
            sPath += "&codesets=" + StringUtils::URLEncode(m_sIrIdentify);
            m_sIrIdentify.clear();
        }
    }
    pLog->Write(1, "XXX URL https://%s%s", m_sPluginServer.c_str(), sPath.c_str());
    unsigned iSize = 0;
    char* pAnswer = PluginServer::Request(this, sPath, sPath, iSize, -1);
    pLog->Write(1, "XXX IdentifyLearned got %u\n%.*s", iSize, int(iSize < 2000 ? iSize : 2000),
                pAnswer ? pAnswer : "");
    // The answer is passed on to clients inside a JSON answer: only a JSON object is taken, and
    // it is written anew by the JSON library.
    std::string sResult;
    if (pAnswer && iSize >= 5 && iSize <= kMaxIdentifyAnswer && memchr(pAnswer, '{', iSize < 3 ? iSize : 3))
    {
        json_object* pObject = json_tokener_parse(pAnswer);
        if (json_object_is_type(pObject, json_type_object))
            sResult = json_object_to_json_string_ext(pObject, JSON_C_TO_STRING_PLAIN);
        json_object_put(pObject);
    }
    free(pAnswer);
    KolderLock lock(&m_mutexVariable, __FILE__, __LINE__);
    if (sResult.empty())
        m_cIrIdentify = 5;
    else
    {
        m_sIrIdentify = sResult;
        m_cIrIdentify = 3;
    }
}
}  // namespace HX
