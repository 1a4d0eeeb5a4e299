#include "Engine/Device_Interface.h"

#include <stdlib.h>
#include <string.h>

#include <string>

#include "Bluetooth/BluetoothServiceIds.h"
#include "Devices/Device_Basic.h"
#include "Engine/Device_Hubrix.h"
#include "Engine/JobHandler_Hubrix.h"
#include "Insteon/InsteonServiceIds.h"
#include "KolderLock.h"
#include "LoggerWrapper.h"
#include "Lua/HxImplementation.h"
#include "Lua/LuaInterface.h"
#include "ZWave/ZWaveServiceIds.h"
#include "Zigbee/ZigbeeServiceIds.h"

namespace HX
{
namespace
{
kolder_pthread_mutex_t* VariableMutexOf(Device_Hubrix* pDevice_Hubrix)
{
    Device_Basic* pDevice = pDevice_Hubrix ? pDevice_Hubrix->m_pDevice_Basic : nullptr;
    JobHandler_Hubrix* pEngine = pDevice ? pDevice->m_pJobHandler_Hubrix : nullptr;
    return pEngine ? &pEngine->m_mutexVariable : nullptr;
}

// The device networks' own devices finish their start-up line themselves, once the network is up.
bool IsNetworkDevice(const std::string& sDeviceType)
{
    static const char* const kNetworks[] = {kInsteonNetworkType, kZWaveNetworkType, kZigbeeNetworkType,
                                            kBluetoothNetworkType};
    for (const char* s : kNetworks)
        if (sDeviceType == s)
            return true;
    return false;
}
}  // namespace

Device_Interface::Device_Interface(Device_Hubrix* pDevice_Hubrix)
    : m_pDevice_Hubrix(pDevice_Hubrix), m_hxc_HxImplementation(VariableMutexOf(pDevice_Hubrix), false, 5)
{
}

Device_Interface::~Device_Interface()
{
    delete m_pLuaInterface;
}

bool Device_Interface::GenerateLua(std::string& sCode)
{
    for (int i = 0; i < m_hxc_HxImplementation.m_iCount; ++i)
        if (auto* pImplementation = static_cast<HxImplementation*>(m_hxc_HxImplementation.m_pPointers[i]))
            pImplementation->GenerateLua(sCode);
    return true;
}

LuaInterface* Device_Interface::CreateLuaInterface()
{
    if (m_pLuaInterface)
        return m_pLuaInterface;
    Device_Basic* pDevice = m_pDevice_Hubrix ? m_pDevice_Hubrix->m_pDevice_Basic : nullptr;
    JobHandler_Hubrix* pEngine = pDevice ? pDevice->m_pJobHandler_Hubrix : nullptr;
    if (!pEngine)
        return nullptr;
    auto* pLog = LoggerWrapper::GetInstance();

    std::string sCode;
    GenerateLua(sCode);
    if (!sCode.empty())
    {
        auto* pLua = new LuaInterface(pEngine, m_pDevice_Hubrix, pDevice->m_sDescription.c_str());
        pLog->Write(25, "Device_Interface::CreateLuaInterface created %p for device %d: \n %s", static_cast<void*>(pLua),
                    pDevice->m_iDevice_Num, sCode.c_str());
        if (!pLua->LoadCode(sCode.c_str()))
        {
            SetStartupTask("Lua Engine Failed to Load", 2);
            pLog->Write(1, "Device_Interface::CreateLuaInterface %d failed to start engine", pDevice->m_iDevice_Num);
            delete pLua;
            return nullptr;
        }
        m_pLuaInterface = pLua;
    }
    // Started later on the alarm thread, so that every device's state exists and the global code
    // has run before a device's start-up function does.
    pEngine->m_pAlarmManager->AddRelativeAlarm(5, pEngine, JobHandler_Hubrix::ALARM_DEVICE_LUA, this, false, false);
    return m_pLuaInterface;
}

bool Device_Interface::StartLua()
{
    auto* pLog = LoggerWrapper::GetInstance();
    Device_Basic* pDevice = m_pDevice_Hubrix ? m_pDevice_Hubrix->m_pDevice_Basic : nullptr;
    const int iDevice = pDevice ? pDevice->m_iDevice_Num : 0;
    if (m_pLuaInterface)
    {
        SetStartupTask("Starting Lua Engine", 0);
        if (!m_pLuaInterface->StartEngine())
        {
            SetStartupTask("Lua Engine failed to start", 2);
            pLog->Write(1, "Device_Interface::StartLua %d failed to run its Lua", iDevice);
            return false;
        }
    }
    for (int i = 0; i < m_hxc_HxImplementation.m_iCount; ++i)
    {
        auto* pImplementation = static_cast<HxImplementation*>(m_hxc_HxImplementation.m_pPointers[i]);
        if (!pImplementation)
            continue;
        // Every file starts on the top-level device, also one that a child brought in.
        if (!pImplementation->StartLua(m_pDevice_Hubrix, m_pLuaInterface))
        {
            pLog->Write(1, "Device_Interface::StartLua %d failed to start %s", iDevice,
                        pImplementation->m_sFileName.c_str());
            return false;
        }
    }
    if (m_iStartupTask >= 0 && pDevice && !IsNetworkDevice(pDevice->m_sDeviceType))
        SetStartupTask("OK", 4);
    m_bReady = true;
    pLog->Write(10, "Device_Interface::StartLua %d ready", iDevice);
    return true;
}

void Device_Interface::m_bCommFailure_set(bool bCommFailure)
{
    Device_Basic* pDevice = m_pDevice_Hubrix ? m_pDevice_Hubrix->m_pDevice_Basic : nullptr;
    LoggerWrapper::GetInstance()->Write(10, "Device_Interface::m_bCommFailure_set %d was %d now %d",
                                        pDevice ? pDevice->m_iDevice_Num : 0, int(m_bCommFailure), int(bCommFailure));
    m_bCommFailure = bCommFailure;
}

void Device_Interface::UpdateStartupTask(JobHandler_Hubrix* pEngine, const char* sText, int iStatus)
{
    if (!pEngine)
        return;
    KolderLock lock(&pEngine->m_mutexVariable, __FILE__, __LINE__);
    hxc* pTasks = pEngine->m_hxc_StartupTasks_getincr();
    if (m_iStartupTask >= 0 && m_iStartupTask < pTasks->m_iCount)
        free(pTasks->UpdateSlot(m_iStartupTask, strdup(sText), iStatus, nullptr, -1));
}

void Device_Interface::SetStartupTask(const char* sText, int iStatus)
{
    Device_Basic* pDevice = m_pDevice_Hubrix ? m_pDevice_Hubrix->m_pDevice_Basic : nullptr;
    JobHandler_Hubrix* pEngine = pDevice ? pDevice->m_pJobHandler_Hubrix : nullptr;
    if (!pEngine)
        return;
    KolderLock lock(&pEngine->m_mutexVariable, __FILE__, __LINE__);
    hxc* pTasks = pEngine->m_hxc_StartupTasks_getincr();
    if (m_iStartupTask >= 0 && m_iStartupTask < pTasks->m_iCount)
    {
        free(pTasks->UpdateSlot(m_iStartupTask, strdup(sText), iStatus, nullptr, -1));
        return;
    }
    const std::string sName = pDevice->m_sDescription + "[" + std::to_string(pDevice->m_iDevice_Num) + "]";
    char* sCopy = strdup(sText);
    m_iStartupTask = pTasks->Assign(sCopy, iStatus, sName.c_str(), false, -1);
    if (m_iStartupTask < 0)
        free(sCopy);
}
}  // namespace HX
