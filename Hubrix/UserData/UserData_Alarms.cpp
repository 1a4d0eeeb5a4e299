// The user data's alarms, run on the engine's central alarm thread.
#include <upnp/upnp.h>

#include <string>

#include "Devices/Device_Basic.h"
#include "Devices/ServiceIds.h"
#include "Engine/JobHandler_Hubrix.h"
#include "JobNotificationData.h"
#include "KolderClock.h"
#include "KolderLock.h"
#include "LoggerWrapper.h"
#include "UserData/Alert.h"
#include "UserData/RAServerSync.h"
#include "UserData/UserData.h"

namespace HX
{
void UserData::AlarmCallback(int iType, void* pData)
{
    auto* pLog = HX::LoggerWrapper::GetInstance();
    RAServerSync* pSync = m_pJobHandler ? m_pJobHandler->m_pRAServerSync : nullptr;
    switch (iType)
    {
    case ALARM_COMMIT:
        SaveOffAlarmThread([this] { CommitToDatabase(true, true); });
        GetAlarmManager()->AddRelativeAlarm(360, this, ALARM_COMMIT, nullptr, false, false);
        break;
    case ALARM_FREE_RETIRED_SCENES:
        FreeIdleRetiredScenes();
        break;
    case ALARM_COMMIT_RETRY:
        // A try asked by a refused edit carries data: the back-off's own try stays armed.
        if (!pData)
            m_bCommitRetryPending = false;
        SaveOffAlarmThread([this] { SaveOnce(true, true); });
        break;
    case ALARM_COMMIT_SOON:
        m_bSaveSoonPending = false;
        SaveOffAlarmThread([this] { CommitToDatabase(true, true); });
        break;
    case ALARM_WRITE:
        if (pData)
            SaveOffAlarmThread([this, pData] { WriteUserData(static_cast<UserDataWriteRecord*>(pData)); });
        break;
    case ALARM_SEND_ALERT:
        if (pSync)
            pSync->SendAlert(static_cast<Alert*>(pData));
        else
            delete static_cast<Alert*>(pData);
        break;
    case ALARM_UPNP_NOTIFY:
    {
        auto* pRequest = static_cast<VariableNotifyRequest*>(pData);
        if (!pRequest)
            break;
        const char* asName[1] = {pRequest->m_sVariable.c_str()};
        const char* asValue[1] = {pRequest->m_pValue ? pRequest->m_pValue : ""};
        int iHandle = pRequest->m_pJobHandler_Hubrix ? pRequest->m_pJobHandler_Hubrix->m_iUpnpDeviceHandle : -1;
        int iResult = UpnpNotify(iHandle, pRequest->m_sUDN.c_str(), pRequest->m_sServiceID.c_str(), asName, asValue, 1);
        if (iResult != 0)
            pLog->Write(2, "UserData::AlarmCallback ALARM_UPNP_NOTIFY %s %s:%s=%s UpnpNotify=%d", pRequest->m_sUDN.c_str(),
                        pRequest->m_sServiceID.c_str(), pRequest->m_sVariable.c_str(), asValue[0], iResult);
        free(pRequest->m_pValue);
        delete pRequest;
        break;
    }
    case ALARM_MESSAGE_EXPIRED:
    {
        KolderLock lock(MutexVariable(), __FILE__, __LINE__);
        auto* pDevice = static_cast<Device_Basic*>(pData);
        if (pDevice)
        {
            pDevice->m_iDataVersion_Messages = m_iDataVersion_Variables_incr("message_exp");
            pDevice->m_iDataVersion_Variables_set(m_iDataVersion_Variables_incr("UPATE_DEVICE_INCR"));
            std::string sReason = "ALARM_UPATE_DEVICE_INCR" + std::to_string(pDevice->m_iDevice_Num);
            m_iDataVersion_Variables_Short_set(m_iDataVersion_Variables, sReason.c_str());
            pDevice->UpdateShortData();
        }
        else
            m_iDataVersion_Variables_incr("message_sys_exp");
        break;
    }
    case ALARM_RESYNC_DEVICES:
        pLog->Write(2, "UserData::AlarmCallback ALARM_RESYNC_DEVICES");
        if (pSync)
            pSync->SyncDevice(false);
        SetTag("DeviceSync", std::to_string(long(KolderClock::Now())).c_str(), false);
        PostResync(long(KolderClock::Now()) + 604800, true);
        break;
    case ALARM_JOB_NOTIFICATION:
        if (pSync)
            pSync->SendJobNotification(static_cast<JobNotificationData*>(pData));
        else
            delete static_cast<JobNotificationData*>(pData);
        break;
    case ALARM_COMM_FAILURE:
    {
        auto* pRecord = static_cast<CommFailureRecord*>(pData);
        if (!pRecord)
            break;
        Alert* pAlert = pRecord->m_pAlert;
        int iValue = pRecord->m_iValue;
        delete pRecord;
        Device_Basic* pDevice = pAlert ? pAlert->m_pDevice : nullptr;
        if (pDevice)
        {
            std::string sValue = std::to_string(long(KolderClock::Now())) + "," + std::to_string(iValue);
            pDevice->SetVariable(kHaDevice, "CommFailureAlarm", sValue.c_str());
            pDevice->m_iCommFailureAlarm = -1;
        }
        if (pSync)
            pSync->SendAlert(pAlert);
        else
            delete pAlert;
        break;
    }
    default:
        break;
    }
}
}  // namespace HX
