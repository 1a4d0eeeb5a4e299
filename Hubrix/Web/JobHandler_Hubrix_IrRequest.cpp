// The request "ir": buttons and codes sent, multi-code sends started, codesets fetched, learning
// and identification, overrides assigned, IR devices created and given their codeset.
//
// Numbers of the request are read strictly: a number that is given but is no decimal number
// within its bounds answers "ERROR" and changes nothing.
#include <json-c/json.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "Devices/Device_Basic.h"
#include "Engine/Device_Hubrix.h"
#include "Engine/JobHandler_Hubrix.h"
#include "KolderLock.h"
#include "LoggerWrapper.h"
#include "StringUtils.h"
#include "Devices/IrNumbers.h"
#include "Devices/MultiCodeIr.h"
#include "USB_UIRT/USB_UIRT.h"
#include "UserData/UserData.h"
#include "Engine/RequestAnswer.h"
#include "Devices/ServiceIds.h"
#include "USB_UIRT/IrServiceIds.h"

namespace HX
{
extern const char* const g_IrDeviceCategories[11];

// The default names of created IR devices, by the codeset layout of their type.
const char* const g_IrDeviceCategories[11] = {
    "GET_LANG(IR_TV,TV)",           "GET_LANG(IR_CABLE,Cable)",         "GET_LANG(IR_VIDEO,Video Accessory)",
    "GET_LANG(IR_SATELLITE,Satellite)", "GET_LANG(IR_VCR_DVR,VCR-DVR)", "GET_LANG(IR_LASERDISC,Laser Disc)",
    "GET_LANG(IR_DVD,DVD)",         "GET_LANG(IR_AV_RECVR,AV Receiver)", "GET_LANG(IR_AMPLIFIER,Amplifier)",
    "GET_LANG(IR_CD,Compact Disc)", "GET_LANG(IR_HOME_CONTROL,Home Control)"};

namespace
{
const long kIrMaxNumber = 999999999;

bool Is(const std::string& s, const char* sWhat)
{
    return s == sWhat;
}

bool IrStartsWith(const char* s, const char* sPrefix)
{
    return s && strncmp(s, sPrefix, strlen(sPrefix)) == 0;
}

// The learn figures as the status answers give them.
std::string LearnStatus(int iStatus, uint32_t iProgress, uint32_t iQuality, uint32_t iFrequency)
{
    char s[200];
    snprintf(s, sizeof(s), "{ \"status\": %d, \"progress\": %d, \"quality\": %d, \"frequency\": %d }", iStatus,
             int(iProgress), int(iQuality), int(iFrequency));
    return s;
}

// The request's parameters by name (null when absent).
struct IrParameters
{
    hxc* pParameters;
    const char* operator()(const char* sName) const
    {
        return pParameters ? static_cast<const char*>(pParameters->GetString(sName)) : nullptr;
    }
};

// The actions' steps below answer with their text, or with "" when the request fails: REQ_IR then
// logs the action and answers "ERROR".

// "button_down" and "button": a button's code (or a multi-code send) through the transceiver, or
// through the device's transmitter.
std::string PressButton(JobHandler_Hubrix& engine, const IrParameters& P, Device_Basic* pDevice, int iDevice_Num,
                        bool bViaTransmitter, int iRepeat)
{
    auto* pLog = LoggerWrapper::GetInstance();
    const char* sCodeset = P("codeset");
    const char* sButton = P("button") ? P("button") : P("code");
    const char* sTest = P("test");
    int iCodeset = 0;
    if (!sButton || !IrNumbers::ParseOptional(sCodeset, 0, kIrMaxNumber, 0, iCodeset))
        return std::string();
    if (IrStartsWith(sButton, "M="))
    {
        auto* pRecord = new MultiCodeIr(iDevice_Num, iCodeset, sButton + 2);
        if (!engine.m_pAlarmManager || engine.m_pAlarmManager->AddRelativeAlarm(
                                           0, &engine, JobHandler_Hubrix::ALARM_MULTI_IR, pRecord, false, false) <= 0)
        {
            delete pRecord;
            return std::string();
        }
        return "OK";
    }
    const char* sNumber = IrStartsWith(sButton, "C=") ? sButton + 2 : sButton;
    int iButton = 0;
    if (!IrNumbers::Parse(sNumber, -kIrMaxNumber, kIrMaxNumber, iButton))
        return std::string();
    if (bViaTransmitter)
    {
        bool bProprietary = false;
        {
            KolderLock lock(&engine.m_mutexVariable, __FILE__, __LINE__);
            bProprietary =
                pDevice->m_pIODevice && pDevice->m_pIODevice->GetVariable_int(kIrDevice, "ProprietaryCodeset", 0) == 1;
        }
        if (bProprietary)
        {
            engine.SendIR(pDevice, iButton);
            return "OK";
        }
    }
    std::string sCode;
    if (iButton == 0 || !engine.FetchIrCodeCopy(iDevice_Num, iCodeset, iButton, !IrStartsWith(sTest, "1"), sCode))
    {
        pLog->Write(2, "JobHandler_Hubrix::REQ_IR codeset %s code %s data %s result %d", sCodeset ? sCodeset : "(null)",
                    sButton, "(null)", 0);
        return std::string();
    }
    if (bViaTransmitter)
    {
        engine.SendIR(pDevice, sCode.c_str());
        return "OK";
    }
    if (engine.m_pUSB_UIRT && !engine.m_pUSB_UIRT->SendIR(sCode.c_str(), iRepeat))
    {
        pLog->Write(2, "JobHandler_Hubrix::REQ_IR codeset %s code %s data %s result %d", sCodeset ? sCodeset : "(null)",
                    sButton, sCode.c_str(), 0);
        return std::string();
    }
    return "OK";
}

bool IsLearningAction(const std::string& sAction)
{
    for (const char* s :
         {"learn", "identify", "learnstatus", "lastlearn", "assignlearn", "assign", "testlearn", "identifystatus"})
        if (Is(sAction, s))
            return true;
    return false;
}

// Learning and identification: starting them, their status, the last learned code, assigning and
// testing it.
std::string LearningAction(JobHandler_Hubrix& engine, const IrParameters& P, const std::string& sAction,
                           Device_Basic* pDevice, int iDevice_Num, int iSimulate, int iRepeat)
{
    auto* pLog = LoggerWrapper::GetInstance();
    if (Is(sAction, "learn") || Is(sAction, "identify"))
    {
        int iTimeout = 0;
        if (!IrNumbers::ParseOptional(P("timeout"), 0, kIrMaxNumber, 0, iTimeout))
            return std::string();
        if (Is(sAction, "identify"))
        {
            KolderLock lock(&engine.m_mutexVariable, __FILE__, __LINE__);
            engine.m_cIrIdentify = 1;
            engine.m_sIrIdentify = P("codesets") ? P("codesets") : "";
        }
        if (iSimulate != 0)
        {
            if (!engine.m_pAlarmManager ||
                engine.m_pAlarmManager->AddRelativeAlarm(0, &engine, JobHandler_Hubrix::ALARM_IR_SIMULATE, nullptr,
                                                         false, false) <= 0)
                return std::string();
            return "OK";
        }
        if (!engine.m_pUSB_UIRT || !engine.m_pUSB_UIRT->StartLearning(iTimeout))
            return std::string();
        return "OK";
    }

    if (Is(sAction, "learnstatus"))
    {
        char cState = 0;
        {
            KolderLock lock(&engine.m_mutexVariable, __FILE__, __LINE__);
            cState = engine.m_cIrLearning;
        }
        return LearnStatus(cState, engine.m_iIrLearnProgress, engine.m_iIrLearnQuality, engine.m_iIrLearnFrequency);
    }

    if (Is(sAction, "lastlearn"))
    {
        std::string sCode;
        {
            KolderLock lock(&engine.m_mutexVariable, __FILE__, __LINE__);
            if (engine.m_cIrLearning == 3)
                sCode = engine.m_sLastLearnedIr;
        }
        if (sCode.empty())
            return "ERROR";
        json_object* pText = json_object_new_string(sCode.c_str());
        const std::string sAnswer = std::string("{ \"pronto\": ") + json_object_to_json_string(pText) + " }";
        json_object_put(pText);
        return sAnswer;
    }

    if (Is(sAction, "assignlearn") || Is(sAction, "assign"))
    {
        const char* sButton = P("button");
        int iButton = 0, iButtonSource = 0, iCodeset = 0;
        if (sButton &&
            !IrNumbers::Parse(IrStartsWith(sButton, "C=") ? sButton + 2 : sButton, -kIrMaxNumber, kIrMaxNumber, iButton))
            return std::string();
        if (!IrNumbers::ParseOptional(P("buttonsource"), -kIrMaxNumber, kIrMaxNumber, 0, iButtonSource) ||
            !IrNumbers::ParseOptional(P("codeset"), 0, kIrMaxNumber, 0, iCodeset))
            return std::string();
        KolderLock lock(&engine.m_mutexVariable, __FILE__, __LINE__);
        if (Is(sAction, "assignlearn"))
        {
            if (engine.m_cIrLearning != 3 || engine.m_sLastLearnedIr.empty() || !pDevice || iButton == 0)
            {
                pLog->Write(1, "JobHandler_Hubrix::REQ_IR assignlearn m_cIrLearning=%d device %d button=%d last=%s",
                            int(engine.m_cIrLearning), iDevice_Num, iButton,
                            engine.m_sLastLearnedIr.empty() ? "(null)" : engine.m_sLastLearnedIr.c_str());
                return std::string();
            }
            const std::string sCode = engine.m_sLastLearnedIr;
            engine.AssignCode(pDevice, iButton, sCode.c_str(), nullptr, 0, 0);
            return "OK";
        }
        if (!pDevice || iButton == 0 || (iButtonSource == 0 && iCodeset == 0))
            return std::string();
        engine.AssignCode(pDevice, iButton, nullptr, nullptr, iButtonSource, iCodeset);
        return "OK";
    }

    if (Is(sAction, "testlearn"))
    {
        std::string sCode;
        {
            KolderLock lock(&engine.m_mutexVariable, __FILE__, __LINE__);
            sCode = engine.m_sLastLearnedIr;
        }
        if (sCode.empty() || !engine.m_pUSB_UIRT || !engine.m_pUSB_UIRT->SendIR(sCode.c_str(), iRepeat))
            return std::string();
        return "OK";
    }

    if (Is(sAction, "identifystatus"))
    {
        KolderLock lock(&engine.m_mutexVariable, __FILE__, __LINE__);
        if (engine.m_cIrIdentify == 3)
        {
            std::string s =
                LearnStatus(3, engine.m_iIrLearnProgress, engine.m_iIrLearnQuality, engine.m_iIrLearnFrequency);
            s.resize(s.size() - 2);
            return s + ", \"result\": " + engine.m_sIrIdentify + " }";
        }
        return LearnStatus(engine.m_cIrIdentify, engine.m_iIrLearnProgress, engine.m_iIrLearnQuality,
                           engine.m_iIrLearnFrequency);
    }

    return std::string();
}

// "create": a new IR device, with its codeset, its room and its transmitter.
std::string CreateIrDevice(JobHandler_Hubrix& engine, const IrParameters& P, int iTransmitter_Num)
{
    int iCodeset = 0, iType = -1;
    if (!IrNumbers::ParseOptional(P("codeset"), 0, kIrMaxNumber, 0, iCodeset) ||
        !IrNumbers::ParseOptional(P("type"), -kIrMaxNumber, kIrMaxNumber, -1, iType))
        return std::string();
    if (iCodeset == 0 && P("codesets"))
        iCodeset = StringUtils::BoundedInt(P("codesets"), 0, int(kIrMaxNumber));
    // The names the new device and its room would take keep the user data's rules: a refused
    // one makes nothing.
    for (const char* sText : {P("name"), P("room")})
        if (const char* sRefusal = sText ? engine.m_pUserData->AdmitName("JobHandler_Hubrix::REQ_IR", sText) : nullptr)
            return std::string("ERROR: ") + sRefusal;
    const int iRoom = P("room") ? engine.m_pUserData->FetchOrCreateRoom(P("room"), nullptr, true) : 0;
    const char* sName = P("name");
    if (!sName && iType >= 0 && iType <= 10)
        sName = g_IrDeviceCategories[iType];
    Device_Basic* pNew = engine.m_pUserData->CreateDevice(kIrDeviceType, nullptr, sName, "D_IrDevice1.xml", nullptr,
                                                          nullptr, nullptr, nullptr, 0, iRoom, 0, nullptr, 0);
    if (!pNew)
        return std::string();
    {
        KolderLock lock(&engine.m_mutexVariable, __FILE__, __LINE__);
        Device_Basic* pTransmitter =
            iTransmitter_Num ? engine.m_pUserData->m_hxc_Device_Basic_Find(iTransmitter_Num) : nullptr;
        if (P("mfrid"))
            pNew->SetVariable(kIrDevice, "MfrId", P("mfrid"));
        if (P("codesets"))
            pNew->SetVariable(kIrDevice, "Codesets", P("codesets"));
        if (iCodeset != 0)
            pNew->SetVariable(kIrDevice, "Codeset", std::to_string(iCodeset).c_str());
        pNew->SetVariable(kIrDevice, "Remote", "1");
        if (P("modeldesc") && pNew->m_sModel != P("modeldesc"))
            pNew->m_sModel_set(P("modeldesc"), true);
        Device_Hubrix* pUirt = engine.m_pUSB_UIRT ? engine.m_pUSB_UIRT->m_pDevice_Hubrix : nullptr;
        if (pTransmitter && !(pUirt && pUirt->m_pDevice_Basic == pTransmitter))
            pNew->SetVariable(kHaDevice, "IODevice", std::to_string(pTransmitter->m_iDevice_Num).c_str());
    }
    engine.m_pUserData->CommitToDatabase(false, true);
    engine.Reload("CreateIrDevice", false);
    return "OK";
}
}  // namespace

int JobHandler_Hubrix::REQ_IR(const char* sParameters, hxc* pParameters, const char* sInputFormat, char*& pAnswer,
                              int& iAnswerLength, std::string& sAnswerType)
{
    auto* pLog = LoggerWrapper::GetInstance();
    const IrParameters P{pParameters};
    auto Answer = [&](const std::string& sText) {
        HX::SetRequestAnswer(pAnswer, iAnswerLength, sAnswerType, sText, "text");
        return 1;
    };
    const char* sActionParameter = P("action");
    std::string sAction = sActionParameter ? sActionParameter : "";
    auto Fail = [&]() {
        pLog->Write(1, "JobHandler_Hubrix::REQ_IR action %s", sActionParameter ? sAction.c_str() : "(null)");
        return Answer("ERROR");
    };
    auto Reply = [&](const std::string& sText) { return sText.empty() ? Fail() : Answer(sText); };

    int iSimulate = 0, iDevice_Num = 0, iTransmitter_Num = 0;
    if (!IrNumbers::ParseOptional(P("simulate"), -kIrMaxNumber, kIrMaxNumber, 0, iSimulate) ||
        !IrNumbers::ParseOptional(P("device"), 0, kIrMaxNumber, 0, iDevice_Num) ||
        !IrNumbers::ParseOptional(P("transmitter"), 0, kIrMaxNumber, 0, iTransmitter_Num))
        return Fail();

    // The transmitter check: a "test" through a named transmitter becomes a button press on it;
    // button actions on a device with a transmitter go through that transmitter.
    Device_Basic* pDevice = nullptr;
    bool bViaTransmitter = false;
    {
        KolderLock lock(&m_mutexVariable, __FILE__, __LINE__);
        pDevice = iDevice_Num ? m_pUserData->m_hxc_Device_Basic_Find(iDevice_Num) : nullptr;
        if (Is(sAction, "test") && P("transmitter") && !pDevice)
        {
            pDevice = iTransmitter_Num ? m_pUserData->m_hxc_Device_Basic_Find(iTransmitter_Num) : nullptr;
            if (pDevice)
                sAction = "button_down";
            bViaTransmitter = true;
        }
        else
            bViaTransmitter = pDevice && pDevice->m_pIODevice &&
                              (Is(sAction, "button_down") || Is(sAction, "button") || Is(sAction, "button_up"));
    }
    const bool bCreation = Is(sAction, "fetch_basic") || Is(sAction, "assigncodeset") || Is(sAction, "create");
    if (!m_pUSB_UIRT && iSimulate == 0 && !bViaTransmitter && !bCreation)
        return Answer("ERROR: NO IR BLASTER");
    if (!sActionParameter)
        return Fail();

    int iRepeat = 3;
    if (!IrNumbers::ParseOptional(P("repeat"), 0, 100, 3, iRepeat))
        return Fail();

    if (Is(sAction, "button_down") || Is(sAction, "button"))
        return Reply(PressButton(*this, P, pDevice, iDevice_Num, bViaTransmitter, iRepeat));

    if (Is(sAction, "refetch"))
    {
        int iCodeset = 0;
        Device_Hubrix* pCompanion = nullptr;
        {
            KolderLock lock(&m_mutexVariable, __FILE__, __LINE__);
            pCompanion = pDevice ? pDevice->m_pDevice_Hubrix : nullptr;
        }
        if (!P("codeset") || !IrNumbers::Parse(P("codeset"), 1, kIrMaxNumber, iCodeset) ||
            !FetchIrCodeset(iCodeset, pCompanion, true))
        {
            pLog->Write(2, "JobHandler_Hubrix::REQ_IR codeset %s can't refetch", P("codeset") ? P("codeset") : "(null)");
            return Fail();
        }
        return Answer("OK");
    }

    if (Is(sAction, "fetch_basic"))
    {
        int iType = 0, iManufacturer = 0;
        std::string sList;
        if (P("manufacturer") && P("type") && IrNumbers::Parse(P("manufacturer"), 0, kIrMaxNumber, iManufacturer) &&
            IrNumbers::Parse(P("type"), 0, kIrMaxNumber, iType))
            sList = FetchBasicIrCodesets(iType, iManufacturer);
        if (sList.empty())
        {
            pLog->Write(2, "JobHandler_Hubrix::REQ_IR fetch_basic nothing for manufacturer %s type %s",
                        P("manufacturer") ? P("manufacturer") : "(null)", P("type") ? P("type") : "(null)");
            return Answer("ERROR");
        }
        return Answer("OK:" + sList);
    }

    if (IsLearningAction(sAction))
        return Reply(LearningAction(*this, P, sAction, pDevice, iDevice_Num, iSimulate, iRepeat));

    if (Is(sAction, "create"))
        return Reply(CreateIrDevice(*this, P, iTransmitter_Num));

    if (Is(sAction, "assigncodeset"))
    {
        int iCodeset = 0;
        if (!P("codeset") || !IrNumbers::Parse(P("codeset"), 1, kIrMaxNumber, iCodeset) || !pDevice)
            return Fail();
        KolderLock lock(&m_mutexVariable, __FILE__, __LINE__);
        pDevice->SetVariable(kIrDevice, "Codeset", std::to_string(iCodeset).c_str());
        return Answer("OK");
    }

    if (Is(sAction, "test"))
    {
        const char* sCode = P("code");
        if (!sCode)
            return Fail();
        std::string sSend = sCode;
        if (strlen(sCode) < 4 && P("codeset"))
        {
            int iCodeset = 0, iButton = 0;
            if (!IrNumbers::Parse(P("codeset"), 1, kIrMaxNumber, iCodeset) ||
                !IrNumbers::Parse(sCode, -kIrMaxNumber, kIrMaxNumber, iButton) ||
                !FetchIrCodeCopy(0, iCodeset, iButton, false, sSend))
            {
                pLog->Write(1, "JobHandler_Hubrix::REQ_IR action %s bad test codeset", sAction.c_str());
                return Fail();
            }
        }
        if (!m_pUSB_UIRT || !m_pUSB_UIRT->SendIR(sSend.c_str(), iRepeat))
            return Fail();
        return Answer("OK");
    }

    // "button_up" and anything unknown.
    return Fail();
}
}  // namespace HX
