// A device's service: its variables and actions, its description, and restore points.
#include "Devices/Device_Service.h"

#include <stdlib.h>

#include "Devices/Device_Action.h"
#include "Devices/Device_Basic.h"
#include "Devices/Device_Variable.h"
#include "Devices/UPnPService.h"
#include "Devices/UPnPVariable.h"
#include "Engine/JobHandler_Hubrix.h"
#include "KolderLock.h"
#include "LoggerWrapper.h"
#include "Devices/ServiceIds.h"

namespace HX
{
namespace
{
kolder_pthread_mutex_t* VariableMutex(Device_Basic* pDevice)
{
    JobHandler_Hubrix* pEngine = Device_Basic::EngineOf(pDevice);
    return pEngine ? &pEngine->m_mutexVariable : nullptr;
}

// "Variable" held for a scope when the device has an engine.
class OptionalLock
{
public:
    explicit OptionalLock(kolder_pthread_mutex_t* pMutex, int iLine)
    {
        if (pMutex)
            m_pLock = new KolderLock(pMutex, __FILE__, iLine);
    }
    ~OptionalLock() { delete m_pLock; }
    OptionalLock(const OptionalLock&) = delete;
    OptionalLock& operator=(const OptionalLock&) = delete;
    void Release()
    {
        if (m_pLock)
            m_pLock->Release();
    }
    void Relock()
    {
        if (m_pLock)
            m_pLock->Relock();
    }

private:
    KolderLock* m_pLock = nullptr;
};

const char* Shown(const std::optional<std::string>& s)
{
    return s ? s->c_str() : "(null)";
}
}  // namespace

Device_Service::Device_Service(Device_Basic* pDevice, const char* sServiceId)
    : m_sServiceId(sServiceId ? sServiceId : ""),
      m_hxc_Device_Variable(VariableMutex(pDevice), false, 5),
      m_hxc_Device_Action(VariableMutex(pDevice), false, 5),
      m_pDevice_Basic(pDevice)
{
}

Device_Service::~Device_Service()
{
    for (int i = 0; i < m_hxc_Device_Variable.m_iCount; ++i)
        delete static_cast<Device_Variable*>(m_hxc_Device_Variable.m_pPointers[i]);
    m_hxc_Device_Variable.Free(false);
    for (int i = 0; i < m_hxc_Device_Action.m_iCount; ++i)
        delete static_cast<Device_Action*>(m_hxc_Device_Action.m_pPointers[i]);
    m_hxc_Device_Action.Free(false);
}

Device_Variable* Device_Service::GetDevice_Variable(const char* sName, bool bCreate)
{
    if (!sName)
        return nullptr;
    // Find-or-create is one step under "Variable", so that two threads never add the same variable.
    OptionalLock lock(bCreate ? VariableMutex(m_pDevice_Basic) : nullptr, __LINE__);
    Device_Variable* pVariable = static_cast<Device_Variable*>(m_hxc_Device_Variable.GetString(sName));
    if (pVariable || !bCreate)
        return pVariable;
    JobHandler_Hubrix* pEngine = Device_Basic::EngineOf(m_pDevice_Basic);
    UPnPVariable* pDescription = pEngine ? pEngine->UPnPVariable_Find(m_sServiceId.c_str(), sName) : nullptr;
    pVariable = new Device_Variable(pDescription, this, sName);
    if (m_hxc_Device_Variable.Assign(pVariable, 0, sName, false, 0) < 0)
    {
        delete pVariable;
        return nullptr;
    }
    return pVariable;
}

Device_Action* Device_Service::GetDevice_Action(const char* sName, bool bCreate)
{
    if (!sName)
        return nullptr;
    Device_Action* pAction = static_cast<Device_Action*>(m_hxc_Device_Action.GetString(sName));
    if (pAction || !bCreate || !m_pUPnPService)
        return pAction;
    pAction = new Device_Action(this, static_cast<UPnPAction*>(m_pUPnPService->m_hxc_UPnPAction.GetString(sName)));
    if (m_hxc_Device_Action.Assign(pAction, 0, sName, false, 0) < 0)
    {
        delete pAction;
        return nullptr;
    }
    return pAction;
}

void Device_Service::m_bHasSubscriptions_set(bool bHasSubscriptions)
{
    if (m_bHasSubscriptions == bHasSubscriptions)
        return;
    LoggerWrapper::GetInstance()->Write(10, "Device_Service::m_bHasSubscriptions_set device %d service %s now %d",
                                        m_pDevice_Basic ? m_pDevice_Basic->m_iDevice_Num : -1, m_sServiceId.c_str(),
                                        int(bHasSubscriptions));
    m_bHasSubscriptions = bHasSubscriptions;
}

void Device_Service::MatchupUpnpServices()
{
    JobHandler_Hubrix* pEngine = Device_Basic::EngineOf(m_pDevice_Basic);
    if (!m_pUPnPService && pEngine)
        m_pUPnPService = static_cast<UPnPService*>(pEngine->m_hxc_UPnPService.GetString(m_sServiceId.c_str()));
    if (!m_pUPnPService)
    {
        LoggerWrapper::GetInstance()->Write(2, "Device_Service::MatchupUpnpServices no upnp service for %s",
                                            m_sServiceId.c_str());
        return;
    }
    for (int i = 0; i < m_hxc_Device_Variable.m_iCount; ++i)
    {
        Device_Variable* pVariable = static_cast<Device_Variable*>(m_hxc_Device_Variable.m_pPointers[i]);
        if (pVariable && !pVariable->m_pUPnPVariable)
            pVariable->m_pUPnPVariable =
                static_cast<UPnPVariable*>(m_pUPnPService->m_hxc_UPnPVariable.GetString(pVariable->m_sName.c_str()));
    }
    hxc& described = m_pUPnPService->m_hxc_UPnPVariable;
    for (int i = 0; i < described.m_iCount; ++i)
    {
        UPnPVariable* pDescription = static_cast<UPnPVariable*>(described.m_pPointers[i]);
        if (!pDescription || !pDescription->m_sDefaultValue || m_hxc_Device_Variable.GetString(pDescription->m_sName.c_str()))
            continue;
        Device_Variable* pVariable = GetDevice_Variable(pDescription->m_sName.c_str(), true);
        if (pVariable)
            pVariable->m_szValue_set(pDescription->m_sDefaultValue->c_str(), false, false);
    }
    for (int i = 0; i < m_hxc_Device_Variable.m_iCount; ++i)
    {
        Device_Variable* pVariable = static_cast<Device_Variable*>(m_hxc_Device_Variable.m_pPointers[i]);
        if (pVariable && pVariable->m_pUPnPVariable && !pVariable->m_pUPnPVariable->m_sShortCode.empty())
            pVariable->StoreShortCode(pVariable->m_szValue_get());
    }
}

bool Device_Service::CreateRestorePoint()
{
    OptionalLock lock(VariableMutex(m_pDevice_Basic), __LINE__);
    auto* pLog = LoggerWrapper::GetInstance();
    const int iDevice = m_pDevice_Basic ? m_pDevice_Basic->m_iDevice_Num : -1;
    pLog->Write(2, "XXX-CreateRestorePoint device %d service %s restore %s", iDevice, m_sServiceId.c_str(),
                Shown(m_sRestorePoint));
    if (m_sRestorePoint)
        ResetRestorePoint();

    const char* sStatus = nullptr;
    const char* sLevel = nullptr;
    if (m_pDevice_Basic && (m_sServiceId == kSwitchPower || m_sServiceId == kDimming))
    {
        sStatus = m_pDevice_Basic->GetVariable(kSwitchPower, "Status", false);
        sLevel = m_pDevice_Basic->GetVariable(kDimming, "LoadLevelStatus", false);
    }
    std::optional<std::string> sRestore;
    if (sStatus)
        sRestore = atoi(sStatus) == 0 ? "0" : (sLevel && atoi(sLevel) != 0 ? sLevel : "100");
    else if (sLevel)
        sRestore = atoi(sLevel) != 0 ? sLevel : "0";
    if (!sRestore)
    {
        pLog->Write(2, "XXX-CreateRestorePoint device %d service %s restore %s false", iDevice, m_sServiceId.c_str(),
                    Shown(m_sRestorePoint));
        return false;
    }
    m_sRestorePoint = sRestore;
    m_pDevice_Basic->m_bHasTemporarySetting = true;
    pLog->Write(2, "XXX-CreateRestorePoint device %d service %s restore %s onoff %p dim %p", iDevice,
                m_sServiceId.c_str(), m_sRestorePoint->c_str(), static_cast<const void*>(sStatus),
                static_cast<const void*>(sLevel));
    return true;
}

bool Device_Service::GotoRestorePoint()
{
    OptionalLock lock(VariableMutex(m_pDevice_Basic), __LINE__);
    const int iDevice = m_pDevice_Basic ? m_pDevice_Basic->m_iDevice_Num : -1;
    LoggerWrapper::GetInstance()->Write(2, "XXX-GotoRestorePoint device %d service %s restore %s", iDevice,
                                        m_sServiceId.c_str(), Shown(m_sRestorePoint));
    if (!m_sRestorePoint)
        return false;
    if (m_pDevice_Basic)
        m_pDevice_Basic->m_bHasTemporarySetting = false;
    JobHandler_Hubrix* pEngine = Device_Basic::EngineOf(m_pDevice_Basic);
    if (pEngine && (m_sServiceId == kSwitchPower || m_sServiceId == kDimming))
    {
        const std::string sRestore = *m_sRestorePoint;
        const int iLevel = atoi(sRestore.c_str());
        hxc arguments(nullptr, false, 5);
        const char* sService = kSwitchPower;
        const char* sAction = "SetTarget";
        std::string sArgument = "newTargetValue";
        std::string sValue = iLevel != 0 ? "1" : "0";
        if (iLevel != 0 && iLevel < 99)
        {
            sService = kDimming;
            sAction = "SetLoadLevelTarget";
            sArgument = "newLoadlevelTarget";
            sValue = sRestore;
        }
        arguments.Assign(const_cast<char*>(sValue.c_str()), 0, sArgument.c_str(), false, 0);
        // The action router takes its own locks and may call back into the device model.
        lock.Release();
        pEngine->RunActionAndRelease(m_pDevice_Basic, sService, sAction, &arguments);
        lock.Relock();
    }
    ResetRestorePoint();
    return true;
}

void Device_Service::ResetRestorePoint()
{
    OptionalLock lock(VariableMutex(m_pDevice_Basic), __LINE__);
    LoggerWrapper::GetInstance()->Write(2, "XXX-ResetRestorePoint device %d service %s restore %s",
                                        m_pDevice_Basic ? m_pDevice_Basic->m_iDevice_Num : -1, m_sServiceId.c_str(),
                                        Shown(m_sRestorePoint));
    m_sRestorePoint.reset();
    if (m_pDevice_Basic)
        m_pDevice_Basic->m_bHasTemporarySetting = m_pDevice_Basic->HasTemporarySetting();
}
}  // namespace HX
