// The network manager's construction, its settings and status, the network device's variables, the
// temporary variables of nodes without a device, and the LEDs.
#include <signal.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "AlarmManager.h"
#include "CommandRunner.h"
#include "Devices/Device_Basic.h"
#include "Devices/Device_Service.h"
#include "Devices/Device_Variable.h"
#include "Engine/Device_Hubrix.h"
#include "Engine/Device_Interface.h"
#include "Engine/EngineGlobals.h"
#include "Engine/NetworkHost.h"
#include "Engine/VariableHold.h"
#include "FileUtils.h"
#include "KolderClock.h"
#include "KolderLock.h"
#include "KolderRoot.h"
#include "LoggerWrapper.h"
#include "ProcessTable.h"
#include "StringUtils.h"
#include "UserData/UserData.h"
#include "ZWave/ZWave.h"
#include "ZWave/Link/ZWaveFrame.h"
#include "ZWave/Manager/ZWaveJobHandler.h"
#include "ZWave/Node/ZWaveNode.h"
#include "Devices/ServiceIds.h"
#include "ZWave/ZWaveServiceIds.h"

namespace HX
{
namespace
{
const char kLedScript[] = "/usr/bin/set_led.sh";

// The two texts the PIN key is built from. Stored door-lock PINs were scrambled with the key they
// make, so neither may ever change.
const char kPinText1[] = "Kv7#pQz!e9Lm@2w";
const char kPinText2[] = "hX4$tR8^bN1";

// Region codes by the two letters of the locale text, in the order they are looked for.
const struct
{
    const char* sCode;
    int iRegion;
} kRegions[] = {{"us", 1}, {"eu", 2}, {"au", 3}, {"ch", 4}, {"jp", 5}, {"in", 6}, {"ru", 7}};

int ReadRegion()
{
    std::string sLocale;
    if (!FileUtils::ReadTextFile("/etc/vesk/zwave_locale", sLocale))
        return 0;
    for (const auto& region : kRegions)
        if (sLocale.find(region.sCode) != std::string::npos)
            return region.iRegion;
    return 0;
}

const char* StatusText(int iStatus)
{
    switch (iStatus)
    {
    case ZWaveJobHandler::ZWaveStatus_OK:
        return "OK";
    case ZWaveJobHandler::ZWaveStatus_Resetting:
        return "Resetting ZWave Network";
    case ZWaveJobHandler::ZWaveStatus_PleaseWait:
        return "Please wait for request to finish.";
    case ZWaveJobHandler::ZWaveStatus_NoHardware:
        return "This device does not appear to offer Z-Wave communications.";
    case ZWaveJobHandler::ZWaveStatus_Configuring:
        return "Configuring Z-Wave devices in your system.";
    case ZWaveJobHandler::ZWaveStatus_Failure:
        return "Failure";
    case ZWaveJobHandler::ZWaveStatus_Starting:
        return "Starting the Z-Wave network";
    default:
        return "";
    }
}

// The state the engine's start-up task list shows for a status: 1 in progress, 2 error, 4 done.
int StatusTaskState(int iStatus)
{
    switch (iStatus)
    {
    case ZWaveJobHandler::ZWaveStatus_OK:
        return 4;
    case ZWaveJobHandler::ZWaveStatus_NoHardware:
    case ZWaveJobHandler::ZWaveStatus_Failure:
        return 2;
    case ZWaveJobHandler::ZWaveStatus_None:
    case ZWaveJobHandler::ZWaveStatus_Resetting:
    case ZWaveJobHandler::ZWaveStatus_PleaseWait:
    case ZWaveJobHandler::ZWaveStatus_Configuring:
    case ZWaveJobHandler::ZWaveStatus_Starting:
        return 1;
    default:
        return 0;
    }
}

void RunLed(std::initializer_list<const char*> words)
{
    std::vector<std::string> argv{kLedScript};
    argv.insert(argv.end(), words.begin(), words.end());
    CommandRunner::RunProgram(argv, true, 10000);
}

// Writes one character to a file of the network-monitor daemon.
void WriteStateFile(const char* sPath, char c)
{
    FileUtils::WriteBufferIntoFile(sPath, &c, 1);
}

// Tells the network-monitor daemon to read its LED files again (SIGHUP to the newest process named
// Uplinkd). Off the board there is no such daemon of ours to signal: logged and skipped.
void SignalLedDaemon()
{
    Logger* pLog = LoggerWrapper::GetInstance();
    if (!KolderRoot::Get().empty())
    {
        pLog->Write(24, "ZWaveJobHandler::SetBlinking not signalling Uplinkd under root %s", KolderRoot::Get().c_str());
        return;
    }
    const pid_t pid = ProcessTable::FindNewest("Uplinkd");
    if (pid > 0)
        kill(pid, SIGHUP);
}
}  // namespace

ZWaveJobHandler::ZWaveJobHandler(ZWave* pZWave)
    : nsJobHandler::JobHandler(pZWave && pZWave->m_pJobHandler ? pZWave->m_pJobHandler->Engine() : nullptr),
      m_pZWave(pZWave),
      m_hxc_TmpServices(pZWave && pZWave->m_pJobHandler ? pZWave->m_pJobHandler->m_mutexVariable_get() : nullptr, false,
                        5),
      m_hxc_SceneIndicators(nullptr, false, 5),
      m_hxc_CustomDeviceType(nullptr, false, 5)
{
    m_bMultiThreaded = false;
    m_bSortByPriority = true;
    if (g_bRunningOnBatteries)
    {
        // On batteries the module only has to answer; nothing is read or written.
        m_bUse45 = false;
        m_bUseMR = false;
        m_bLockComPort = true;
        return;
    }
    SetVariable(kZWaveNetwork, "LastUpdate", std::to_string(KolderClock::Now()).c_str());

    const char* sHaAuto = GetVariable(kHaDevice, "AutoConfigure", false);
    const std::string sHaAutoConfigure = sHaAuto ? sHaAuto : "";
    const bool bHaAutoConfigure = sHaAuto != nullptr;
    m_bSetState = GetVariable_int(kHaDevice, "SetState", 0) == 1;

    m_iRegion = ReadRegion();
    m_bUse45 = m_iRegion != 5 && m_iRegion != 6 && m_iRegion != 7 && GetVariable_int(kZWaveNetwork, "Use45", 0) == 1;
    m_bUseMR = m_bUse45 && GetVariable_int(kZWaveNetwork, "UseMR", 0) == 1;
    // Route failures are recorded only for explicit routes: the daily heal after them goes with
    // that mode.
    m_bAutoHeal = m_bUseMR;

    NetworkHost* pEngine = Engine();
    const bool bBuildChanged = pEngine && pEngine->m_pUserData_get() && pEngine->m_pUserData_get()->m_bBuildChanged;
    if (bBuildChanged)
    {
        // The setting moved from the network's service to the device's after an upgrade.
        const char* sOld = GetVariable(kZWaveNetwork, "AutoConfigure", false);
        if (sOld)
        {
            const std::string sValue = sOld;
            SetVariable(kHaDevice, "AutoConfigure", sValue.c_str());
            SetVariable(kZWaveNetwork, "AutoConfigure", nullptr);
            m_bAutoConfigure = atoi(sValue.c_str()) == 1;
        }
        else
        {
            SetVariable(kHaDevice, "AutoConfigure", "1");
            m_bAutoConfigure = true;
        }
    }
    else if (bHaAutoConfigure)
        m_bAutoConfigure = atoi(sHaAutoConfigure.c_str()) == 1;
    else
    {
        SetVariable(kHaDevice, "AutoConfigure", "1");
        m_bAutoConfigure = true;
    }

    m_bLockComPort = GetVariable(kZWaveNetwork, "LockComPort", false) && GetVariable_int(kZWaveNetwork, "LockComPort", 0) != 0;

    m_eZWaveStatus_set(GetVariable_int(kZWaveNetwork, "NetStatusID", 0) == ZWaveStatus_NoHardware ? ZWaveStatus_NoHardware
                                                                                               : ZWaveStatus_Starting);
    LoggerWrapper::GetInstance()->Write(24, "ZWaveJobHandler::ZWaveJobHandler initial status %p %d mr %d",
                                        static_cast<void*>(this), int(m_eZWaveStatus), int(m_bUseMR));

    g_sPinEncryption = StringUtils::XOR(kPinText1, kPinText2);
}

NetworkHost* ZWaveJobHandler::Engine() const
{
    return NetworkHost::Of(m_pJobHandler_Hubrix);
}

AlarmManager* ZWaveJobHandler::m_pAlarmManager_get()
{
    NetworkHost* pEngine = Engine();
    return pEngine ? pEngine->m_pAlarmManager_get() : nullptr;
}

void ZWaveJobHandler::PostAlarm(long lSeconds, int iType, void* pData, bool bFlag1)
{
    AlarmManager* pAlarms = m_pAlarmManager_get();
    if (pAlarms && pAlarms->AddRelativeAlarm(lSeconds, this, iType, pData, bFlag1, false) > 0)
        return;
    if (iType == ZWAVE_ALARM_RECEIVED_FRAME)
    {
        // A received frame is the manager's: with nowhere to dispatch it, it goes.
        auto* pFrame = static_cast<ZWaveFrame*>(pData);
        if (pFrame && pFrame->m_bDeleteAfterDispatch)
            delete pFrame;
    }
}

void ZWaveJobHandler::CancelOwnAlarms(int iType)
{
    if (AlarmManager* pAlarms = m_pAlarmManager_get())
        pAlarms->CancelAlarmsIf([this, iType](const AlarmInfo& info)
                                { return info.m_iType == iType && info.m_pAlarmEvent == this; });
}

Device_Basic* ZWaveJobHandler::NetworkDevice()
{
    return m_pZWave && m_pZWave->m_pDevice_Hubrix ? m_pZWave->m_pDevice_Hubrix->m_pDevice_Basic : nullptr;
}

int ZWaveJobHandler::Model()
{
    NetworkHost* pEngine = Engine();
    return pEngine && pEngine->m_pUserData_get() ? pEngine->m_pUserData_get()->m_iModel : 0;
}

void ZWaveJobHandler::m_eZWaveStatus_set(ZWaveStatus eZWaveStatus)
{
    const ZWaveStatus ePrevious = m_eZWaveStatus;
    m_eZWaveStatus = eZWaveStatus;
    const char* sText = StatusText(eZWaveStatus);
    SetVariable(kZWaveNetwork, "NetStatusID", std::to_string(int(eZWaveStatus)).c_str());
    SetVariable(kZWaveNetwork, "NetStatusText", sText);
    LoggerWrapper::GetInstance()->Write(35, "ZWaveJobHandler::m_eZWaveStatus_set was %d now %d %s", int(ePrevious),
                                        int(eZWaveStatus), sText);
    Device_Hubrix* pDevice = m_pZWave ? m_pZWave->m_pDevice_Hubrix : nullptr;
    if (pDevice && pDevice->m_pDevice_Interface)
        pDevice->m_pDevice_Interface->UpdateStartupTask(m_pJobHandler_Hubrix, sText, StatusTaskState(eZWaveStatus));
}

std::string ZWaveJobHandler::m_eZWaveStatus_string()
{
    return StatusText(m_eZWaveStatus);
}

const char* ZWaveJobHandler::GetVariable(const char* sServiceID, const char* sVariable, bool bEmptyIfMissing)
{
    Device_Basic* pDevice = NetworkDevice();
    if (!pDevice)
        return bEmptyIfMissing ? "" : nullptr;
    return pDevice->GetVariable(sServiceID, sVariable, bEmptyIfMissing);
}

int ZWaveJobHandler::GetVariable_int(const char* sServiceID, const char* sVariable, int iDefault)
{
    Device_Basic* pDevice = NetworkDevice();
    return pDevice ? pDevice->GetVariable_int(sServiceID, sVariable, iDefault) : iDefault;
}

void ZWaveJobHandler::SetVariable(const char* sServiceID, const char* sVariable, const char* sValue)
{
    if (Device_Basic* pDevice = NetworkDevice())
        pDevice->SetVariable(sServiceID, sVariable, sValue);
}

namespace
{
// The temporary variable of a node; null when its service or the variable is missing. The caller
// holds the list's lock.
Device_Variable* FindTmpVariable(hxc& services, uint8_t cNodeID, const char* sServiceID, const char* sVariable)
{
    for (int i = 0; i < services.m_iCount; ++i)
    {
        auto* pService = static_cast<Device_Service*>(services.m_pPointers[i]);
        if (!pService || services.m_piKeys[i] != cNodeID || !services.m_pszNames[i] ||
            strcmp(services.m_pszNames[i], sServiceID) != 0)
            continue;
        return pService->GetDevice_Variable(sVariable, false);
    }
    return nullptr;
}
}  // namespace

void ZWaveJobHandler::SetVariable_tmp(ZWaveNode* pNode, const char* sServiceID, const char* sVariable,
                                      const char* sValue)
{
    if (!pNode || !sServiceID || !sVariable)
        return;
    LoggerWrapper::GetInstance()->Write(1, "ZWaveJobHandler::SetVariable_tmp node %d serv: %s var: %s value: %s",
                                        pNode->m_cNodeID, sServiceID, sVariable, sValue ? sValue : "(null)");
    VariableHold hold(Engine());
    Device_Service* pService = nullptr;
    for (int i = 0; i < m_hxc_TmpServices.m_iCount && !pService; ++i)
        if (m_hxc_TmpServices.m_pPointers[i] && m_hxc_TmpServices.m_piKeys[i] == pNode->m_cNodeID &&
            m_hxc_TmpServices.m_pszNames[i] && strcmp(m_hxc_TmpServices.m_pszNames[i], sServiceID) == 0)
            pService = static_cast<Device_Service*>(m_hxc_TmpServices.m_pPointers[i]);
    if (!pService)
    {
        pService = new Device_Service(nullptr, sServiceID);
        m_hxc_TmpServices.Assign(pService, pNode->m_cNodeID, sServiceID, false, 0);
    }
    Device_Variable* pVariable = pService->GetDevice_Variable(sVariable, false);
    if (!pVariable)
    {
        kolder_pthread_mutex_t* pMutex = Engine() ? Engine()->m_mutexVariable_get() : nullptr;
        pVariable = new Device_Variable(pMutex, nullptr, pService, sVariable);
        pService->m_hxc_Device_Variable.Assign(pVariable, 0, sVariable, false, 0);
    }
    pVariable->m_szValue_set(sValue, true, false);
}

const char* ZWaveJobHandler::GetVariable_tmp(ZWaveNode* pNode, const char* sServiceID, const char* sVariable,
                                             bool bEmptyIfMissing)
{
    const char* sMissing = bEmptyIfMissing ? "" : nullptr;
    if (!pNode || !sServiceID || !sVariable)
        return sMissing;
    VariableHold hold(Engine());
    Device_Variable* pVariable = FindTmpVariable(m_hxc_TmpServices, pNode->m_cNodeID, sServiceID, sVariable);
    const char* sValue = pVariable ? pVariable->m_szValue_get() : nullptr;
    return sValue ? sValue : sMissing;
}

int ZWaveJobHandler::GetVariable_int_tmp(ZWaveNode* pNode, const char* sServiceID, const char* sVariable, int iDefault)
{
    const char* sValue = GetVariable_tmp(pNode, sServiceID, sVariable, false);
    return sValue && *sValue ? atoi(sValue) : iDefault;
}

double ZWaveJobHandler::GetVariable_double_tmp(ZWaveNode* pNode, const char* sServiceID, const char* sVariable,
                                               double dDefault)
{
    const char* sValue = GetVariable_tmp(pNode, sServiceID, sVariable, false);
    return sValue && *sValue ? atof(sValue) : dDefault;
}

int ZWaveJobHandler::SetBlinking(char cState, char cTemporaryState)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    pLog->Write(24, "ZWaveJobHandler::SetBlinking state %c=%d tempState %c=%d", cState ? cState : '0', int(cState),
                cTemporaryState ? cTemporaryState : '0', int(cTemporaryState));
    if (cState != 'X')
        m_cLEDState = cState;
    const int iModel = Model();
    if (iModel == 33 || (iModel >= 34 && iModel <= 37) || iModel == 60)
    {
        // Only these units drive their LEDs themselves; the 500-series ones have no error LED.
        const bool b500Series = iModel >= 34 && iModel <= 37;
        const bool bSlowBlinks = iModel == 36 || iModel == 37;
        pLog->Write(24, "ZWaveJobHandler::SetBlinking internal %c/%c %c", cState ? cState : '0',
                    cTemporaryState ? cTemporaryState : '0', m_cLEDState ? m_cLEDState : '0');
        if (cTemporaryState == 'E')
        {
            if (!b500Series)
                RunLed({"blink", "error", "40", "40"});
            PostAlarm(2, ZWAVE_ALARM_STOP_BLINKING, nullptr, true);
            return 0;
        }
        if (!b500Series)
            RunLed({"off", "error"});
        if (cTemporaryState == 'X')
        {
            if (bSlowBlinks)
                RunLed({"blink", "zwave", "100", "100"});
            else
                RunLed({"blink", "zwave", "40", "40"});
            PostAlarm(2, ZWAVE_ALARM_STOP_BLINKING, nullptr, true);
            return 0;
        }
        switch (m_cLEDState)
        {
        case 'S':
            if (bSlowBlinks)
                RunLed({"blink", "zwave", "700", "700"});
            else
                RunLed({"blink", "zwave", "1000", "300"});
            break;
        case 'F':
            if (bSlowBlinks)
                RunLed({"blink", "zwave", "300", "100"});
            else
                RunLed({"blink", "zwave", "150", "100"});
            break;
        case 0:
            RunLed({"off", "zwave"});
            break;
        case 1:
            RunLed({"on", "zwave"});
            break;
        default:
            break;
        }
        return 0;
    }
    pLog->Write(24, "ZWaveJobHandler::SetBlinking %c/%c %c", cState ? cState : '0', cTemporaryState ? cTemporaryState : '0',
                m_cLEDState ? m_cLEDState : '0');
    if (m_cLEDState == 'S' || m_cLEDState == 'F')
        WriteStateFile("/tmp/power_light_state", m_cLEDState);
    else
        FileUtils::DelFile("/tmp/power_light_state");
    if (cTemporaryState != 0)
        WriteStateFile("/tmp/power_light_state_temp", cTemporaryState);
    SignalLedDaemon();
    return 0;
}

void ZWaveJobHandler::ClearComPort()
{
    LoggerWrapper::GetInstance()->Write(24, "ZWaveJobHandler::ClearComPort %d", int(m_bLockComPort));
    if (!m_bLockComPort)
        SetVariable(kZWaveNetwork, "ComPort", "");
}

time_t ZWaveJobHandler::NextThreeAM(time_t tNow)
{
    struct tm tmNow;
    localtime_r(&tNow, &tmNow);
    if (tmNow.tm_hour >= 2)
        tmNow.tm_mday++;
    tmNow.tm_hour = 3;
    tmNow.tm_min = 0;
    tmNow.tm_sec = 0;
    tmNow.tm_isdst = -1;
    return mktime(&tmNow);
}
}  // namespace HX
