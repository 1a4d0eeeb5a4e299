#include "Bluetooth/Node/BluetoothNode.h"

#include <upnp/upnp.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <memory>

#include "Bluetooth/Jobs/BLEJob_PollNode.h"
#include "Bluetooth/Bluetooth.h"
#include "Bluetooth/Gatt/BluetoothCharacteristic.h"
#include "Bluetooth/Node/BluetoothCommand.h"
#include "Bluetooth/BluetoothCustomDeviceType.h"
#include "Bluetooth/BluetoothJobHandler.h"
#include "Bluetooth/BluetoothNumbers.h"
#include "Bluetooth/Gatt/BluetoothService.h"
#include "Devices/DeviceNumbers.h"
#include "Devices/Device_Variable.h"
#include "Devices/HandledActions.h"
#include "Devices/UPnPActionWrapper.h"
#include "Engine/ActionError.h"
#include "Engine/Device_Hubrix.h"
#include "Engine/NetworkHost.h"
#include "Engine/VariableHold.h"
#include "KolderClock.h"
#include "KolderLock.h"
#include "LoggerWrapper.h"
#include "StringUtils.h"
#include "UserData/UserData.h"
#include "Devices/ServiceIds.h"
#include "Bluetooth/BluetoothServiceIds.h"

namespace HX
{
const char* const BluetoothNode::s_sServiceId = kBluetoothDevice;

namespace
{
// The node's own actions; those of its services' handlers are in the handlers' tables. Reconfigure,
// Remove and Poll do something; the others are accepted and have nothing to do on this network.
const HandledAction kBluetoothNodeActions[] = {
    {kHaDevice, "Reconfigure"}, {kHaDevice, "Remove"},           {kHaDevice, "Poll"},
    {kHaDevice, "ToggleState"}, {kHaDevice, "StressTest"},       {kHaDevice, "SetPollFrequency"},
    {kHaDevice, "AllowPairing"},
};

// A handle field of a stored list: 1 to 4 hexadecimal digits. False for anything else, so a
// damaged entry is skipped rather than read as a wrong handle.
bool ReadHex(const std::string& s, unsigned long iMax, unsigned long& iValue)
{
    if (s.empty() || s.size() > 4 || !std::all_of(s.begin(), s.end(), [](unsigned char c) { return isxdigit(c); }))
        return false;
    iValue = strtoul(s.c_str(), nullptr, 16);
    return iValue <= iMax;
}

// The device's run-time companion. One made since the engine started has none yet: the engine's
// device map gets one, as at start-up, so that Lua and the action router reach the device by its
// number and the engine frees it at exit.
Device_Hubrix* Companion(NetworkHost* pEngine, Device_Basic* pDevice)
{
    if (!pEngine)
        return pDevice ? pDevice->m_pDevice_Hubrix : nullptr;
    return pEngine->m_hxc_Device_Hubrix_AddBare(pDevice);
}
}  // namespace

// ---- Construction and binding ----

BluetoothNode::BluetoothNode(Bluetooth* pBluetooth, Device_Hubrix* pDevice_Hubrix)
{
    Device_Basic* pDevice = pDevice_Hubrix ? pDevice_Hubrix->m_pDevice_Basic : nullptr;
    m_sAddress = pDevice ? pDevice->m_sID : "";
    init(pBluetooth, pDevice, true);
}

BluetoothNode::BluetoothNode(Bluetooth* pBluetooth, std::string sAddress, bool bLookUp)
{
    m_sAddress = sAddress;
    Device_Basic* pDevice = nullptr;
    NetworkHost* pEngine = pBluetooth ? pBluetooth->m_pHost : nullptr;
    if (bLookUp && pEngine && pEngine->m_pUserData_get())
        pDevice = pEngine->m_pUserData_get()->m_hxc_Device_Basic_FindByMac(sAddress.c_str());
    init(pBluetooth, pDevice, bLookUp);
}

void BluetoothNode::init(Bluetooth* pBluetooth, Device_Basic* pDevice, bool bCreate)
{
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    m_mutexOwn.Init(&attr, nullptr);
    pthread_mutexattr_destroy(&attr);

    m_pBluetooth = pBluetooth;
    m_pBluetoothJobHandler = pBluetooth ? pBluetooth->m_pBluetoothJobHandler : nullptr;
    LoggerWrapper::GetInstance()->Write(35, "BluetoothNode::init %p address %s device %d", this, m_sAddress.c_str(),
                                        pDevice ? pDevice->m_iDevice_Num : -1);
    Device_Basic* pNetwork = pBluetooth && pBluetooth->m_pDevice_Hubrix ? pBluetooth->m_pDevice_Hubrix->m_pDevice_Basic
                                                                         : nullptr;
    NetworkHost* pEngine = pBluetooth ? pBluetooth->m_pHost : nullptr;
    if (pDevice && pNetwork && pDevice->m_pDevice_Basic_TopMost() == pNetwork && Companion(pEngine, pDevice))
    {
        m_pDevice_Hubrix = pDevice->m_pDevice_Hubrix;
        m_pDevice_Hubrix->m_pBluetoothNode = this;
        LoadFromDevice();
    }
    else if (bCreate)
        CreateDeviceBasic();
}

bool BluetoothNode::CreateDeviceBasic()
{
    if (m_pDevice_Hubrix)
        return false;
    NetworkHost* pEngine = m_pBluetooth ? m_pBluetooth->m_pHost : nullptr;
    Device_Basic* pNetwork = m_pBluetooth && m_pBluetooth->m_pDevice_Hubrix
                                 ? m_pBluetooth->m_pDevice_Hubrix->m_pDevice_Basic
                                 : nullptr;
    if (!pEngine || !pNetwork)
    {
        LoggerWrapper::GetInstance()->Write(1, "BluetoothNode::CreateDeviceBasic %s no engine or network device",
                                            m_sAddress.c_str());
        return false;
    }
    Device_Basic* pDevice = pEngine->CreateDevice(nullptr, m_sAddress.c_str(), nullptr, "D_GenericIO1.xml", nullptr,
                                                  nullptr, nullptr, m_sAddress.c_str(), "0", "0",
                                                  pNetwork->m_iDevice_Num, 0, 0, nullptr, 0, nullptr, nullptr, false,
                                                  true);
    if (!pDevice)
    {
        LoggerWrapper::GetInstance()->Write(1, "BluetoothNode::CreateDeviceBasic %s no device made", m_sAddress.c_str());
        return false;
    }
    if (!Companion(pEngine, pDevice))
    {
        LoggerWrapper::GetInstance()->Write(1, "BluetoothNode::CreateDeviceBasic %d (%s) not registered",
                                            pDevice->m_iDevice_Num, m_sAddress.c_str());
        return false;
    }
    m_pDevice_Hubrix = pDevice->m_pDevice_Hubrix;
    m_pDevice_Hubrix->m_pBluetoothNode = this;
    LoggerWrapper::GetInstance()->Write(35, "BluetoothNode::CreateDeviceBasic %d (%s)", pDevice->m_iDevice_Num,
                                        m_sAddress.c_str());
    return true;
}

bool BluetoothNode::LoadFromDevice()
{
    Device_Basic* pDevice = m_pDeviceBasic_get();
    if (!pDevice)
        return false;
    m_eConfigured = pDevice->m_eConfigured;
    m_tLastConfigAttempt = GetVariable_int(s_sServiceId, "LastConfigAttempt", 0);
    LoadServices();
    m_bPrimaryServicesComplete = GetVariable_int(s_sServiceId, "PrimaryServices", 0) == 1;
    m_iPnPId = pDevice->m_iPnpID;
    m_sManufacturer = pDevice->m_sManufacturer;
    m_sModelNumber = pDevice->m_sModel;
    m_sSoftwareRevision = GetVariable(s_sServiceId, "SoftwareRevision", true);
    m_sFirmwareRevision = GetVariable(s_sServiceId, "FirmwareRevision", true);
    m_sHardwareRevision = GetVariable(s_sServiceId, "HardwareRevision", true);
    m_sSerialNumber = GetVariable(s_sServiceId, "SerialNumber", true);
    m_sSystemID = GetVariable(s_sServiceId, "SystemId", true);
    m_sDeviceName = pDevice->m_sDescription;
    return true;
}

BluetoothNode::~BluetoothNode()
{
    CancelCommands();
    {
        KolderLock lock(JobMutex(), __FILE__, __LINE__);
        // Nothing of the link may reach the node once it is gone: its channel leaves the
        // class-wide map, its bearer (with the notification handlers) and its answer records go.
        m_bConnected = false;
        m_bConnecting = false;
        DropChannel();
        if (m_pAttrib)
        {
            g_attrib_unref(m_pAttrib);
            m_pAttrib = nullptr;
        }
        g_clear_error(&m_pConnectError);
        m_setConnectCallbacks.clear();
        ForgetRequests(nullptr);
        // Commands still owned by their jobs must not reach a node that is gone.
        for (auto& entry : m_mapCommands)
            entry.first->m_pNode = nullptr;
        m_mapCommands.clear();
        ClearServices();
    }
    if (m_pDevice_Hubrix && m_pDevice_Hubrix->m_pBluetoothNode == this)
        m_pDevice_Hubrix->m_pBluetoothNode = nullptr;
}

void BluetoothNode::ClearServices()
{
    // Services are freed only here and in LoadServices; characteristics live inside them.
    for (auto& entry : m_mapServices)
        delete entry.second;
    m_mapServices.clear();
}

kolder_pthread_mutex_t* BluetoothNode::JobMutex()
{
    return m_pBluetoothJobHandler ? &m_pBluetoothJobHandler->m_ThreadMutex : &m_mutexOwn;
}

// ---- Variables ----

Device_Basic* BluetoothNode::m_pDeviceBasic_get()
{
    return m_pDevice_Hubrix ? m_pDevice_Hubrix->m_pDevice_Basic : nullptr;
}

NetworkHost* BluetoothNode::Engine()
{
    return m_pBluetooth ? m_pBluetooth->m_pHost : nullptr;
}

int BluetoothNode::m_iDeviceNum_get()
{
    if (Device_Basic* pDevice = m_pDeviceBasic_get())
        return pDevice->m_iDevice_Num;
    LoggerWrapper::GetInstance()->Write(1, "BluetoothNode::m_iDeviceNum_get %s no DeviceHubrix", m_sAddress.c_str());
    return -1;
}

void BluetoothNode::SetVariable(const char* sService, const char* sName, const char* sValue, bool bSilent)
{
    Device_Basic* pDevice = m_pDeviceBasic_get();
    if (!pDevice)
    {
        LoggerWrapper::GetInstance()->Write(28, "BluetoothNode::SetVariable %d (%s) no device, %s dropped", -1,
                                            m_sAddress.c_str(), sName ? sName : "");
        return;
    }
    if (!bSilent)
    {
        pDevice->SetVariable(sService, sName, sValue);
        return;
    }
    if (Device_Variable* pVariable = pDevice->GetDevice_Variable(sService, sName, true))
        pVariable->m_szValue_silent_set(sValue);
}

const char* BluetoothNode::GetVariable(const char* sService, const char* sName, bool bEmpty)
{
    if (Device_Basic* pDevice = m_pDeviceBasic_get())
        return pDevice->GetVariable(sService, sName, bEmpty);
    return bEmpty ? "" : nullptr;
}

int BluetoothNode::GetVariable_int(const char* sService, const char* sName, int iDefault)
{
    if (Device_Basic* pDevice = m_pDeviceBasic_get())
        return pDevice->GetVariable_int(sService, sName, iDefault);
    return iDefault;
}

// ---- Identity ----

#define HX_BLE_TEXT_SETTER(Field, Variable)                                 \
    void BluetoothNode::Field##_set(const std::string& sValue, bool bSave)  \
    {                                                                       \
        if (Field == sValue)                                                \
            return;                                                         \
        Field = sValue;                                                     \
        if (bSave)                                                          \
            SetVariable(s_sServiceId, Variable, sValue.c_str(), false);     \
    }

HX_BLE_TEXT_SETTER(m_sSystemID, "SystemId")
HX_BLE_TEXT_SETTER(m_sSoftwareRevision, "SoftwareRevision")
HX_BLE_TEXT_SETTER(m_sFirmwareRevision, "FirmwareRevision")
HX_BLE_TEXT_SETTER(m_sHardwareRevision, "HardwareRevision")
HX_BLE_TEXT_SETTER(m_sSerialNumber, "SerialNumber")

#undef HX_BLE_TEXT_SETTER

void BluetoothNode::m_sDeviceName_set(const std::string& sValue, bool bForce, bool bSave)
{
    if (m_sDeviceName == sValue)
        return;
    m_sDeviceName = sValue;
    Device_Basic* pDevice = m_pDeviceBasic_get();
    if (pDevice && (bForce || pDevice->m_sDescription.empty()))
        pDevice->m_sDescription_set(sValue, bSave);
}

int BluetoothNode::m_sModelNumber_set(const std::string& sValue, bool bSave)
{
    if (m_sModelNumber == sValue)
        return m_iPnPId;
    m_sModelNumber = sValue;
    Device_Basic* pDevice = m_pDeviceBasic_get();
    if (!pDevice)
        return m_iPnPId;
    if (pDevice->m_sModel != sValue)
        pDevice->m_sModel_set(sValue, bSave);
    return FindPnPId(bSave);
}

int BluetoothNode::m_sManufacturer_set(const std::string& sValue, bool bSave)
{
    if (m_sManufacturer == sValue)
        return m_iPnPId;
    m_sManufacturer = sValue;
    Device_Basic* pDevice = m_pDeviceBasic_get();
    if (!pDevice)
        return m_iPnPId;
    if (pDevice->m_sManufacturer != sValue)
        pDevice->m_sManufacturer_set(sValue, bSave);
    return FindPnPId(bSave);
}

void BluetoothNode::m_bPrimaryServicesComplete_set(bool bValue)
{
    m_bPrimaryServicesComplete = bValue;
    SetVariable(s_sServiceId, "PrimaryServices", bValue ? "1" : "0", false);
}

void BluetoothNode::m_eConfigured_set(Device_Basic::enumConfigured eState, const char* sReason)
{
    m_eConfigured = eState;
    if (Device_Basic* pDevice = m_pDeviceBasic_get())
        pDevice->m_eConfigured_set(eState, sReason, false);
}

void BluetoothNode::m_tLastConfigAttempt_set(time_t tValue, bool bSave)
{
    m_tLastConfigAttempt = tValue;
    if (bSave)
        SetVariable(s_sServiceId, "LastConfigAttempt", std::to_string(tValue).c_str(), false);
}

void BluetoothNode::m_bLastContactFailed_set(bool bFailed, const char* sReason, bool bForce)
{
    if (Device_Basic* pDevice = m_pDeviceBasic_get())
        pDevice->m_iLastContactFailed_set(bFailed ? 1 : 0, sReason, false);
}

bool BluetoothNode::m_bLastContactFailed_get()
{
    Device_Basic* pDevice = m_pDeviceBasic_get();
    return pDevice && pDevice->m_iLastContactFailed == 1;
}

void BluetoothNode::m_iPollFreq_set(int iSeconds)
{
    m_iPollFreq = iSeconds;
    SetVariable(s_sServiceId, "PollFreq", std::to_string(iSeconds).c_str(), false);
}

void BluetoothNode::m_tLastPolled_set(time_t tValue, bool bSave)
{
    m_tLastPolled = tValue;
    if (bSave)
        SetVariable(s_sServiceId, "LastPolled", std::to_string(tValue).c_str(), false);
}

// ---- Lists for the jobs ----

void BluetoothNode::m_vSupportedServices_get(std::vector<BluetoothService*>& vectServices)
{
    auto lock = Bluetooth::LockVariable(m_pBluetooth);
    vectServices.clear();
    for (auto& entry : m_mapServices)
        vectServices.push_back(entry.second);
}

void BluetoothNode::GetPrimaryServices(std::set<std::string>& setUUIDs)
{
    auto lock = Bluetooth::LockVariable(m_pBluetooth);
    setUUIDs.clear();
    for (auto& entry : m_mapServices)
        if (entry.second && entry.second->m_bPrimary)
            setUUIDs.insert(entry.first);
}

void BluetoothNode::GetPollableCharacteristics(std::vector<BluetoothCharacteristic*>& vectCharacteristics)
{
    auto lock = Bluetooth::LockVariable(m_pBluetooth);
    vectCharacteristics.clear();
    for (auto& entry : m_mapServices)
    {
        if (!entry.second || !entry.second->m_pServiceHandler)
            continue;
        std::vector<BluetoothCharacteristic*> vect;
        entry.second->GetCharacteristicsVector(vect);
        for (BluetoothCharacteristic* p : vect)
            if (p->m_bPoll && (p->m_tLastRead == 0 || !p->m_bPollOnce))
                vectCharacteristics.push_back(p);
    }
}

namespace
{
// Appends what each service's handler gives (fGet) for the node's services; a service without a
// handler gets the warning sWarning. The handlers build commands and look up handles under the job
// handler's mutex, so that is taken first, before "Variable".
template <class T, class Get>
void CollectFromHandlers(BluetoothNode* pNode, std::map<std::string, BluetoothService*>& mapServices,
                         std::vector<T*>& vectOut, const char* sWarning, Get fGet)
{
    KolderLock jobLock(pNode->JobMutex(), __FILE__, __LINE__);
    auto lock = Bluetooth::LockVariable(pNode->m_pBluetooth);
    vectOut.clear();
    for (auto& entry : mapServices)
    {
        BluetoothService* pService = entry.second;
        if (!pService || !pService->m_pServiceHandler)
        {
            LoggerWrapper::GetInstance()->Write(2, sWarning, pService ? pService->m_sUUID.c_str() : "null");
            continue;
        }
        std::vector<T*> vect;
        fGet(pService, vect);
        for (T* p : vect)
            if (p)
                vectOut.push_back(p);
    }
}
}  // namespace

void BluetoothNode::GetCustomPollCommands(std::vector<BluetoothCommand*>& vectCommands)
{
    CollectFromHandlers(this, m_mapServices, vectCommands, "BluetoothNode::GetCustomPollCommands no nkown service %s",
                        [](BluetoothService* p, std::vector<BluetoothCommand*>& v) { p->GetCustomPollCommands(v); });
}

void BluetoothNode::GetCustomConfigJobs(std::vector<BLEJob_Base*>& vectJobs)
{
    CollectFromHandlers(this, m_mapServices, vectJobs, "BluetoothNode::GetCustomConfigJobs no nkown service %s",
                        [](BluetoothService* p, std::vector<BLEJob_Base*>& v) { p->GetCustomConfigJobs(v); });
}

// ---- Lookups ----

BluetoothService* BluetoothNode::FindServiceByHandler(unsigned short iHandle)
{
    for (auto& entry : m_mapServices)
        if (entry.second && entry.second->m_iStartHandle <= iHandle && iHandle <= entry.second->m_iEndHandle)
            return entry.second;
    return nullptr;
}

BluetoothCharacteristic* BluetoothNode::FindCharacteristicByHandler(unsigned short iHandle)
{
    BluetoothService* pService = FindServiceByHandler(iHandle);
    if (!pService)
    {
        LoggerWrapper::GetInstance()->Write(2, "BluetoothNode::FindCharacteristicByHandler no service");
        return nullptr;
    }
    return pService->GetCharacteristicByHandler(iHandle);
}

// ---- Persistence ----

namespace
{
void Commit(Bluetooth* pBluetooth)
{
    if (pBluetooth && pBluetooth->m_pHost && pBluetooth->m_pHost->m_pUserData_get())
        pBluetooth->m_pHost->m_pUserData_get()->CommitToDatabase(false, false);
}
}  // namespace

void BluetoothNode::SaveServices()
{
    std::string sList;
    for (auto& entry : m_mapServices)
    {
        BluetoothService* p = entry.second;
        if (!p)
            continue;
        if (!sList.empty())
            sList += ";";
        sList += entry.first + "," + StringUtils::Format("%04x", p->m_iStartHandle) + "," + StringUtils::Format("%04x", p->m_iEndHandle) + "," +
                 std::to_string(int(p->m_bCharacteristicsRead)) + "," +
                 std::to_string(int(p->m_bIncludedServicesRead));
    }
    SetVariable(s_sServiceId, "ServiceList", sList.c_str(), false);
    Commit(m_pBluetooth);
}

void BluetoothNode::SaveCharacteristics()
{
    std::string sList;
    for (auto& entry : m_mapServices)
    {
        if (!entry.second)
            continue;
        std::vector<BluetoothCharacteristic*> vect;
        entry.second->GetCharacteristicsVector(vect);
        for (BluetoothCharacteristic* p : vect)
        {
            if (!sList.empty())
                sList += ";";
            sList += StringUtils::ToUpper(p->m_sUUID) + "," + StringUtils::Format("%04x", p->m_iHandle) + "," + StringUtils::Format("%02x", p->m_cProperties) + "," +
                     StringUtils::Format("%04x", p->m_iValueHandle) + "," + StringUtils::Format("%04x", p->m_iEndHandle);
        }
    }
    SetVariable(s_sServiceId, "CharacteristicList", sList.c_str(), false);
    Commit(m_pBluetooth);
}

void BluetoothNode::LoadServices()
{
    auto* pLog = LoggerWrapper::GetInstance();
    const char* sList = GetVariable(s_sServiceId, "ServiceList", true);
    if (!sList || !*sList)
    {
        pLog->Write(2, "BluetoothNode::LoadServices no service variable");
        return;
    }
    std::vector<std::string> vectEntries = StringUtils::Split(sList, ";", true);
    KolderLock lock(JobMutex(), __FILE__, __LINE__);
    ClearServices();
    for (const std::string& sEntry : vectEntries)
    {
        std::vector<std::string> vectFields;
        StringUtils::Tokenize(sEntry, ",", vectFields);
        unsigned long iStart = 0, iEnd = 0;
        if (vectFields.size() < 5 || vectFields[0].empty() || !ReadHex(vectFields[1], 0xFFFF, iStart) ||
            !ReadHex(vectFields[2], 0xFFFF, iEnd) || iEnd < iStart)
        {
            pLog->Write(2, "BluetoothNode::LoadServices %d (%s) skipping malformed entry '%s'", m_iDeviceNum_get(),
                        m_sAddress.c_str(), sEntry.c_str());
            continue;
        }
        const std::string sUUID = StringUtils::ToUpper(vectFields[0]);
        auto* pService = new BluetoothService(this, sUUID, (unsigned short)iStart, (unsigned short)iEnd, true, nullptr);
        pService->m_bCharacteristicsRead = atoi(vectFields[3].c_str()) == 1;
        pService->m_bIncludedServicesRead = atoi(vectFields[4].c_str()) == 1;
        BluetoothService*& rSlot = m_mapServices[sUUID];
        delete rSlot;  // a later entry with the same UUID replaces the earlier one
        rSlot = pService;
    }
    LoadCharacteristics();
}

void BluetoothNode::LoadCharacteristics()
{
    auto* pLog = LoggerWrapper::GetInstance();
    const char* sList = GetVariable(s_sServiceId, "CharacteristicList", true);
    if (!sList || !*sList)
        return;
    KolderLock lock(JobMutex(), __FILE__, __LINE__);
    for (const std::string& sEntry : StringUtils::Split(sList, ";", true))
    {
        std::vector<std::string> vectFields;
        StringUtils::Tokenize(sEntry, ",", vectFields);
        unsigned long iHandle = 0, iProperties = 0, iValueHandle = 0, iEndHandle = 0;
        if (vectFields.size() < 5 || vectFields[0].empty() || !ReadHex(vectFields[1], 0xFFFF, iHandle) ||
            !ReadHex(vectFields[2], 0xFF, iProperties) || !ReadHex(vectFields[3], 0xFFFF, iValueHandle) ||
            !ReadHex(vectFields[4], 0xFFFF, iEndHandle))
        {
            pLog->Write(2, "BluetoothNode::LoadCharacteristics %d (%s) skipping malformed entry '%s'",
                        m_iDeviceNum_get(), m_sAddress.c_str(), sEntry.c_str());
            continue;
        }
        const std::string sUUID = StringUtils::ToUpper(vectFields[0]);
        BluetoothService* pService = FindServiceByHandler((unsigned short)iHandle);
        if (!pService)
        {
            pLog->Write(2, "BluetoothNode::LoadCharacteristics char %s, service null %p", sUUID.c_str(), pService);
            continue;
        }
        pService->AddCharacteristic(new BluetoothCharacteristic(pService, sUUID, (unsigned short)iHandle,
                                                                (unsigned char)iProperties,
                                                                (unsigned short)iValueHandle,
                                                                (unsigned short)iEndHandle));
    }
}

int BluetoothNode::FindPnPId(bool bSave)
{
    std::set<std::string> setUUIDs;
    GetPrimaryServices(setUUIDs);
    BluetoothCustomDeviceType* pType =
        m_pBluetoothJobHandler ? m_pBluetoothJobHandler->FindCustomDeviceType(m_sManufacturer, m_sModelNumber, setUUIDs)
                               : nullptr;
    m_iPnPId = pType ? pType->m_iPK_KitDevice : 0;
    Device_Basic* pDevice = m_pDeviceBasic_get();
    if (bSave && pDevice)
    {
        {
            auto lock = Bluetooth::LockVariable(m_pBluetooth);
            if (pDevice->m_iPnpID != m_iPnPId)
                pDevice->m_iPnpID_set(m_iPnPId, true);
        }
        if (pType)
            pType->SetupNewDevice(m_pBluetoothJobHandler, this);
        else if (m_pBluetooth && m_pBluetooth->m_pHost && m_pBluetooth->m_pHost->m_pUserData_get())
            m_pBluetooth->m_pHost->m_pUserData_get()->DataVersion_Static_Changed();
    }
    return m_iPnPId;
}

// ---- Actions ----

const HandledActionTable g_BluetoothNodeActions = {"BluetoothNode", kBluetoothNodeActions,
                                                   sizeof(kBluetoothNodeActions) / sizeof(kBluetoothNodeActions[0])};

void BluetoothNode::ReceiveMessage(UPnPActionWrapper* pAction, CommandList& listCommands, std::string& sJobName,
                                   Event* pEvent, Scene_Entry* pScene_Entry)
{
    if (!pAction)
        return;
    if (pAction->ServiceEquals(kHaDevice))
    {
        if (pAction->ActionEquals("Reconfigure"))
            ReceivedMessage_Reconfigure(pAction);
        else if (pAction->ActionEquals("Remove"))
            ReceivedMessage_Remove(pAction);
        else if (pAction->ActionEquals("Poll"))
            ReceivedMessage_Poll(pAction);
        else if (!IsHandledAction(g_BluetoothNodeActions, pAction))
        {
            InvalidAction(pAction);
            return;
        }
    }
    // Every service with a handler sees the action, whether an earlier one took it or not.
    for (auto& entry : m_mapServices)
    {
        if (!entry.second || !entry.second->m_pServiceHandler)
            continue;
        bool bHandled = false;
        entry.second->HandleRequest(pAction, listCommands, sJobName, pEvent, pScene_Entry, bHandled);
    }
}

namespace
{
// Queues the configuration job of pNode named sName, ending with a poll.
void QueueConfigJob(BluetoothNode* pNode, const char* sName)
{
    LoggerWrapper::GetInstance()->Write(28, "BluetoothNode %p queueing %s", pNode, sName);
    if (BLEJob_Base* pJob = NewBLEJob_ConfigDevice(pNode, sName, true))
        pNode->m_pBluetoothJobHandler->AddJob(pJob, false, false);
}

// Queues a poll job of pNode at BLUETOOTH_PRIORITY_POLL_ASKED, runnable iDelay seconds from now (at once for 0).
void QueuePollJob(BluetoothNode* pNode, const char* sName, int iDelay)
{
    LoggerWrapper::GetInstance()->Write(28, "BluetoothNode %p queueing %s in %d s", pNode, sName, iDelay);
    if (!pNode->m_pBluetoothJobHandler)
        return;
    auto* pJob = new BLEJob_PollNode(pNode, sName, "");
    pJob->m_cPriority_set(BLUETOOTH_PRIORITY_POLL_ASKED);
    if (iDelay > 0)
        pJob->m_tNextRunAttempt_set(KolderClock::Now() + iDelay);
    pNode->m_pBluetoothJobHandler->AddJob(pJob, false, false);
}
}  // namespace

void BluetoothNode::ReceivedMessage_Poll(UPnPActionWrapper* pAction)
{
    QueueConfigJob(this, "poll device");
}

void BluetoothNode::ReceivedMessage_Reconfigure(UPnPActionWrapper* pAction)
{
    QueueConfigJob(this, "ble_reconfig_node");
}

bool BluetoothNode::ReceivedMessage_Remove(UPnPActionWrapper* pAction)
{
    Device_Basic* pDevice = m_pDeviceBasic_get();
    LoggerWrapper::GetInstance()->Write(28, "BluetoothNode::ReceivedMessage_Remove %d (%s)",
                                        pDevice ? pDevice->m_iDevice_Num : -1, m_sAddress.c_str());
    if (!pDevice)
        return false;
    pDevice->Delete(false);
    // The node goes with the device at the reload that follows the handler's quit.
    if (m_pBluetoothJobHandler)
        m_pBluetoothJobHandler->QuitAfterThisJob(true, false, "bluetooth remove");
    return true;
}

void BluetoothNode::InvalidAction(UPnPActionWrapper* pAction)
{
    SetError(pAction, ACTION_NOT_HANDLED, "Unknown Action");
    const char* sService = "";
    const char* sAction = "";
    if (pAction && pAction->m_pUpnp_Action_Request)
    {
        sService = UpnpActionRequest_get_ServiceID_cstr(pAction->m_pUpnp_Action_Request);
        sAction = UpnpActionRequest_get_ActionName_cstr(pAction->m_pUpnp_Action_Request);
    }
    LoggerWrapper::GetInstance()->Write(1, "BluetoothNode::InvalidAction %d (%s) unknown action: %s / %s",
                                        m_iDeviceNum_get(), m_sAddress.c_str(), sService, sAction);
}

bool BluetoothNode::JobCallBack(BLEJob_Base* pJob, bool bSuccess, BluetoothNode_JobCallBack* pCallBack)
{
    if (!pCallBack)
        return true;
    auto* pLog = LoggerWrapper::GetInstance();
    switch (pCallBack->m_eType)
    {
        case BluetoothNode_JobCallBack::cbt_UpdateVariableState:
            if (bSuccess)
                SetVariable(pCallBack->sParm1.c_str(), pCallBack->sParm2.c_str(), pCallBack->sParm3.c_str(), false);
            break;
        case BluetoothNode_JobCallBack::cbt_TimeParm:
        {
            KolderLock lock(JobMutex(), __FILE__, __LINE__);
            if (!bSuccess)
            {
                pLog->Write(2, "BluetoothNode::JobCallBack %d (%s) cbt_TimeParm node not updating %p failed",
                            m_iDeviceNum_get(), m_sAddress.c_str(), pJob);
                return false;
            }
            if (pCallBack->iParm1 != 0)
            {
                nsJobHandler::Job* pOther =
                    m_pBluetoothJobHandler ? m_pBluetoothJobHandler->FindJob(pCallBack->iParm1) : nullptr;
                if (!pOther || pOther->m_eJobStatus != nsJobHandler::Job::JOBSTATUS_SUCCESSFUL)
                {
                    pLog->Write(2,
                                "BluetoothNode::JobCallBack %d (%s) cbt_TimeParm node not updating %p because %d/%p "
                                "isn't done",
                                m_iDeviceNum_get(), m_sAddress.c_str(), pJob, pCallBack->iParm1, pOther);
                    return false;
                }
            }
            SetVariable(kHaDevice, "LastTimeCheck", std::to_string(KolderClock::Now()).c_str(), false);
            SetVariable(kHaDevice, "LastTimeOffset", std::to_string(pCallBack->iParm2).c_str(), false);
            break;
        }
        case BluetoothNode_JobCallBack::cbt_PollNode:
            QueuePollJob(this, "pollnode_callb", pCallBack->iParm1);
            break;
        default: break;
    }
    if (pCallBack->m_pNext)
        JobCallBack(pJob, bSuccess, pCallBack->m_pNext);
    return true;
}

}  // namespace HX
