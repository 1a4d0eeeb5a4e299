// The device record: construction, attribute setters, lookups and data versions.
#include "Devices/Device_Basic.h"
#include "Engine/EngineJobListener.h"

#include <json-c/json.h>
#include <stdlib.h>
#include <strings.h>

#include <memory>

#include "Devices/Device_Service.h"
#include "Devices/Device_Variable.h"
#include "Devices/ServiceIds.h"
#include "Devices/System_Message.h"
#include "Devices/UPnPDevice.h"
#include "Engine/Device_Hubrix.h"
#include "Engine/JobHandler_Hubrix.h"
#include "Engine/VariableHold.h"
#include "KolderLock.h"
#include "LoggerWrapper.h"
#include "StringUtils.h"
#include "UserData/UserData.h"

namespace HX
{
namespace
{
kolder_pthread_mutex_t* VariableMutex(JobHandler_Hubrix* pJobHandler)
{
    return pJobHandler ? &pJobHandler->m_mutexVariable : nullptr;
}

UserData* UserDataOf(JobHandler_Hubrix* pJobHandler)
{
    return pJobHandler ? pJobHandler->m_pUserData : nullptr;
}

// A name compared for sorting: one leading underscore does not count.
const char* SortName(const std::string& s)
{
    return s.c_str() + (!s.empty() && s[0] == '_' ? 1 : 0);
}
}  // namespace

Device_Basic::Device_Basic(JobHandler_Hubrix* pJobHandler_Hubrix, int iDevice_Num, json_object* pJson)
    : m_iDevice_Num(iDevice_Num),
      m_hxc_Device_Basic_children(VariableMutex(pJobHandler_Hubrix), false, 5),
      m_pJobHandler_Hubrix(pJobHandler_Hubrix),
      m_hxc_Device_Service(VariableMutex(pJobHandler_Hubrix), false, 5),
      m_hxc_Job(VariableMutex(pJobHandler_Hubrix), true, 5),
      m_hxc_System_Message(VariableMutex(pJobHandler_Hubrix), true, 5),
      m_pJson_UserData(pJson ? json_object_get(pJson) : nullptr)
{
    // The device's jobs tell it of their changes through the engine's job listener.
    EngineJobListener::Install();
}

void Device_Basic::HoldJson(json_object*& pSlot, json_object* pValue)
{
    if (pValue)
        json_object_get(pValue);
    if (pSlot)
        json_object_put(pSlot);
    pSlot = pValue;
}

Device_Basic::~Device_Basic()
{
    // A trip the filter held back is what the sensor last reported: keep it for the next start.
    if (m_bHiddenTripValid)
    {
        Device_Variable* pTripped = GetDevice_Variable(kSecuritySensor, "Tripped", false);
        if (pTripped)
            pTripped->m_szValue_silent_set(m_cHiddenTrip ? "1" : "0");
    }
    for (int i = 0; i < m_hxc_Device_Service.m_iCount; ++i)
        delete static_cast<Device_Service*>(m_hxc_Device_Service.m_pPointers[i]);
    m_hxc_Device_Service.Free(false);
    m_hxc_Device_Basic_children.Free(false);
    m_hxc_Job.Free(false);
    for (int i = 0; i < m_hxc_System_Message.m_iCount; ++i)
        delete static_cast<System_Message*>(m_hxc_System_Message.m_pPointers[i]);
    m_hxc_System_Message.Free(false);
    for (json_object** pp : {&m_pJson_UserData, &m_pJson_States, &m_pJson_SceneList, &m_pJson_EventList,
                             &m_pJson_ControlURLs, &m_pJson_ShortData})
        HoldJson(*pp, nullptr);
}

// ---- Attributes ----

void Device_Basic::PersistAttribute(const char* sKey, const std::string& sValue)
{
    if (UserData* pUserData = UserDataOf(m_pJobHandler_Hubrix))
        pUserData->SetDeviceAttributeInDB(this, sKey, sValue.c_str());
}

bool Device_Basic::AdmitsAttribute(const char* sKey, const std::string& sValue)
{
    UserData* pUserData = UserDataOf(m_pJobHandler_Hubrix);
    return !pUserData || !pUserData->AdmitDeviceAttribute(this, sKey, sValue.c_str());
}

void Device_Basic::PersistAttribute(const char* sKey, int iValue)
{
    PersistAttribute(sKey, std::to_string(iValue));
}

void Device_Basic::SetShortData(const char* sKey, json_object* pValue)
{
    kolder_pthread_mutex_t* pMutex = VariableMutex(m_pJobHandler_Hubrix);
    if (!pMutex || !m_pJson_ShortData)
    {
        json_object_put(pValue);
        return;
    }
    KolderLock lock(pMutex, __FILE__, __LINE__);
    if (m_pJson_ShortData)
        json_object_object_add(m_pJson_ShortData, sKey, pValue);
    else
        json_object_put(pValue);
}

#define HX_INT_SETTER(Field, Key)                   \
    void Device_Basic::Field##_set(int iValue, bool bPersist) \
    {                                               \
        if (Field == iValue)                        \
            return;                                 \
        Field = iValue;                             \
        if (bPersist)                               \
            PersistAttribute(Key, iValue);          \
    }

#define HX_TEXT_SETTER(Field, Key)                                        \
    void Device_Basic::Field##_set(const std::string& sValue, bool bPersist) \
    {                                                                     \
        if (Field == sValue || (bPersist && !AdmitsAttribute(Key, sValue))) \
            return;                                                       \
        Field = sValue;                                                   \
        if (bPersist)                                                     \
            PersistAttribute(Key, sValue);                                \
    }

HX_INT_SETTER(m_iCategory_Num, "category_num")
HX_INT_SETTER(m_iSubCategory_Num, "subcategory_num")
HX_INT_SETTER(m_iPlugin_Num, "plugin")
HX_INT_SETTER(m_iPnpID, "pnp")
HX_TEXT_SETTER(m_sDeviceType, "device_type")
HX_TEXT_SETTER(m_sID, "altid")
HX_TEXT_SETTER(m_sManufacturer, "manufacturer")
HX_TEXT_SETTER(m_sModel, "model")
HX_TEXT_SETTER(m_sUsername, "username")
HX_TEXT_SETTER(m_sPassword, "password")
HX_TEXT_SETTER(m_sUpnpDevFilename, "device_file")
HX_TEXT_SETTER(m_sUpnpImplFilename, "impl_file")

#undef HX_INT_SETTER
#undef HX_TEXT_SETTER

void Device_Basic::m_iRoom_Num_set(int iValue, bool bPersist)
{
    if (m_iRoom_Num == iValue)
        return;
    m_iRoom_Num = iValue;
    if (!bPersist)
        return;
    PersistAttribute("room", iValue);
    SetShortData("room", json_object_new_int(iValue));
}

void Device_Basic::m_sDescription_set(const std::string& sValue, bool bPersist)
{
    if (m_sDescription == sValue)
        return;
    std::string sName = sValue;
    std::string sNewName;
    if (m_pJobHandler_Hubrix && m_pJobHandler_Hubrix->CheckAndGetNameIfExist(sValue, sNewName, this))
    {
        LoggerWrapper::GetInstance()->Write(
            2, "Device_Basic::m_sDescription_set device %d. description: %s exist already, new Description: %s",
            m_iDevice_Num, sValue.c_str(), sNewName.c_str());
        sName = sNewName;
    }
    if (bPersist && !AdmitsAttribute("name", sName))
        return;
    m_sDescription = sName;
    if (!bPersist)
        return;
    PersistAttribute("name", sName);
    SetShortData("name", json_object_new_string(sName.c_str()));
}

void Device_Basic::m_sIP_set(const std::string& sValue, bool bPersist)
{
    if (m_sIP == sValue || (bPersist && !AdmitsAttribute("ip", sValue)))
        return;
    UserData* pUserData = UserDataOf(m_pJobHandler_Hubrix);
    if (!m_sIP.empty() && pUserData)
        pUserData->DeleteIpRequest(m_sIP.c_str(), nullptr);
    m_sIP = sValue;
    if (bPersist)
        PersistAttribute("ip", sValue);
}

void Device_Basic::m_sMacAddress_set(const std::string& sValue, bool bPersist)
{
    if (m_sMacAddress == sValue || (bPersist && !AdmitsAttribute("mac", sValue)))
        return;
    UserData* pUserData = UserDataOf(m_pJobHandler_Hubrix);
    if (!m_sMacAddress.empty() && pUserData)
        pUserData->DeleteIpRequest(nullptr, m_sMacAddress.c_str());
    m_sMacAddress = StringUtils::ToUpper(sValue);
    if (bPersist)
        PersistAttribute("mac", m_sMacAddress);
}

void Device_Basic::m_sDevJsonFilename_set(const std::string& sValue, bool bPersist)
{
    if (sValue.empty() || m_sDevJsonFilename == sValue || (bPersist && !AdmitsAttribute("device_json", sValue)))
        return;
    m_sDevJsonFilename = sValue;
    if (bPersist)
        PersistAttribute("device_json", sValue);
}

// ---- Lookups ----

std::string Device_Basic::m_sIP_get(bool bInherit)
{
    Device_Basic* pDevice = this;
    while (pDevice->m_sIP.empty() && bInherit && pDevice->m_pDevice_Basic_Parent)
        pDevice = pDevice->m_pDevice_Basic_Parent;
    return pDevice->m_sIP;
}

Device_Basic* Device_Basic::m_pDevice_Basic_TopMost()
{
    Device_Basic* pDevice = this;
    while (pDevice->m_pDevice_Basic_Parent)
        pDevice = pDevice->m_pDevice_Basic_Parent;
    return pDevice;
}

Device_Basic* Device_Basic::m_hxc_Device_Basic_children_ByID(const std::string& sID)
{
    for (int i = 0; i < m_hxc_Device_Basic_children.m_iCount; ++i)
    {
        Device_Basic* pChild = static_cast<Device_Basic*>(m_hxc_Device_Basic_children.m_pPointers[i]);
        if (pChild && !pChild->m_bDeleted && pChild->m_sID == sID)
            return pChild;
    }
    return nullptr;
}

const char* Device_Basic::m_szUDN_get()
{
    if (m_pDevice_Hubrix)
        return m_pDevice_Hubrix->m_sUDN.empty() ? nullptr : m_pDevice_Hubrix->m_sUDN.c_str();
    if (m_pUPnPDevice)
        return m_pUPnPDevice->m_sUDN.empty() ? nullptr : m_pUPnPDevice->m_sUDN.c_str();
    return nullptr;
}

Device_Service* Device_Basic::GetDevice_Service(const char* sServiceId, bool bCreate)
{
    if (!sServiceId)
        return nullptr;
    // Find-or-create is one step under "Variable", so that two threads never add the same service.
    auto pLock = LockVariable(bCreate ? m_pJobHandler_Hubrix : nullptr, __FILE__, __LINE__);
    Device_Service* pService = static_cast<Device_Service*>(m_hxc_Device_Service.GetString(sServiceId));
    if (pService || !bCreate)
        return pService;
    pService = new Device_Service(this, sServiceId);
    if (m_hxc_Device_Service.Assign(pService, 0, sServiceId, false, 0) < 0)
    {
        delete pService;
        return nullptr;
    }
    return pService;
}

Device_Variable* Device_Basic::GetDevice_Variable(const char* sServiceId, const char* sVariable, bool bCreate)
{
    if (!sVariable)
        return nullptr;
    if (!sServiceId)
    {
        for (int i = 0; i < m_hxc_Device_Service.m_iCount; ++i)
        {
            Device_Service* pService = static_cast<Device_Service*>(m_hxc_Device_Service.m_pPointers[i]);
            Device_Variable* pVariable = pService ? pService->GetDevice_Variable(sVariable, false) : nullptr;
            if (pVariable)
                return pVariable;
        }
        return nullptr;
    }
    // A new service or variable becomes a member of the document: its name must be UTF-8.
    if (bCreate && !UserData::AdmitNames("Device_Basic::GetDevice_Variable", sServiceId, sVariable))
        return nullptr;
    Device_Service* pService = GetDevice_Service(sServiceId, bCreate);
    return pService ? pService->GetDevice_Variable(sVariable, bCreate) : nullptr;
}

const char* Device_Basic::GetVariable(const char* sServiceId, const char* sVariable, bool bEmpty)
{
    Device_Variable* pVariable = GetDevice_Variable(sServiceId, sVariable, false);
    const char* sValue = pVariable ? pVariable->m_szValue_get() : nullptr;
    if (!sValue && bEmpty)
        return "";
    return sValue;
}

int Device_Basic::GetVariable_int(const char* sServiceId, const char* sVariable, int iDefault)
{
    const char* sValue = GetVariable(sServiceId, sVariable, false);
    if (!sValue || !sValue[0])
        return iDefault;
    return atoi(sValue);
}

double Device_Basic::GetVariable_double(const char* sServiceId, const char* sVariable, double fDefault)
{
    const char* sValue = GetVariable(sServiceId, sVariable, false);
    if (!sValue || !sValue[0])
        return fDefault;
    return atof(sValue);
}

bool Device_Basic::GreaterThan(Device_Basic* pOther)
{
    return pOther && strcasecmp(SortName(m_sDescription), SortName(pOther->m_sDescription)) > 0;
}

bool Device_Basic::HasTemporarySetting()
{
    for (int i = 0; i < m_hxc_Device_Service.m_iCount; ++i)
    {
        Device_Service* pService = static_cast<Device_Service*>(m_hxc_Device_Service.m_pPointers[i]);
        if (pService && pService->m_sRestorePoint)
            return true;
    }
    return false;
}

void Device_Basic::MatchupUpnpServices()
{
    for (int i = 0; i < m_hxc_Device_Service.m_iCount; ++i)
    {
        if (Device_Service* pService = static_cast<Device_Service*>(m_hxc_Device_Service.m_pPointers[i]))
            pService->MatchupUpnpServices();
    }
}

void Device_Basic::GetStates(std::vector<std::array<std::string, 3>>& vectStates)
{
    for (int i = 0; i < m_hxc_Device_Service.m_iCount; ++i)
    {
        Device_Service* pService = static_cast<Device_Service*>(m_hxc_Device_Service.m_pPointers[i]);
        if (!pService)
            continue;
        for (int j = 0; j < pService->m_hxc_Device_Variable.m_iCount; ++j)
        {
            Device_Variable* pVariable = static_cast<Device_Variable*>(pService->m_hxc_Device_Variable.m_pPointers[j]);
            if (pVariable && pVariable->m_sValue)
                vectStates.push_back({pService->m_sServiceId, pVariable->m_sName, *pVariable->m_sValue});
        }
    }
}

// ---- Data versions ----

void Device_Basic::m_iDataVersion_Variables_set(int iVersion)
{
    m_iDataVersion_Variables = unsigned(iVersion);
}

void Device_Basic::m_iDataVersion_Variables_sync(const char* sReason)
{
    UserData* pUserData = UserDataOf(m_pJobHandler_Hubrix);
    if (!pUserData)
        return;
    m_iDataVersion_Variables = unsigned(pUserData->m_iDataVersion_Variables);
    pUserData->m_iDataVersion_Variables_Short_set(pUserData->m_iDataVersion_Variables, sReason);
}

void Device_Basic::m_iDataVersion_WithJobs_sync()
{
    if (UserData* pUserData = UserDataOf(m_pJobHandler_Hubrix))
        m_iDataVersion_WithJobs = unsigned(pUserData->m_iDataVersion_Variables);
}
}  // namespace HX
