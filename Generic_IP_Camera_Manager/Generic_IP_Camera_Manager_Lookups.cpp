// The manager's answers to the engine's own requests about one camera (relay, lights, alerts,
// hole punching, the stream tunnel): the engine asks by device number and never sees a camera's
// insides.
#include <string>
#include <vector>

#include "AlarmManager.h"
#include "Devices/Device_Basic.h"
#include "Engine/NetworkHost.h"
#include "Generic_IP_Camera_Manager/Generic_IP_Camera_Manager.h"
#include "Generic_IP_Camera_Manager/IPCamera.h"
#include "Generic_IP_Camera_Manager/StreamInfo.h"
#include "KolderLock.h"
#include "LoggerWrapper.h"

namespace HX
{
Device_Basic* Generic_IP_Camera_Manager::CameraDevice(int iDevice_Num)
{
    IPCamera* pCamera = m_mapIPCamera_Find(iDevice_Num);
    return pCamera ? pCamera->m_pDevice_Basic : nullptr;
}

IPCamera* Generic_IP_Camera_Manager::LightsOnView(int iDevice_Num)
{
    IPCamera* pCamera = m_mapIPCamera_Find(iDevice_Num);
    AlarmManager* pAlarms = m_pHost ? m_pHost->m_pAlarmManager_get() : nullptr;
    if (pCamera && pCamera->m_bLightsOnView && pAlarms)
        pAlarms->AddRelativeAlarm(0, this, ALARM_LIGHTS_ON, pCamera, false, true);
    return pCamera;
}

// Only the camera itself may end its push archive: any other client could otherwise mark an
// archive that never came as done.
void Generic_IP_Camera_Manager::AlertFrom(int iDevice_Num, const char* sClient)
{
    IPCamera* pCamera = m_mapIPCamera_Find(iDevice_Num);
    if (!pCamera)
        return;
    std::string sCameraIP;
    {
        KolderLock lock(m_pHost->m_mutexVariable_get(), __FILE__, __LINE__);
        sCameraIP = pCamera->m_pDevice_Basic->m_sIP_get(true);
    }
    if (!sCameraIP.empty() && sCameraIP == sClient)
        pCamera->GotAlert(true);
    else
        LoggerWrapper::GetInstance()->Write(2, "JobHandler_Hubrix add_alert for camera %d from %s, not the camera",
                                            pCamera->m_pDevice_Basic->m_iDevice_Num, sClient);
}

bool Generic_IP_Camera_Manager::CameraUrls(int iDevice_Num, std::string& sVideoUrl, std::string& sSnapshotUrl)
{
    IPCamera* pCamera = m_mapIPCamera_Find(iDevice_Num);
    if (!pCamera)
        return false;
    sVideoUrl = pCamera->m_sVideoUrl;
    sSnapshotUrl = pCamera->m_sURL;
    return true;
}

size_t Generic_IP_Camera_Manager::CountStreams(const std::string& sStreams)
{
    return StreamInfo::getStreamsInfo(sStreams).size();
}

bool Generic_IP_Camera_Manager::FindTunnelStream(const std::string& sStreams, const std::string& sName, bool bLow,
                                                 const char* sCam, CameraStream& stream)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    const std::vector<StreamInfo> listStreams = StreamInfo::getStreamsInfo(sStreams);
    const StreamInfo* pEntry = nullptr;
    if (bLow)
    {
        pLog->Write(10, "JobHandler_Hubrix::REQ_StreamTunnel trying to retrieve low resolution stream %s on cam %s",
                    sName.c_str(), sCam);
        pEntry = StreamInfo::getStream(listStreams, sName + "_low");
        if (!pEntry)
            pLog->Write(10, "JobHandler_Hubrix::REQ_StreamTunnel low resolution stream %s not found on cam %s",
                        sName.c_str(), sCam);
    }
    if (!pEntry)
    {
        pLog->Write(10, "JobHandler_Hubrix::REQ_StreamTunnel trying to retrieve normal resolution stream %s on cam %s",
                    sName.c_str(), sCam);
        pEntry = StreamInfo::getStream(listStreams, sName);
    }
    if (!pEntry)
        return false;
    stream.sScheme = pEntry->scheme;
    stream.sPath = pEntry->path;
    stream.iIndex = pEntry->index;
    return true;
}
}  // namespace HX
