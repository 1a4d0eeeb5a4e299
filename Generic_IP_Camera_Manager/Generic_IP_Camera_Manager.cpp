#include "Generic_IP_Camera_Manager/Generic_IP_Camera_Manager.h"

#include <string.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "Devices/DeviceNumbers.h"
#include "Devices/HandledActions.h"
#include "Devices/Device_Basic.h"
#include "Devices/Device_Service.h"
#include "Devices/Device_Variable.h"
#include "Devices/UPnPActionWrapper.h"
#include "Devices/VVCallback.h"
#include "Engine/ActionError.h"
#include "Engine/Device_Hubrix.h"
#include "Engine/NetworkHost.h"
#include "JobHandler.h"
#include "Generic_IP_Camera_Manager/ArchiveBuffer.h"
#include "Generic_IP_Camera_Manager/IPCamera.h"
#include "Generic_IP_Camera_Manager/RingBuffer.h"
#include "Generic_IP_Camera_Manager/Stream.h"
#include "KolderClock.h"
#include "KolderLock.h"
#include "LoggerWrapper.h"
#include "StringUtils.h"
#include "TimeUtils.h"
#include "UserData/UserData.h"
#include "Devices/ServiceIds.h"

namespace
{
const int kTooManyAlerts = 6;

// A change of a hooked sensor variable, carried from the hook to the alarm thread.
struct SensorChange
{
    int iSensor = 0;
    bool bTripped = false;  // the variable asks for archives (Tripped not 0, or a lock variable)
};

std::vector<std::string> SplitCommas(const std::string& s)
{
    std::vector<std::string> out;
    size_t i = 0;
    while (i <= s.size())
    {
        const size_t e = s.find(',', i);
        out.push_back(s.substr(i, e == std::string::npos ? std::string::npos : e - i));
        if (e == std::string::npos)
            break;
        i = e + 1;
    }
    return out;
}
}  // namespace

namespace HX
{
Generic_IP_Camera_Manager::Generic_IP_Camera_Manager(NetworkHost* pHost) : m_pHost(pHost) {}

Generic_IP_Camera_Manager::~Generic_IP_Camera_Manager()
{
    // Hooks first: no change of a sensor may reach a manager that is going. (A manager without
    // hooks touches no engine here: tests may end the engine first.)
    if (!m_listHooks.empty() && m_pHost && m_pHost->m_pUserData_get())
    {
        KolderLock lock(m_pHost->m_mutexVariable_get(), __FILE__, __LINE__);
        hxc& devices = m_pHost->m_pUserData_get()->m_hxc_Device_Basic;
        for (int i = 0; i < devices.m_iCount; ++i)
        {
            auto* pDevice = static_cast<Device_Basic*>(devices.m_pPointers[i]);
            if (!pDevice || m_mapSensorCameras.find(pDevice->m_iDevice_Num) == m_mapSensorCameras.end())
                continue;
            for (auto [sService, sVariable] : {std::pair{kSecuritySensor, "Tripped"}, {kDoorLock, "sl_UserCode"},
                                               {kDoorLock, "sl_PinFailed"}, {kDoorLock, "Status"}})
                if (Device_Variable* pVariable = pDevice->GetDevice_Variable(sService, sVariable, false))
                    for (int iSlot = 0; iSlot < pVariable->m_hxc_Hooks.m_iCount; ++iSlot)
                        if (std::find(m_listHooks.begin(), m_listHooks.end(),
                                      pVariable->m_hxc_Hooks.m_pPointers[iSlot]) != m_listHooks.end())
                            pVariable->m_hxc_Hooks.RemoveSlot(iSlot);
        }
    }
    // No pending camera alarm may reach a deleted manager; the trip changes they carry are ours.
    // (Trip records are freed below, ring buffers waiting for alarm 109 with the removing list.)
    if ((!m_mapIPCamera.empty() || !m_listHooks.empty()) && m_pHost && m_pHost->m_pAlarmManager_get())
        for (AlarmInfo& info : m_pHost->m_pAlarmManager_get()->CancelAlarmsFor(this))
            if (info.m_iType == ALARM_SENSOR_CHANGED)
                delete static_cast<SensorChange*>(info.m_pData);
    for (VVCallback* p : m_listHooks)
        delete p;
    for (SensorTrippedInfo* p : m_listSensorTrippedInfo)
        delete p;
    // Ring buffers are freed once their readers have ended (they stop when asked within a second).
    std::list<RingBuffer*> listRingBuffers = m_listRemovingRingBuffer;
    for (auto& entry : m_mapIPCamera)
        if (entry.second->m_pRingBuffer)
            listRingBuffers.push_back(entry.second->m_pRingBuffer);
    for (IPCamera* p : m_listRemovedCamera)
        if (p->m_pRingBuffer)
            listRingBuffers.push_back(p->m_pRingBuffer);
    // Relays end and streams never fetched go at once: no client can reach them any more.
    for (RingBuffer* p : listRingBuffers)
    {
        p->m_bClosing = true;
        p->m_bAbortRead = true;
    }
    for (RingBuffer* p : listRingBuffers)
    {
        for (int i = 0; i < 1000 && !p->SafeToDelete(); ++i)
        {
            p->CloseArchives(true);
            p->CloseStreams(true);
            if (!p->SafeToDelete())
                Sleep(10);
        }
        if (p->SafeToDelete())
            delete p;
        else
            LoggerWrapper::GetInstance()->Write(1, "Generic_IP_Camera_Manager::~Generic_IP_Camera_Manager %p still used",
                                                static_cast<void*>(p));
    }
    for (auto& entry : m_mapIPCamera)
        delete entry.second;
    for (IPCamera* p : m_listRemovedCamera)
        delete p;
    for (auto& entry : m_mapCameraLight)
        delete entry.second;
}

IPCamera* Generic_IP_Camera_Manager::m_mapIPCamera_Find(int iDevice_Num)
{
    // A deleted camera leaves the map while requests look cameras up.
    std::optional<KolderLock> lock;
    if (m_pHost)
        lock.emplace(m_pHost->m_mutexVariable_get(), __FILE__, __LINE__);
    auto it = m_mapIPCamera.find(iDevice_Num);
    return it == m_mapIPCamera.end() ? nullptr : it->second;
}

bool Generic_IP_Camera_Manager::Start()
{
    UserData* pUserData = m_pHost ? m_pHost->m_pUserData_get() : nullptr;
    if (!pUserData)
        return true;
    Logger* pLog = LoggerWrapper::GetInstance();
    std::vector<IPCamera*> listNew;
    {
        KolderLock lock(m_pHost->m_mutexVariable_get(), __FILE__, __LINE__);
        hxc& devices = pUserData->m_hxc_Device_Basic;
        for (int i = 0; i < devices.m_iCount; ++i)
        {
            auto* pDevice = static_cast<Device_Basic*>(devices.m_pPointers[i]);
            if (!pDevice ||
                (pDevice->m_sDeviceType != kDigitalSecurityCameraType && pDevice->m_iCategory_Num != CATEGORY_CAMERA))
                continue;
            const int iDevice = pDevice->m_iDevice_Num;
            if (pDevice->m_sUpnpDevFilename.empty())
            {
                pDevice->m_sUpnpDevFilename_set("D_DigitalSecurityCamera1.xml", true);
                pLog->Write(1, "Generic_IP_Camera_Manager::Start camera %d missing dev file", iDevice);
                m_pHost->ReloadLater(5, "Camera dev file");
            }
            IPCamera*& pCamera = m_mapIPCamera[iDevice];
            delete pCamera;
            pCamera = new IPCamera(this, pDevice);

            for (const std::string& sLight : SplitCommas(pDevice->GetVariable(kCamera, "RelatedLights", true)))
            {
                Device_Basic* pLightDevice = pUserData->m_hxc_Device_Basic_Find(atoi(sLight.c_str()));
                if (!pLightDevice)
                    continue;
                CameraLight*& pLight = m_mapCameraLight[pLightDevice->m_iDevice_Num];
                if (!pLight)
                {
                    pLight = new CameraLight;
                    pLight->m_pDevice_Basic = pLightDevice;
                }
                pCamera->m_listCameraLight.push_back(pLight);
            }
            for (const std::string& sSensor : SplitCommas(pDevice->GetVariable(kCamera, "RelatedSensors", true)))
            {
                const int iSensor = atoi(sSensor.c_str());
                if (iSensor == 0)
                    continue;
                Device_Basic* pSensor = pUserData->m_hxc_Device_Basic_Find(iSensor);
                if (!pSensor)
                {
                    pLog->Write(1, "Generic_IP_Camera_Manager::Start invalid device sensor %d", iSensor);
                    continue;
                }
                m_mapSensorCameras[iSensor].push_back({pCamera, sSensor.find('A') != std::string::npos});
                for (auto [sService, sVariable] : {std::pair{kSecuritySensor, "Tripped"}, {kDoorLock, "sl_UserCode"},
                                                   {kDoorLock, "sl_PinFailed"}, {kDoorLock, "Status"}})
                {
                    Device_Variable* pVariable = pSensor->GetDevice_Variable(sService, sVariable, true);
                    if (!pVariable)
                        continue;
                    auto* pHook = new VVCallback;
                    pHook->m_pContext = this;
                    pHook->m_pFunction = &Generic_IP_Camera_Manager::GIP_EventCallback;
                    m_listHooks.push_back(pHook);
                    pVariable->m_hxc_Hooks.Assign(pHook, VVTYPE_CALLBACK, std::to_string(iSensor).c_str(), false, 0);
                }
            }
            pCamera->m_iSensorArchiveSeconds = atoi(pDevice->GetVariable(kCamera, "SensorArchiveSeconds", true));
            if (const char* sAuto = pDevice->GetVariable(kCamera, "AutoArchiveSeconds", false))
            {
                long iSeconds = atoi(sAuto);
                if (strpbrk(sAuto, "mM"))
                    iSeconds *= 60;
                else if (strpbrk(sAuto, "hH"))
                    iSeconds *= 3600;
                else if (strpbrk(sAuto, "dD"))
                    iSeconds *= 86400;
                if (iSeconds >= 1 && iSeconds <= 59)
                    iSeconds = 60;
                pCamera->m_iAutoArchiveSeconds = int(std::clamp(iSeconds, 0L, 10L * 365 * 86400));
            }
            pCamera->m_iAutoArchivePreserveDays = atoi(pDevice->GetVariable(kCamera, "AutoArchivePreserveDays", true));
            const std::string sOptions = pDevice->GetVariable(kCamera, "LightOptions", true);
            pCamera->m_bLightsOnView = sOptions.find('V') != std::string::npos;
            pCamera->m_bLightsOnArmedTrip = sOptions.find('S') != std::string::npos;
            pCamera->m_bLightsOnUnarmedTrip = sOptions.find('B') != std::string::npos;
            pCamera->m_bLightsBeforeAutoArchive = sOptions.find('A') != std::string::npos;
            pLog->Write(10,
                        "Generic_IP_Camera_Manager::GetConfig added %d archsec %d auto arch %d arch days %d turn %d arm "
                        "%d not %d auto ar %d",
                        iDevice, pCamera->m_iSensorArchiveSeconds, pCamera->m_iAutoArchiveSeconds,
                        pCamera->m_iAutoArchivePreserveDays, int(pCamera->m_bLightsOnView),
                        int(pCamera->m_bLightsOnArmedTrip), int(pCamera->m_bLightsOnUnarmedTrip),
                        int(pCamera->m_bLightsBeforeAutoArchive));
            listNew.push_back(pCamera);
        }
    }
    for (IPCamera* pCamera : listNew)
        pCamera->SetAutoArchiveTimer();
    if (m_pHost->m_pAlarmManager_get())
        m_pHost->m_pAlarmManager_get()->AddRelativeAlarm(30, this, ALARM_START_RING_BUFFERS, nullptr, false, true);
    return true;
}

void Generic_IP_Camera_Manager::AlarmCallback(int iType, void* pData)
{
    switch (iType)
    {
    case ALARM_AUTO_ARCHIVE:
        static_cast<IPCamera*>(pData)->HandleAutoArchiveTimer();
        break;
    case ALARM_SENSOR_CHANGED:
    {
        std::unique_ptr<SensorChange> pChange(static_cast<SensorChange*>(pData));
        auto it = m_mapSensorCameras.find(pChange->iSensor);
        if (it == m_mapSensorCameras.end())
            break;
        Logger* pLog = LoggerWrapper::GetInstance();
        const bool bArmed = SensorIsArmed(pChange->iSensor);
        // The central handler's mutex is taken here, on the alarm thread, before anything that
        // takes "Variable".
        KolderLock central(&m_pHost->Jobs()->m_ThreadMutex, __FILE__, __LINE__);
        for (const auto& [pCamera, bArmedOnly] : it->second)
        {
            bool bLights;
            if (bArmed)
                bLights = pCamera->m_bLightsOnArmedTrip;
            else if (bArmedOnly)
            {
                pLog->Write(10, "Generic_IP_Camera_Manager::SensorTripped sensor %d not armed, camera %d skipped",
                            pChange->iSensor, pCamera->DeviceNum());
                continue;
            }
            else
                bLights = pCamera->m_bLightsOnUnarmedTrip;
            auto* pInfo = new SensorTrippedInfo;
            pInfo->m_pIPCamera = pCamera;
            pInfo->m_iSensor = pChange->iSensor;
            pInfo->m_bArmed = bArmed;
            pInfo->m_bLights = bLights;
            pInfo->m_tTripped = KolderClock::Now();
            m_listSensorTrippedInfo.push_back(pInfo);
            pLog->Write(10, "Generic_IP_Camera_Manager::SensorTripped sensor %d camera %d armed %d lights %d list %d",
                        pChange->iSensor, pCamera->DeviceNum(), int(bArmed), int(bLights),
                        int(m_listSensorTrippedInfo.size()));
            if (bLights)
                m_pHost->m_pAlarmManager_get()->AddRelativeAlarm(0, this, ALARM_LIGHTS_ON, pCamera, false, true);
            m_pHost->m_pAlarmManager_get()->AddRelativeAlarm(0, this, ALARM_SENSOR_TRIPPED, pInfo, false, true);
        }
        break;
    }
    case ALARM_SENSOR_TRIPPED:
        HandleSensorTrippedInfo(static_cast<SensorTrippedInfo*>(pData));
        break;
    case ALARM_CHECK_LIGHTS:
        CheckLights();
        break;
    case ALARM_LIGHTS_ON:
        static_cast<IPCamera*>(pData)->TurnOnLights();
        break;
    case ALARM_GET_FRAME:
        FetchFrame(static_cast<IPCamera*>(pData));
        break;
    case ALARM_START_RING_BUFFERS:
        StartRingBuffers();
        break;
    case ALARM_CLEANUP_RING_BUFFER:
        static_cast<IPCamera*>(pData)->CleanupRingBuffer();
        break;
    case ALARM_DELETE_RING_BUFFER:
    {
        auto* pRingBuffer = static_cast<RingBuffer*>(pData);
        pRingBuffer->CloseArchives(false);
        pRingBuffer->CloseStreams(false);
        if (pRingBuffer->SafeToDelete())
            delete pRingBuffer;
        else
        {
            LoggerWrapper::GetInstance()->Write(22, "Generic_IP_Camera_Manager::AlarmCallback ALARM_DELETE_RING_BUFFER %d %p not safe",
                                                pRingBuffer->DeviceNum(), pData);
            m_pHost->m_pAlarmManager_get()->AddRelativeAlarm(10, this, ALARM_DELETE_RING_BUFFER, pData, false, true);
        }
        break;
    }
    case ALARM_DEBUG_RING_BUFFERS:
        DebugRingBuffers();
        break;
    case ALARM_PUSH_ARCHIVE_TIMEOUT:
        static_cast<IPCamera*>(pData)->GotAlert(false);
        break;
    default:
        break;
    }
}

void Generic_IP_Camera_Manager::Reload()
{
    // Under "Variable" only to copy the map: each camera takes the central mutex, which comes first.
    std::vector<IPCamera*> listCameras;
    {
        KolderLock lock(m_pHost->m_mutexVariable_get(), __FILE__, __LINE__);
        for (auto& entry : m_mapIPCamera)
            listCameras.push_back(entry.second);
    }
    for (IPCamera* pCamera : listCameras)
        pCamera->Reload();
}

namespace
{
// The camera actions the action router hands to the manager; the others go to the camera's own side.
const HandledAction kCameraActions[] = {{kCamera, "ArchiveVideo"}};
}  // namespace

const HandledActionTable g_CameraActions = {"Generic_IP_Camera_Manager", kCameraActions,
                                            sizeof(kCameraActions) / sizeof(kCameraActions[0])};

void Generic_IP_Camera_Manager::Shutdown()
{
    delete this;
}

bool Generic_IP_Camera_Manager::RouteAction(const NetworkAction& action)
{
    Device_Basic* pDevice = action.m_pDevice;
    if (!pDevice || pDevice->m_iCategory_Num != CATEGORY_CAMERA || !IsHandledAction(g_CameraActions, action.m_pWrapper))
        return false;
    HandleActionRequest(action.m_pDevice_Hubrix, action.m_pWrapper);
    return true;
}

bool Generic_IP_Camera_Manager::OwnsDevice(Device_Basic* pDevice) const
{
    if (!pDevice)
        return false;
    std::optional<KolderLock> lock;
    if (m_pHost)
        lock.emplace(m_pHost->m_mutexVariable_get(), __FILE__, __LINE__);
    return m_mapIPCamera.count(pDevice->m_iDevice_Num) != 0;
}

bool Generic_IP_Camera_Manager::RemoveDevice(Device_Basic* pDevice, bool& /*bResult*/)
{
    if (!m_pHost || !OwnsDevice(pDevice))
        return false;
    IPCamera* pCamera = nullptr;
    {
        // The central mutex before "Variable": the trip records and the camera's streams (their
        // jobs) are under it.
        KolderLock central(&m_pHost->Jobs()->m_ThreadMutex, __FILE__, __LINE__);
        KolderLock lock(m_pHost->m_mutexVariable_get(), __FILE__, __LINE__);
        auto it = m_mapIPCamera.find(pDevice->m_iDevice_Num);
        if (it == m_mapIPCamera.end())
            return false;
        pCamera = it->second;
        m_mapIPCamera.erase(it);
        // Kept until the manager goes: pending alarms, trip records and requests that found it
        // before may still hold it; none of them reaches the camera any more.
        m_listRemovedCamera.push_back(pCamera);
        pCamera->m_bRemoved = true;
        for (auto& [iSensor, listCameras] : m_mapSensorCameras)
            listCameras.remove_if([pCamera](const std::pair<IPCamera*, bool>& entry) { return entry.first == pCamera; });
        pCamera->CloseForRemoval();
    }
    // Its alarms (timers, lights, fetches, ring-buffer upkeep, trip archives) are not delivered.
    if (AlarmManager* pAlarms = m_pHost->m_pAlarmManager_get())
    {
        std::vector<AlarmInfo> listCancelled = pAlarms->CancelAlarmsIf([this, pCamera](const AlarmInfo& info) {
            if (info.m_pAlarmEvent != static_cast<AlarmEvent*>(this))
                return false;
            if (info.m_iType == ALARM_SENSOR_TRIPPED)
                return static_cast<SensorTrippedInfo*>(info.m_pData)->m_pIPCamera == pCamera;
            return info.m_pData == pCamera;
        });
        KolderLock central(&m_pHost->Jobs()->m_ThreadMutex, __FILE__, __LINE__);
        for (AlarmInfo& info : listCancelled)
            if (info.m_iType == ALARM_SENSOR_TRIPPED)
            {
                m_listSensorTrippedInfo.remove(static_cast<SensorTrippedInfo*>(info.m_pData));
                delete static_cast<SensorTrippedInfo*>(info.m_pData);
            }
    }
    // Its reader was asked to stop; once it has, nothing asks the camera anything any more. It
    // stops within a second (libcurl's progress callback); no lock is held while waiting.
    const uint64_t iStart = KolderClock::Milliseconds();
    while (pCamera->Reading() && KolderClock::Milliseconds() - iStart < kRemoveWaitMs)
        Sleep(20);
    LoggerWrapper::GetInstance()->Write(10, "Generic_IP_Camera_Manager::RemoveDevice %d removed, reader %s",
                                        pDevice->m_iDevice_Num, pCamera->Reading() ? "still running" : "ended");
    // Its clean-up alarm was dropped: the ring buffer is given up here (alarm 109 deletes it once
    // its relays have ended), or by the manager's end should its reader still run.
    pCamera->CleanupRingBuffer();
    // The engine deletes the device itself.
    return false;
}

void Generic_IP_Camera_Manager::ShowRunning(bool) {}

void Generic_IP_Camera_Manager::HandleActionRequest(Device_Hubrix* pDevice_Hubrix, UPnPActionWrapper* pWrapper)
{
    const int iDuration = pWrapper->m_Variable_int_Find("Duration", 0);
    const int iFormat = pWrapper->m_Variable_int_Find("Format", 0);
    const int iDevice = pDevice_Hubrix && pDevice_Hubrix->m_pDevice_Basic ? pDevice_Hubrix->m_pDevice_Basic->m_iDevice_Num : 0;
    LoggerWrapper::GetInstance()->Write(10, "Generic_IP_Camera_Manager::HandleActionRequest %d duration %d format %d",
                                        iDevice, iDuration, iFormat);
    if (REQ_ArchiveVideo(iDevice, iDuration, iFormat, nullptr) == 0)
        SetError(pWrapper, -101, "ArchiveVideo failed");
}

bool Generic_IP_Camera_Manager::TooManyVideoArchivesGoing()
{
    if (!m_pHost || !m_pHost->m_pAlarmManager_get())
        return false;
    int iCount = 0;
    m_pHost->m_pAlarmManager_get()->FindAlarmByType(UserData::ALARM_SEND_ALERT, &iCount);
    if (iCount >= kTooManyAlerts)
    {
        LoggerWrapper::GetInstance()->Write(2, "Generic_IP_Camera_Manager::TooManyVideoArchivesGoing %d", iCount);
        return true;
    }
    if (iCount > 0)
        LoggerWrapper::GetInstance()->Write(10, "Generic_IP_Camera_Manager::TooManyVideoArchivesGoing %d", iCount);
    return false;
}

bool Generic_IP_Camera_Manager::SensorIsArmed(int iDevice_Num)
{
    if (!m_pHost || !m_pHost->m_pUserData_get())
        return false;
    KolderLock lock(m_pHost->m_mutexVariable_get(), __FILE__, __LINE__);
    Device_Basic* pDevice = m_pHost->m_pUserData_get()->m_hxc_Device_Basic_Find(iDevice_Num);
    return pDevice && pDevice->GetVariable_int(kSecuritySensor, "Armed", 0) == 1;
}

void Generic_IP_Camera_Manager::AddCheckLights()
{
    KolderLock central(&m_pHost->Jobs()->m_ThreadMutex, __FILE__, __LINE__);
    if (m_bCheckLightsPending)
        return;
    m_bCheckLightsPending = true;
    m_pHost->m_pAlarmManager_get()->AddRelativeAlarm(20, this, ALARM_CHECK_LIGHTS, nullptr, false, true);
}

void Generic_IP_Camera_Manager::CheckLights()
{
    Logger* pLog = LoggerWrapper::GetInstance();
    const time_t tNow = KolderClock::Now();
    bool bStillOn = false;
    for (auto& [iDevice, pLight] : m_mapCameraLight)
    {
        if (!pLight->m_bTurnedOn)
            continue;
        if (tNow - pLight->m_tLastOn > kLightSeconds)
        {
            pLog->Write(10, "Generic_IP_Camera_Manager::CheckLights restoring %d", iDevice);
            pLight->m_pDevice_Basic->GotoRestorePoint();
            pLight->m_bTurnedOn = false;
        }
        else
        {
            pLog->Write(10, "Generic_IP_Camera_Manager::CheckLights %d still on", iDevice);
            bStillOn = true;
        }
    }
    pLog->Write(10, "Generic_IP_Camera_Manager::CheckLights still on %d", int(bStillOn));
    KolderLock central(&m_pHost->Jobs()->m_ThreadMutex, __FILE__, __LINE__);
    if (bStillOn)
        m_pHost->m_pAlarmManager_get()->AddRelativeAlarm(20, this, ALARM_CHECK_LIGHTS, nullptr, false, true);
    else
        m_bCheckLightsPending = false;
}

void Generic_IP_Camera_Manager::HandleSensorTrippedInfo(SensorTrippedInfo* pInfo)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    // The snapshot is fetched with no lock held; only the bookkeeping takes the central mutex.
    const bool bTooMany = TooManyVideoArchivesGoing();
    if (!bTooMany)
        pInfo->m_pIPCamera->ArchiveVideoFrame(3);
    KolderLock central(&m_pHost->Jobs()->m_ThreadMutex, __FILE__, __LINE__);
    if (pInfo->m_tTripped + pInfo->m_pIPCamera->m_iSensorArchiveSeconds < KolderClock::Now())
    {
        m_listSensorTrippedInfo.remove(pInfo);
        pLog->Write(10, "Generic_IP_Camera_Manager::HandleSensorTrippedInfo done %d camera %d list %d", pInfo->m_iSensor,
                    pInfo->m_pIPCamera->DeviceNum(), int(m_listSensorTrippedInfo.size()));
        delete pInfo;
        return;
    }
    m_pHost->m_pAlarmManager_get()->AddRelativeAlarm(bTooMany ? 7 : 3, this, ALARM_SENSOR_TRIPPED, pInfo, false, true);
}

void Generic_IP_Camera_Manager::EventCallback(VVCallback* /*pCallback*/, Device_Variable* pVariable,
                                              const char* /*sOldValue*/, const char* sNewValue)
{
    if (!pVariable || !pVariable->m_pDevice_Service || !m_pHost || !m_pHost->m_pAlarmManager_get())
        return;
    if (pVariable->m_sName == "Tripped" && atoi(sNewValue ? sNewValue : "0") == 0)
    {
        LoggerWrapper::GetInstance()->Write(10, "Generic_IP_Camera_Manager::SensorTripped ignoring sensor is not tripped");
        return;
    }
    auto* pChange = new SensorChange;
    pChange->iSensor = pVariable->m_pDevice_Service->m_pDevice_Basic->m_iDevice_Num;
    pChange->bTripped = true;
    if (m_pHost->m_pAlarmManager_get()->AddRelativeAlarm(0, this, ALARM_SENSOR_CHANGED, pChange, false, true) < 0)
        delete pChange;
}

void Generic_IP_Camera_Manager::GIP_EventCallback(VVCallback* pCallback, Device_Variable* pVariable,
                                                  const char* sOldValue, const char* sNewValue)
{
    if (pCallback && pCallback->m_pContext)
        static_cast<Generic_IP_Camera_Manager*>(pCallback->m_pContext)
            ->EventCallback(pCallback, pVariable, sOldValue, sNewValue);
}

void Generic_IP_Camera_Manager::StartRingBuffers()
{
    Logger* pLog = LoggerWrapper::GetInstance();
    AlarmManager* pAlarms = m_pHost->m_pAlarmManager_get();
    pAlarms->AddRelativeAlarm(60, this, ALARM_DEBUG_RING_BUFFERS, nullptr, true, true);
    {
        KolderLock lock(m_pHost->m_mutexVariable_get(), __FILE__, __LINE__);
        for (auto& [iDevice, pCamera] : m_mapIPCamera)
        {
            if (pCamera->m_pRingBuffer && pCamera->m_pRingBuffer->m_eRingBufferState < RB_Stopped)
                continue;
            const char* sSetting = pCamera->m_pDevice_Basic->GetVariable(kCamera, "RingBuffer", false);
            if (!sSetting || !*sSetting)
                continue;
            const std::vector<std::string> fields = SplitCommas(sSetting);
            auto field = [&](size_t i) { return i < fields.size() ? fields[i] : std::string(); };
            if (atoi(field(0).c_str()) == 0)
                continue;
            const std::string sUrl = field(4);
            if (sUrl.empty())
            {
                pLog->Write(1, "Generic_IP_Camera_Manager::StartRingBuffers %d no URL", iDevice);
                continue;
            }
            pAlarms->AddRelativeAlarm(5, this, ALARM_CLEANUP_RING_BUFFER, pCamera, false, true);
            pCamera->StartRingBuffer(0, atoi(field(1).c_str()), atoi(field(2).c_str()), atoi(field(3).c_str()),
                                     sUrl.c_str());
        }
    }
    pAlarms->AddRelativeAlarm(1800, this, ALARM_START_RING_BUFFERS, nullptr, false, true);
}

void Generic_IP_Camera_Manager::DebugRingBuffers()
{
    Logger* pLog = LoggerWrapper::GetInstance();
    std::vector<IPCamera*> listIdle;
    {
        KolderLock lock(m_pHost->m_mutexVariable_get(), __FILE__, __LINE__);
        pLog->Write(22, "Generic_IP_Camera_Manager::DebugRingBuffers frames %d buffers %d archives %d streams %d total %d",
                    int(g_iNumFrames), int(g_iNumBuffers), int(g_iNumArchives), int(g_iNumStreams), m_iTotalSize);
        if (m_iTotalSize < 0)
            m_pHost->ReloadLater(5, "ring buffer count");
        const time_t tNow = KolderClock::Now();
        int iSum = 0;
        auto describe = [&](int iDevice, RingBuffer* pRB) {
            iSum += pRB->m_iSize;
            pLog->Write(22, "Generic_IP_Camera_Manager::DebugRingBuffers %d rb:%p state %d frames %d size %d idle %d locked %d archives %d streams %d",
                        iDevice, static_cast<void*>(pRB), int(pRB->m_eRingBufferState.load()), pRB->m_iFrameCount,
                        pRB->m_iSize, int(tNow - pRB->m_tLastActivity), pRB->GetLockedFrame(),
                        pRB->m_hxc_ArchiveBuffer.m_iCount, pRB->m_hxc_Stream.m_iCount);
        };
        for (auto& [iDevice, pCamera] : m_mapIPCamera)
        {
            if (!pCamera->m_pRingBuffer)
                continue;
            describe(iDevice, pCamera->m_pRingBuffer);
            if (tNow - pCamera->m_pRingBuffer->m_tLastActivity > 600)
            {
                pLog->Write(1, "Generic_IP_Camera_Manager::DebugRingBuffers TIMEOUT %d", iDevice);
                pCamera->m_pRingBuffer->m_bAbortRead = true;
                listIdle.push_back(pCamera);
            }
        }
        for (RingBuffer* pRB : m_listRemovingRingBuffer)
            describe(pRB->DeviceNum(), pRB);
        if (iSum != m_iTotalSize)
            pLog->Write(1, "Generic_IP_Camera_Manager::DebugRingBuffers size mismatch %d!=%d", iSum, m_iTotalSize);
    }
    for (IPCamera* pCamera : listIdle)
        pCamera->CleanupRingBuffer();
    m_pHost->m_pAlarmManager_get()->AddRelativeAlarm(60, this, ALARM_DEBUG_RING_BUFFERS, nullptr, true, true);
}

void Generic_IP_Camera_Manager::FetchFrame(IPCamera* pCamera)
{
    {
        KolderLock central(&m_pHost->Jobs()->m_ThreadMutex, __FILE__, __LINE__);
        if (pCamera->m_bFetchingFrame)
            return;
        pCamera->m_bFetchingFrame = true;
    }
    int iSize = 0;
    char* pFrame = pCamera->GetVideoFrame(iSize);
    KolderLock central(&m_pHost->Jobs()->m_ThreadMutex, __FILE__, __LINE__);
    free(pCamera->m_pFrame);
    pCamera->m_pFrame = pFrame;
    pCamera->m_iFrameSize = pFrame ? iSize : 0;
    pCamera->m_tFrame = KolderClock::Now();
    pCamera->m_bFetchingFrame = false;
}

void Generic_IP_Camera_Manager::RemovingRingBuffer(RingBuffer* pRingBuffer)
{
    KolderLock lock(m_pHost->m_mutexVariable_get(), __FILE__, __LINE__);
    m_listRemovingRingBuffer.push_back(pRingBuffer);
    LoggerWrapper::GetInstance()->Write(22, "Generic_IP_Camera_Manager::RemovingRingBuffer %p size:%d total:%d",
                                        static_cast<void*>(pRingBuffer), pRingBuffer->m_iSize, m_iTotalSize);
}

void Generic_IP_Camera_Manager::RemovedRingBuffer(RingBuffer* pRingBuffer)
{
    KolderLock lock(m_pHost->m_mutexVariable_get(), __FILE__, __LINE__);
    m_listRemovingRingBuffer.remove(pRingBuffer);
    LoggerWrapper::GetInstance()->Write(22, "Generic_IP_Camera_Manager::RemovedRingBuffer %p size:%d total:%d",
                                        static_cast<void*>(pRingBuffer), pRingBuffer->m_iSize, m_iTotalSize);
}
}  // namespace HX
