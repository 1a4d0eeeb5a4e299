// The variable, file, Lua and lookup requests: "variableset", "variableget", "variableclear",
// "file", "lua", "childdevices", "finddevice" and the Lua request handlers ("hr_" ids).
#include <stdlib.h>
#include <string.h>

#include <string>

#include <json-c/json.h>

#include "Lua/PluginServer.h"
#include "Devices/Device_Basic.h"
#include "Devices/UPnPService.h"
#include "Engine/Device_Hubrix.h"
#include "Engine/Device_Interface.h"
#include "Engine/JobHandler_Hubrix.h"
#include "FileUtils.h"
#include "KolderLock.h"
#include "LoggerWrapper.h"
#include "Lua/HxImplementation.h"
#include "Lua/ImplService.h"
#include "Lua/LuaInterface.h"
#include "SecretMask.h"
#include "StringUtils.h"
#include "UserData/UserData.h"
#include "Engine/RequestAnswer.h"
#include "Engine/RequestParameters.h"

namespace
{
const char* const kNoDevice = "error: no device/service/action";
const char* const kBuiltInFolder = "/etc/vesk-hx/";
}  // namespace

namespace HX
{
// The device of the three variable requests: by DeviceNum in the user data's list, else by UDN
// among the engine's device wrappers. Read under "Variable"; the device objects stay in memory
// for the life of the engine, so the pointer may be used after the lock is given back.
static Device_Basic* FindVariableDevice(JobHandler_Hubrix* pEngine, hxc* pParameters)
{
    if (!pEngine->m_pUserData)
        return nullptr;
    KolderLock lock(&pEngine->m_mutexVariable, __FILE__, __LINE__);
    Device_Basic* pDevice = nullptr;
    if (const char* sDeviceNum = Parameter(pParameters, "DeviceNum"))
        pDevice = pEngine->m_pUserData->m_hxc_Device_Basic_Find(StringUtils::BoundedInt(sDeviceNum));
    const char* sUDN = Parameter(pParameters, "UDN");
    if (!pDevice && sUDN)
    {
        if (Device_Hubrix* pDevice_Hubrix = pEngine->m_hxc_Device_Hubrix_ByUDN(sUDN))
            pDevice = pDevice_Hubrix->m_pDevice_Basic;
    }
    return pDevice;
}

int JobHandler_Hubrix::REQ_VariableSet(const char* sParameters, hxc* pParameters, const char* sInputFormat,
                                       char*& pAnswer, int& iAnswerLength, std::string& sAnswerType)
{
    if (!m_pUserData)
        return 0;
    Device_Basic* pDevice = FindVariableDevice(this, pParameters);
    const char* sServiceId = Parameter(pParameters, "serviceId");
    const char* sVariable = Parameter(pParameters, "Variable");
    const char* sValue = Parameter(pParameters, "Value");
    if (!sVariable)
    {
        LoggerWrapper::GetInstance()->Write(1, "JobHandler_Hubrix::REQ_VariableSet can't find device/service/action");
        SetRequestAnswer(pAnswer, iAnswerLength, sAnswerType, kNoDevice, "text");
        return 1;
    }
    // Clients see secrets as "***" and may send the mask back with the rest of a form: the
    // stored value stays (a reload asked for still happens).
    const bool bMaskSentBack = sValue && strcmp(sValue, SecretMask::kMask) == 0 && SecretMask::IsSecretName(sVariable);
    // The device, scene, room and section lists point into the document's objects and arrays;
    // replacing one of those would leave them pointing at freed memory. Only texts and numbers
    // (the tags and attributes) may be set from here; the setters refuse the rest.
    // The setters keep the document's rules (UTF-8, the size limit) and say why they refused.
    bool bSet = true;
    UserData::TakeRefusal();
    if (bMaskSentBack)
        LoggerWrapper::GetInstance()->Write(10, "JobHandler_Hubrix::REQ_VariableSet %s keeps its stored value", sVariable);
    else if (pDevice && sServiceId)
        pDevice->SetVariable(sServiceId, sVariable, sValue);
    else if (pDevice)
        bSet = m_pUserData->SetDeviceAttributeInDB(pDevice, sVariable, sValue);
    // Not under "Variable": a new "ModeSetting" goes through the devices' change path.
    else if ((bSet = m_pUserData->SetTag(sVariable, sValue, false)))
        m_pUserData->DataIsDirty("TopAttribute", true);
    if (const char* sRefusal = UserData::TakeRefusal())
    {
        HX::SetRequestError(pAnswer, iAnswerLength, sAnswerType, sRefusal);
        return 1;
    }
    if (!bSet)
    {
        LoggerWrapper::GetInstance()->Write(1, "JobHandler_Hubrix::REQ_VariableSet %s is not a tag", sVariable);
        HX::SetRequestError(pAnswer, iAnswerLength, sAnswerType, UserData::kRefusedNotATag);
        return 1;
    }
    // A state change: applied at once and written by the periodic commit, like a device's report,
    // so that a client looping on it never waits for the flash nor wears it. A flash that refuses
    // is told by the status and the alert; the change stays in memory until a save works.
    SetRequestAnswer(pAnswer, iAnswerLength, sAnswerType, "OK", "text");
    const char* sReload = Parameter(pParameters, "Reload");
    if (sReload && sReload[0] == '1')
        Reload("variable_set", false);
    return 1;
}

int JobHandler_Hubrix::REQ_VariableGet(const char* sParameters, hxc* pParameters, const char* sInputFormat,
                                       char*& pAnswer, int& iAnswerLength, std::string& sAnswerType)
{
    if (!m_pUserData)
        return 0;
    Device_Basic* pDevice = FindVariableDevice(this, pParameters);
    const char* sServiceId = Parameter(pParameters, "serviceId");
    const char* sVariable = Parameter(pParameters, "Variable");
    sAnswerType = "text";
    if (!sVariable)
    {
        LoggerWrapper::GetInstance()->Write(1, "JobHandler_Hubrix::REQ_VariableGet can't find device/service/action");
        SetRequestAnswer(pAnswer, iAnswerLength, sAnswerType, kNoDevice, "text");
        return 1;
    }
    // The value is copied under "Variable": a change from another thread may free the text.
    KolderLock lock(&m_mutexVariable, __FILE__, __LINE__);
    const char* sValue = nullptr;
    if (!pDevice)
        sValue = m_pUserData->GetTag(sVariable);
    else if (sServiceId)
        sValue = pDevice->GetVariable(sServiceId, sVariable, false);
    else
        sValue = m_pUserData->GetDeviceAttributeInDB(pDevice, sVariable);
    if (!sValue)
        return 0;
    // A secret leaves the controller only as "***" (an empty one as it is).
    if (*sValue && SecretMask::IsSecretName(sVariable))
        sValue = SecretMask::kMask;
    SetRequestAnswer(pAnswer, iAnswerLength, sAnswerType, sValue, "text");
    return 1;
}

int JobHandler_Hubrix::REQ_VariableClear(const char* sParameters, hxc* pParameters, const char* sInputFormat,
                                         char*& pAnswer, int& iAnswerLength, std::string& sAnswerType)
{
    if (!m_pUserData)
        return 0;
    Device_Basic* pDevice = FindVariableDevice(this, pParameters);
    const char* sServiceId = Parameter(pParameters, "serviceId");
    const char* sVariable = Parameter(pParameters, "Variable");
    if (!pDevice || !sServiceId || !sVariable)
    {
        LoggerWrapper::GetInstance()->Write(1,
                                            "JobHandler_Hubrix::REQ_VariableClear can't find device/service/action");
        SetRequestAnswer(pAnswer, iAnswerLength, sAnswerType, kNoDevice, "text");
        return 1;
    }
    {
        KolderLock lock(&m_mutexVariable, __FILE__, __LINE__);
        m_pUserData->RemoveState(pDevice, sServiceId, sVariable);
    }
    SetRequestAnswer(pAnswer, iAnswerLength, sAnswerType, "OK", "text");
    return 1;
}

int JobHandler_Hubrix::REQ_File(const char* sParameters, hxc* pParameters, const char* sInputFormat, char*& pAnswer,
                                int& iAnswerLength, std::string& sAnswerType)
{
    auto* pLog = LoggerWrapper::GetInstance();
    std::string sPath = sParameters ? sParameters : "";
    std::string sCheck = sPath;
    if (!FileUtils::ValidateFilePath(sCheck, PluginServer::kDownloadFolder))
    {
        pLog->Write(2, "JobHandler_Hubrix::REQ_File unauthorized path");
        sCheck = sPath;
        if (!FileUtils::ValidateFilePath(sCheck, kBuiltInFolder))
        {
            pLog->Write(1, "JobHandler_Hubrix::REQ_File unauthorized path");
            SetRequestAnswer(pAnswer, iAnswerLength, sAnswerType, "error: unauthorized path", "text");
            return 1;
        }
    }
    free(pAnswer);
    pAnswer = nullptr;
    iAnswerLength = 0;
    uint32_t iSize = 0;
    char* pData = FileUtils::ReadFileIntoBuffer(std::string(PluginServer::kDownloadFolder) + sPath, iSize, true);
    if (!pData)
        pData = FileUtils::ReadFileIntoBuffer(std::string(kBuiltInFolder) + sPath, iSize, true);
    if (pData)
    {
        pAnswer = pData;
        iAnswerLength = int(iSize);
    }
    return 1;
}

int JobHandler_Hubrix::REQ_Lua(const char* sParameters, hxc* pParameters, const char* sInputFormat, char*& pAnswer,
                               int& iAnswerLength, std::string& sAnswerType)
{
    std::string sText;
    KolderLock lock(&m_mutexVariable, __FILE__, __LINE__);
    Device_Hubrix* pDevice = nullptr;
    if (const char* sDeviceNum = Parameter(pParameters, "DeviceNum"))
        pDevice = m_hxc_Device_Hubrix_Find(StringUtils::BoundedInt(sDeviceNum));
    const char* sUDN = Parameter(pParameters, "UDN");
    if (!pDevice && sUDN)
        pDevice = m_hxc_Device_Hubrix_ByUDN(sUDN);
    if (pDevice && pDevice->m_pDevice_Basic)
    {
        const int iNumber = pDevice->m_pDevice_Basic->m_iDevice_Num;
        Device_Interface* pInterface = pDevice->m_pDevice_Interface;
        if (!pInterface)
            sText = "--No Lua interface for device " + std::to_string(iNumber);
        else
        {
            // The head counts the services listed below it (each with its description), not the
            // implementation files that hold them: one file often implements several.
            hxc& files = pInterface->m_hxc_HxImplementation;
            int iServices = 0;
            for (int i = 0; i < files.m_iCount; ++i)
            {
                auto* pImplementation = static_cast<HxImplementation*>(files.m_pPointers[i]);
                if (!pImplementation)
                    continue;
                for (int j = 0; j < pImplementation->m_hxc_ImplService.m_iCount; ++j)
                {
                    auto* pImplService = static_cast<ImplService*>(pImplementation->m_hxc_ImplService.m_pPointers[j]);
                    iServices += pImplService && pImplService->m_pUPnPService ? 1 : 0;
                }
            }
            sText = "--Lua code for device " + std::to_string(iNumber) + " with " + std::to_string(iServices) +
                    (iServices == 1 ? " service\n" : " services\n");
            for (int i = 0; i < files.m_iCount; ++i)
            {
                auto* pImplementation = static_cast<HxImplementation*>(files.m_pPointers[i]);
                if (!pImplementation)
                    continue;
                sText += "\n\n--IMPLEMENTATION: ";
                sText += pImplementation->m_sFileName.empty() ? "None" : pImplementation->m_sFileName;
                for (int j = 0; j < pImplementation->m_hxc_ImplService.m_iCount; ++j)
                {
                    auto* pImplService = static_cast<ImplService*>(pImplementation->m_hxc_ImplService.m_pPointers[j]);
                    UPnPService* pService = pImplService ? pImplService->m_pUPnPService : nullptr;
                    if (!pService)
                        continue;
                    auto Or = [](const std::string& s) { return s.empty() ? std::string("None") : s; };
                    sText += "-- SCPD: " + Or(pService->m_sSCPDURL) + " ID: " + Or(pService->m_sServiceId) +
                             " TYPE: " + Or(pService->m_sServiceType) + "\n\n";
                }
                pImplementation->GenerateLua(sText);
            }
        }
    }
    else
    {
        sText = "--Devices with UPNP implementations:\n";
        for (int i = 0; i < m_hxc_Device_Hubrix.m_iCount; ++i)
        {
            auto* pCandidate = static_cast<Device_Hubrix*>(m_hxc_Device_Hubrix.m_pPointers[i]);
            if (!pCandidate || !pCandidate->m_pDevice_Basic || pCandidate->m_pDevice_Basic->m_pDevice_Basic_Parent ||
                !pCandidate->m_pDevice_Interface || pCandidate->m_pDevice_Interface->m_hxc_HxImplementation.IsEmpty())
                continue;
            sText += "-hx_lua&DeviceNum=" + std::to_string(pCandidate->m_pDevice_Basic->m_iDevice_Num) + "\n";
        }
        sText += "\n\n--GLOBAL LUA CODE:\n" + m_sGlobalLua_ScenesEvents;
    }
    HX::SetRequestAnswer(pAnswer, iAnswerLength, sAnswerType, sText, nullptr);
    return 1;
}

int JobHandler_Hubrix::REQ_ChildDevices(const char* sParameters, hxc* pParameters, const char* sInputFormat,
                                        char*& pAnswer, int& iAnswerLength, std::string& sAnswerType)
{
    if (!m_pUserData)
        return 0;
    KolderLock lock(&m_mutexVariable, __FILE__, __LINE__);
    const char* sDeviceNum = Parameter(pParameters, "DeviceNum");
    Device_Basic* pDevice =
        sDeviceNum ? m_pUserData->m_hxc_Device_Basic_Find(StringUtils::BoundedInt(sDeviceNum)) : nullptr;
    if (!pDevice)
    {
        SetRequestAnswer(pAnswer, iAnswerLength, sAnswerType, "BAD_DEVICE", "text");
        return 1;
    }
    std::string sText;
    for (int i = 0; i < pDevice->m_hxc_Device_Basic_children.m_iCount; ++i)
    {
        auto* pChild = static_cast<Device_Basic*>(pDevice->m_hxc_Device_Basic_children.m_pPointers[i]);
        if (pChild)
            sText += std::to_string(pChild->m_iDevice_Num) + "=" + pChild->m_sID + "\n";
    }
    HX::SetRequestAnswer(pAnswer, iAnswerLength, sAnswerType, sText, "text");
    return 1;
}

int JobHandler_Hubrix::REQ_FindDevice(const char* sParameters, hxc* pParameters, const char* sInputFormat,
                                      char*& pAnswer, int& iAnswerLength, std::string& sAnswerType)
{
    const char* sDeviceType = Parameter(pParameters, "devtype");
    const char* sIP = Parameter(pParameters, "ip");
    const char* sID = Parameter(pParameters, "devid");
    const char* sDeviceNum = Parameter(pParameters, "devnum");
    const int iDeviceNum = sDeviceNum ? StringUtils::BoundedInt(sDeviceNum) : 0;
    std::string sText = "0";
    if (m_pUserData && (sDeviceType || sIP || sID || iDeviceNum != 0))
    {
        KolderLock lock(&m_mutexVariable, __FILE__, __LINE__);
        hxc& devices = m_pUserData->m_hxc_Device_Basic;
        for (int i = 0; i < devices.m_iCount; ++i)
        {
            auto* pDevice = static_cast<Device_Basic*>(devices.m_pPointers[i]);
            if (!pDevice || (sDeviceType && pDevice->m_sDeviceType != sDeviceType) ||
                (sIP && pDevice->m_sIP_get(true) != sIP) || (sID && pDevice->m_sID != sID) ||
                (iDeviceNum != 0 && pDevice->m_iDevice_Num != iDeviceNum))
                continue;
            const std::string sUDN = pDevice->m_pDevice_Hubrix ? pDevice->m_pDevice_Hubrix->m_sUDN : "";
            sText = std::to_string(pDevice->m_iDevice_Num) + "," + sUDN + "," + pDevice->m_sDeviceType;
            break;
        }
    }
    SetRequestAnswer(pAnswer, iAnswerLength, sAnswerType, sText.c_str(), "text");
    return 1;
}

int JobHandler_Hubrix::REQ_Handler(const char* sId, const char* sParameters, hxc* pParameters,
                                   const char* sInputFormat, char*& pAnswer, int& iAnswerLength,
                                   std::string& sAnswerType)
{
    auto* pLog = LoggerWrapper::GetInstance();
    LuaInterface* pInterface = nullptr;
    std::string sFunction;
    {
        KolderLock lock(&m_mutexVariable, __FILE__, __LINE__);
        if (auto* pHandler = static_cast<LuaRequestHandler*>(m_hxc_RequestHandler.GetString(sId)))
        {
            pInterface = pHandler->m_pLuaInterface;
            sFunction = pHandler->m_sFunction;
        }
    }
    if (!pInterface)
    {
        pLog->Write(2, "JobHandler_Hubrix::REQ_Handler no handler for %s", sId);
        SetRequestAnswer(pAnswer, iAnswerLength, sAnswerType, "No handler", "text");
        return 1;
    }
    // The Lua call takes the interface's own lock and, inside it, "Variable": it runs without
    // "Variable" held here.
    if (pInterface->CallFunction_Request(sFunction.c_str(), sId + 3, sAnswerType, pParameters, pAnswer,
                                         iAnswerLength))
    {
        pLog->Write(25, "JobHandler_Hubrix::REQ_Handler handler called for %s", sId);
        return 1;
    }
    pLog->Write(2, "JobHandler_Hubrix::REQ_Handler handler failure for %s", sId);
    SetRequestAnswer(pAnswer, iAnswerLength, sAnswerType, "Handler failed", "text");
    return 1;
}
}  // namespace HX
