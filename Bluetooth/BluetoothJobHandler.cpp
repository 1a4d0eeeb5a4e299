#include "Bluetooth/BluetoothJobHandler.h"

#include <json-c/json.h>
#include <string.h>

#include "AlarmManager.h"
#include "Bluetooth/Jobs/BLEJob_Base.h"
#include "Bluetooth/Bluetooth.h"
#include "Bluetooth/Gatt/GattText.h"
#include "Bluetooth/BluetoothCustomDeviceType.h"
#include "Bluetooth/BluetoothDeviceTable.h"
#include "Bluetooth/Node/BluetoothNode.h"
#include "CommandRunner.h"
#include "Devices/Device_Basic.h"
#include "Devices/DeviceNumbers.h"
#include "Engine/Device_Hubrix.h"
#include "Engine/Device_Interface.h"
#include "Engine/NetworkHost.h"
#include "Engine/VariableHold.h"
#include "FileUtils.h"
#include "KolderClock.h"
#include "KolderLock.h"
#include "Engine/JsonDoc.h"
#include "LoggerWrapper.h"
#include "Devices/KitDeviceRow.h"
#include "UserData/SceneJson.h"
#include "UserData/UserData.h"
#include "Bluetooth/BluetoothServiceIds.h"

namespace HX
{
namespace
{
const char kSetLed[] = "/usr/bin/set_led.sh";
const int kBatteryCheckPeriod = 900;

// The start-up task state of each status.
int TaskState(int iStatus)
{
    switch (iStatus)
    {
    case BluetoothStatus_OK:
        return 4;
    case BluetoothStatus_Failure:
    case BluetoothStatus_NoDongle:
        return 2;
    default:
        return 1;
    }
}
}  // namespace

BluetoothJobHandler::BluetoothJobHandler(Bluetooth* pBluetooth)
    : nsJobHandler::JobHandler(pBluetooth && pBluetooth->m_pHost ? pBluetooth->m_pHost->Engine() : nullptr),
      m_pBluetooth(pBluetooth),
      m_pHost(pBluetooth ? pBluetooth->m_pHost : nullptr)
{
    m_bMultiThreaded = false;
    m_bSortByPriority = true;
    m_eBluetoothStatus_set(BluetoothStatus_Starting);
}

BluetoothJobHandler::~BluetoothJobHandler()
{
    // No alarm of this handler may be delivered to a freed object; other receivers' alarms of the
    // same types stay. The LED byte is the only data this handler owns.
    if (AlarmManager* pAlarms = m_pHost ? m_pHost->m_pAlarmManager_get() : nullptr)
        for (const AlarmInfo& info : pAlarms->CancelAlarmsFor(this))
            if (info.m_iType == ALARM_LED_RESTORE)
                delete static_cast<char*>(info.m_pData);
    m_vectBluetoothCustomDeviceType.clear();
}

std::string BluetoothJobHandler::m_eBluetoothStatus_string(int iStatus)
{
    switch (iStatus)
    {
    case BluetoothStatus_OK:
        return "OK";
    case BluetoothStatus_Configuring:
        return "GET_LANG(configuring_bluetooth_devices,Configuring Bluetooth devices)";
    case BluetoothStatus_Starting:
        return "GET_LANG(init_bluetooth,Starting Bluetooth)";
    case BluetoothStatus_Resetting:
        return "GET_LANG(resetting_bluetooth_network,Resetting Bluetooth Network)";
    case BluetoothStatus_Failure:
        return "Failure";
    case BluetoothStatus_NoDongle:
        return "GET_LANG(no_bluetooth_dongle,No Bluetooth dongle)";
    case BluetoothStatus_PleaseWait:
        return "Please wait for request to finish.";
    default:
        return "";
    }
}

void BluetoothJobHandler::SetVariable(const char* sServiceId, const char* sVariable, const char* sValue)
{
    if (Device_Basic* pDevice = Bluetooth::NetworkDevice(m_pBluetooth))
        pDevice->SetVariable(sServiceId, sVariable, sValue);
}

void BluetoothJobHandler::m_eBluetoothStatus_set(BluetoothStatus eStatus)
{
    const int iWas = m_eBluetoothStatus;
    m_eBluetoothStatus = eStatus;
    const std::string sText = m_eBluetoothStatus_string(eStatus);
    SetVariable(kBluetoothNetwork, "NetStatusID", std::to_string(int(eStatus)).c_str());
    SetVariable(kBluetoothNetwork, "NetStatusText", sText.c_str());
    LoggerWrapper::GetInstance()->Write(35, "BluetoothJobHandler::m_eBluetoothStatus_set was %d now %d %s", iWas,
                                        int(eStatus), sText.c_str());
    Device_Hubrix* pNetwork = m_pBluetooth ? m_pBluetooth->m_pDevice_Hubrix : nullptr;
    if (!m_pHost || !pNetwork || !pNetwork->m_pDevice_Interface)
        return;
    KolderLock lock(m_pHost->m_mutexVariable_get(), __FILE__, __LINE__);
    hxc* pTasks = m_pHost->m_hxc_StartupTasks_getincr();
    const int iSlot = pNetwork->m_pDevice_Interface->m_iStartupTask;
    if (iSlot >= 0 && iSlot < pTasks->m_iCount && pTasks->m_pPointers[iSlot])
        free(pTasks->UpdateSlot(iSlot, strdup(sText.c_str()), TaskState(eStatus), nullptr, -1));
}

void BluetoothJobHandler::QuitAfterThisJob(bool bQuit, bool bCritical, const char* sReason)
{
    LoggerWrapper::GetInstance()->Write(3, "BluetoothJobHandler::QuitAfterThisJob %d/%d %s", int(bQuit), int(bCritical),
                                        sReason ? sReason : "");
    m_eBluetoothStatus_set(BluetoothStatus_PleaseWait);
    nsJobHandler::JobHandler::QuitAfterThisJob(bQuit, bCritical, sReason);
}

void BluetoothJobHandler::SetBlinking(char cState, long iSeconds, char cRestore)
{
    LoggerWrapper::GetInstance()->Write(28, "BluetoothJobHandler::SetBlinking state %c=%d", cState, int(cState));
    std::vector<std::string> argv;
    switch (cState)
    {
    case 0:
        argv = {kSetLed, "off", "bluetooth"};
        break;
    case 1:
        argv = {kSetLed, "on", "bluetooth"};
        break;
    case 'E':
        argv = {kSetLed, "blink", "error", "100", "100"};
        break;
    case 'F':
        argv = {kSetLed, "blink", "bluetooth", "300", "100"};
        break;
    case 'S':
        argv = {kSetLed, "blink", "bluetooth", "700", "700"};
        break;
    case 'X':
        argv = {kSetLed, "blink", "bluetooth", "100", "100"};
        break;
    default:
        return;
    }
    CommandRunner::RunProgram(argv, false);
    if (iSeconds > 0)
        PostAlarm(ALARM_LED_RESTORE, int(iSeconds), new char(cRestore == char(-1) ? m_cBlinking : cRestore), true);
    m_cBlinking = cState;
}

void BluetoothJobHandler::PostAlarm(int iType, int iSeconds, void* pData, bool bFlag1)
{
    // Without a manager, or refused by a stopped one, the data stays ours.
    if (m_pHost && m_pHost->m_pAlarmManager_get() &&
        m_pHost->m_pAlarmManager_get()->AddRelativeAlarm(iSeconds, this, iType, pData, bFlag1, false) > 0)
        return;
    if (iType == ALARM_LED_RESTORE)
        delete static_cast<char*>(pData);
}

void BluetoothJobHandler::Run()
{
    Logger* pLog = LoggerWrapper::GetInstance();
    pLog->Write(28, "BluetoothJobHandler::Run starting");
    ParseCustomDeviceType();
    m_eBluetoothStatus_set(BluetoothStatus_OK);
    SetBlinking(0, 0, char(-1));

    if (Device_Basic* pNetwork = Bluetooth::NetworkDevice(m_pBluetooth))
    {
        m_iBLEScanTimeout = pNetwork->GetVariable_int(kBluetoothNetwork, "BLEScanTimeout", 10);
        if (!pNetwork->GetVariable(kBluetoothNetwork, "BLEScanTimeout", false))
            SetVariable(kBluetoothNetwork, "BLEScanTimeout", "10");
        const int iPollingEnabled = pNetwork->GetVariable_int(kBluetoothNetwork, "PollingEnabled", -1);
        m_bPollingEnabled = iPollingEnabled != 0;
        m_iPollDelayInitial = pNetwork->GetVariable_int(kBluetoothNetwork, "PollDelayInitial", 20);
        m_iPollMinDelay = pNetwork->GetVariable_int(kBluetoothNetwork, "PollMinDelay", 60);
        m_iPollFrequency = pNetwork->GetVariable_int(kBluetoothNetwork, "PollFrequency", 60);
        if (iPollingEnabled == -1)
        {
            SetVariable(kBluetoothNetwork, "PollingEnabled", "1");
            SetVariable(kBluetoothNetwork, "PollDelayInitial", std::to_string(m_iPollDelayInitial).c_str());
            SetVariable(kBluetoothNetwork, "PollMinDelay", std::to_string(m_iPollMinDelay).c_str());
            SetVariable(kBluetoothNetwork, "PollFrequency", std::to_string(m_iPollFrequency).c_str());
        }
        m_iConfigInitialDelay = pNetwork->GetVariable_int(kBluetoothNetwork, "ConfigInitialDelay", 10);
        m_iConfigFreq = pNetwork->GetVariable_int(kBluetoothNetwork, "ConfigFreq", 120);
        m_iConfigMinDelay = pNetwork->GetVariable_int(kBluetoothNetwork, "ConfigMinDelay", 120);
        m_iCheckBatteryInitialDelay = pNetwork->GetVariable_int(kBluetoothNetwork, "CheckBatteryInitialDelay", 300);
    }

    if (m_pBluetooth && m_pBluetooth->m_pBluetoothDeviceTable)
        m_pBluetooth->m_pBluetoothDeviceTable->Load();
    pLog->Write(27, "BluetoothJobHandler::Run initial values: poll %d", m_iPollDelayInitial);
    PostAlarm(ALARM_POLL_LOOP, m_iPollDelayInitial, nullptr, false);
    PostAlarm(ALARM_CONFIG_LOOP, m_iConfigInitialDelay, nullptr, false);
    PostAlarm(ALARM_CHECK_BATTERY, m_iCheckBatteryInitialDelay, nullptr, false);
    pLog->Write(27, "BluetoothJobHandler::Run Done");
    nsJobHandler::JobHandler::Run();
}

void BluetoothJobHandler::AlarmCallback(int iType, void* pData)
{
    LoggerWrapper::GetInstance()->Write(28, "BluetoothJobHandler::AlarmCallback type %d %p", iType, pData);
    switch (iType)
    {
    case ALARM_POLL_LOOP:
        ServicePollLoop();
        break;
    case ALARM_CHECK_BATTERY:
        CheckBatteryDevices();
        PostAlarm(ALARM_CHECK_BATTERY, kBatteryCheckPeriod, nullptr, false);
        break;
    case ALARM_CONFIG_LOOP:
        ServiceConfigLoop();
        break;
    case ALARM_LED_RESTORE:
    {
        std::unique_ptr<char> pState(static_cast<char*>(pData));
        if (pState)
            SetBlinking(*pState, 0, char(-1));
        break;
    }
    default:
        // Alarm 66 (a scene's active state changed) has no action on this network.
        break;
    }
}

bool BluetoothJobHandler::ScanOrConfigQueued()
{
    KolderLock lock(&m_ThreadMutex, __FILE__, __LINE__);
    return ContainsJobType("BLEJob_Scan") || ContainsJobType("BLEJob_ConfigDevice");
}

void BluetoothJobHandler::ChildNodes(const char* sLoop, const char* sNoNode,
                                     const std::function<void(BluetoothNode*)>& fnVisit)
{
    Device_Basic* pNetwork = Bluetooth::NetworkDevice(m_pBluetooth);
    if (!pNetwork)
        return;
    VariableHold hold(m_pHost);
    for (int i = 0; i < pNetwork->m_hxc_Device_Basic_children.m_iCount; ++i)
    {
        auto* pChild = static_cast<Device_Basic*>(pNetwork->m_hxc_Device_Basic_children.m_pPointers[i]);
        if (!pChild || pChild->m_bDeleted)
            continue;
        if (!pChild->m_pDevice_Hubrix)
            LoggerWrapper::GetInstance()->Write(2, "BluetoothJobHandler::%s Device Basic without Device_Hubrix", sLoop);
        else if (!pChild->m_pDevice_Hubrix->m_pBluetoothNode)
            LoggerWrapper::GetInstance()->Write(2, "BluetoothJobHandler::%s Device_Hubrix without %s", sLoop, sNoNode);
        else
            fnVisit(pChild->m_pDevice_Hubrix->m_pBluetoothNode);
    }
}

void BluetoothJobHandler::QueueConfigJobs(const std::vector<DueNode>& vectDue, const char* sName, bool bPoll)
{
    // Nodes are deleted only under this mutex (and "Variable"), by the device table: a node still
    // stored under its address is the one chosen.
    KolderLock lock(&m_ThreadMutex, __FILE__, __LINE__);
    BluetoothDeviceTable* pTable = m_pBluetooth ? m_pBluetooth->m_pBluetoothDeviceTable : nullptr;
    for (const DueNode& due : vectDue)
    {
        if (!pTable || pTable->FindNode(due.m_sAddress) != due.m_pNode)
            continue;
        LoggerWrapper::GetInstance()->Write(2, "%s", due.m_sLine.c_str());
        if (BLEJob_Base* pJob = NewBLEJob_ConfigDevice(due.m_pNode, sName, bPoll))
            AddJob(pJob, false, false);
    }
}

void BluetoothJobHandler::ServicePollLoop()
{
    if (!m_bPollingEnabled || IsQuitting())
        return;
    if (!ScanOrConfigQueued())
    {
        const time_t tNow = KolderClock::Now();
        std::vector<DueNode> vectDue;
        ChildNodes("ServicePollLoop", "Bluetooth node", [&](BluetoothNode* pNode) {
            const int iPeriod = pNode->m_iPollFreq == -1 ? m_iPollFrequency : pNode->m_iPollFreq;
            if (pNode->m_tLastPolled != 0 && tNow - pNode->m_tLastPolled <= iPeriod)
                return;
            vectDue.push_back({pNode, pNode->m_sAddress,
                               "BluetoothJobHandler::ServicePollLoop Adding PollJob for Device " +
                                   std::to_string(pNode->m_iDeviceNum_get())});
        });
        QueueConfigJobs(vectDue, "ble_polling", true);
    }
    PostAlarm(ALARM_POLL_LOOP, m_iPollMinDelay, nullptr, true);
}

void BluetoothJobHandler::ServiceConfigLoop()
{
    if (IsQuitting())
        return;
    if (!ScanOrConfigQueued())
    {
        const time_t tNow = KolderClock::Now();
        const int iInterval = m_iConfigFreq == -1 ? 120 : m_iConfigFreq;
        std::vector<DueNode> vectDue;
        ChildNodes("ServiceConfigLoop", "bluettoth node", [&](BluetoothNode* pNode) {
            if (pNode->m_eConfigured == Device_Basic::CONFIGURED_YES)
                return;
            if (pNode->m_tLastConfigAttempt != 0 && tNow - pNode->m_tLastConfigAttempt <= iInterval)
                return;
            vectDue.push_back({pNode, pNode->m_sAddress,
                               "BluetoothJobHandler::ServiceConfigLoop Adding ConfigJob for Device " +
                                   std::to_string(pNode->m_iDeviceNum_get()) + " force " +
                                   (pNode->m_eConfigured == Device_Basic::CONFIGURED_NO ? "1" : "0")});
        });
        QueueConfigJobs(vectDue, "ble_config_job_loop", false);
    }
    PostAlarm(ALARM_CONFIG_LOOP, m_iConfigMinDelay, nullptr, true);
}

void BluetoothJobHandler::CheckBatteryDevices()
{
    Logger* pLog = LoggerWrapper::GetInstance();
    UserData* pUserData = m_pHost ? m_pHost->m_pUserData_get() : nullptr;
    if (!pUserData || !KolderClock::IsValidTime(pUserData->m_tLoadTime))
    {
        pLog->Write(22, "BluetoothJobHandler::CheckBatteryDevices time not valid");
        return;
    }
    Device_Basic* pNetwork = Bluetooth::NetworkDevice(m_pBluetooth);
    if (!pNetwork)
        return;
    // No Bluetooth node is battery operated: the check only shows the nodes' state.
    KolderLock lock(m_pHost->m_mutexVariable_get(), __FILE__, __LINE__);
    for (int i = 0; i < pNetwork->m_hxc_Device_Basic_children.m_iCount; ++i)
    {
        auto* pChild = static_cast<Device_Basic*>(pNetwork->m_hxc_Device_Basic_children.m_pPointers[i]);
        BluetoothNode* pNode = pChild && pChild->m_pDevice_Hubrix ? pChild->m_pDevice_Hubrix->m_pBluetoothNode : nullptr;
        if (!pNode)
            continue;
        pLog->Write(22, "BluetoothJobHandler::CheckBatteryDevices device: %d (%s), %d nl:%d fail:%d",
                    pChild->m_iDevice_Num, pChild->m_sDescription.c_str(), int(pNode->m_eConfigured),
                    int(pNode->m_tLastPolled), pChild->m_iLastContactFailed);
    }
}

void BluetoothJobHandler::ParseCustomDeviceType()
{
    Logger* pLog = LoggerWrapper::GetInstance();
    const char* sWho = "BluetoothJobHandler::ParseCustomDeviceType";
    // A file that is JSON without the "KitDevice" array is told at the network's own level.
    const int iNoArrayLevel = 28;
    if (!KitFiles::ForEachKitDevice(Bluetooth::kProtocolBluetooth, sWho, [&](json_object* pEntry, int iKey) {
            pLog->Write(28, "BluetoothJobHandler::ParseCustomDeviceType loading %d ", iKey);
            auto pType = std::make_unique<BluetoothCustomDeviceType>();
            pType->ReadDescription(pEntry, sWho);
            // Bluetooth device types name no plug-in.
            pType->m_iPlugin = 0;
            if (!pType->FillServiceVector(JsonDoc::GetString("Services", pEntry)))
            {
                // A row naming a service that is no UUID would match more than it says.
                pLog->Write(1, "BluetoothJobHandler::ParseCustomDeviceType %d invalid Services, row left out", iKey);
                return;
            }
            if (pType->m_sManufacturer.empty() && !pType->m_sModelNumber.empty() && pType->m_iCategory == CATEGORY_NONE)
                return;
            m_vectBluetoothCustomDeviceType.push_back(std::move(pType));
        }, iNoArrayLevel))
        return;
    ParseCustomDeviceVariables();
    pLog->Write(35, "BluetoothJobHandler::ParseCustomDeviceType %d", int(m_vectBluetoothCustomDeviceType.size()));
}

void BluetoothJobHandler::ParseCustomDeviceVariables()
{
    KitFiles::ReadDefaultVariables(m_pJobHandler_Hubrix, "BluetoothJobHandler::ParseCustomDeviceVariables",
                                   [&](int iKey) -> std::string* {
                                       for (auto& pType : m_vectBluetoothCustomDeviceType)
                                           if (pType->m_iPK_KitDevice == iKey)
                                               return &pType->m_sVariables;
                                       return nullptr;
                                   });
}

BluetoothCustomDeviceType* BluetoothJobHandler::FindCustomDeviceType(const std::string& sManufacturer,
                                                                     const std::string& sModel,
                                                                     const std::set<std::string>& setServices)
{
    LoggerWrapper::GetInstance()->Write(35,
                                        "BluetoothJobHandler::FindCustomDeviceType searching for: Manuf: %s, "
                                        "Model: %s, Services: %d",
                                        sManufacturer.c_str(), sModel.c_str(), int(setServices.size()));
    for (auto it = m_vectBluetoothCustomDeviceType.rbegin(); it != m_vectBluetoothCustomDeviceType.rend(); ++it)
    {
        BluetoothCustomDeviceType* pType = it->get();
        if (!pType->m_sManufacturer.empty() && sManufacturer != "Unknown" && pType->m_sManufacturer != sManufacturer)
            continue;
        if (!pType->m_sModelNumber.empty() && sModel != "Unknown" && pType->m_sModelNumber != sModel)
            continue;
        bool bAll = true;
        for (const std::string& sService : pType->m_vServices)
        {
            bool bFound = false;
            for (const std::string& sOffered : setServices)
                if (CompareUUIDs(sService, sOffered))
                {
                    bFound = true;
                    break;
                }
            if (!bFound)
            {
                bAll = false;
                break;
            }
        }
        if (!bAll)
            continue;
        LoggerWrapper::GetInstance()->Write(9, "BluetoothJobHandler::FindCustomDeviceType found PK Device number = %d",
                                            pType->m_iPK_KitDevice);
        return pType;
    }
    return nullptr;
}
}  // namespace HX
