// Sending alerts and job notifications to the event servers, their retries and pending files.
#include <dirent.h>
#include <json-c/json.h>
#include <stdlib.h>
#include <string.h>

#include <list>
#include <memory>
#include <string>
#include <vector>

#include "Devices/Device_Basic.h"
#include "Engine/IOPort.h"
#include "Engine/JobHandler_Hubrix.h"
#include "FileUtils.h"
#include "JobNotificationData.h"
#include "KolderClock.h"
#include "KolderLock.h"
#include "LoggerWrapper.h"
#include "SecretMask.h"
#include "StringUtils.h"
#include "UserData/Alert.h"
#include "UserData/RAServerSync.h"
#include "UserData/CloudUpload.h"
#include "UserData/UserData.h"

namespace HX
{
namespace
{
using namespace CloudUpload;

const char kPersistFolder[] = "/etc/vesk/persist/";

// A text field of a pending file: the format has no escape, so a tab becomes a blank.
std::string Field(const std::string& s)
{
    std::string sOut = s;
    for (char& c : sOut)
        if (c == '\t')
            c = ' ';
    return sOut;
}

// The first iFields tab-separated fields of sLine (missing ones empty); the rest, after the tab
// that ends the last of them, goes to psRest when given.
std::vector<std::string> SplitFields(const std::string& sLine, size_t iFields, std::string* psRest)
{
    std::vector<std::string> vect;
    size_t iStart = 0;
    bool bEnd = false;
    while (vect.size() < iFields)
    {
        if (bEnd)
        {
            vect.emplace_back();
            continue;
        }
        size_t iTab = sLine.find('\t', iStart);
        if (iTab == std::string::npos)
        {
            vect.push_back(sLine.substr(iStart));
            bEnd = true;
            continue;
        }
        vect.push_back(sLine.substr(iStart, iTab - iStart));
        iStart = iTab + 1;
    }
    if (psRest)
        *psRest = bEnd ? "" : sLine.substr(iStart);
    return vect;
}

int64_t Number(const std::string& s)
{
    return strtoll(s.c_str(), nullptr, 10);
}

// The event record of an alert (keys in the event server's order).
std::string EventRecord(JobHandler_Hubrix* pEngine, Alert* pAlert, bool bUploadFailed, const std::string& sExtension,
                        const std::string& sRoom)
{
    JsonPtr p(json_object_new_object());
    json_object* o = p.get();
    AddInt(o, "PK_Device", pEngine->m_iPK_AccessPoint);
    AddInt(o, "PK_Account", pEngine->m_iPK_Account);
    AddText(o, "LocalDate", StringUtils::SQLDateTime(long(pAlert->m_tLocalTimestamp)));
    AddInt(o, "Severity", pAlert->m_iSeverity);
    AddInt(o, "EventType", bUploadFailed ? 10 : pAlert->m_iEventType);
    AddInt(o, "SourceType", pAlert->m_iSourceType);
    AddInt(o, "Argument", pAlert->m_iArgument);
    AddText(o, "Code", pAlert->m_sCode);
    AddText(o, "NewValue", pAlert->m_sNewValue);
    AddText(o, "Description", bUploadFailed ? "Upload failed" : pAlert->m_sDescription);
    AddText(o, "Users", pAlert->m_sUsers);
    AddText(o, "Icon", pAlert->m_sIcon);
    AddInt(o, "LocalTimestamp", pAlert->m_tLocalTimestamp);
    if (pAlert->m_iPK_Store && !pAlert->m_sKey.empty() && !pAlert->m_sServer_Storage.empty())
    {
        AddText(o, "Format", sExtension);
        AddText(o, "Server_Storage", pAlert->m_sServer_Storage);
        json_object_object_add(o, "PK_Store", json_object_new_uint64(pAlert->m_iPK_Store));
        AddText(o, "Key", pAlert->m_sKey);
    }
    if (Device_Basic* pDevice = pAlert->m_pDevice)
    {
        AddInt(o, "DeviceID", pDevice->m_iDevice_Num);
        AddText(o, "DeviceName", pDevice->m_sDescription);
        AddText(o, "DeviceType", pDevice->m_sDeviceType);
        AddText(o, "Room", sRoom);
        AddInt(o, "Category", pDevice->m_iCategory_Num);
        AddInt(o, "SubCategory", pDevice->m_iSubCategory_Num);
    }
    AddText(o, "Expiration", "");
    AddInt(o, "PK_StorageMethod", pAlert->m_iStorageMethod);
    return json_object_to_json_string_ext(o, JSON_C_TO_STRING_PLAIN | JSON_C_TO_STRING_NOSLASHESCAPE);
}

std::string Hex(const void* p)
{
    return StringUtils::Format("%lx", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(p)));
}
}  // namespace

void RAServerSync::SendAlert(Alert* pAlert)
{
    if (!pAlert)
        return;
    auto* pLog = LoggerWrapper::GetInstance();
    UserData* pUserData = m_pJobHandler ? m_pJobHandler->m_pUserData : nullptr;
    if (!pUserData)
    {
        delete pAlert;
        return;
    }
    pLog->Write(999, "SendAlert 1 %p", static_cast<void*>(pAlert));
    // An alert the list gave up is only sent; it does not come back into the list.
    if (!pAlert->m_bListed && !pAlert->m_bDropped)
        AddAlert(pAlert);

    pLog->Write(999, "SendAlert 2 %p", static_cast<void*>(pAlert));
    if (m_pJobHandler->m_bQuit || m_pJobHandler->m_iPK_AccessPoint < 2 ||
        (pAlert->m_bCopy && (m_sEventServer.empty() || m_sEventServer2.empty())))
    {
        pLog->Write(1, "RAServerSync::SendAlert notification lost for time %d type %d code %s",
                    int(pAlert->m_tLocalTimestamp), pAlert->m_iEventType, pAlert->m_sCode.c_str());
        KolderLock lock(&m_pJobHandler->m_mutexVariable, "RAServerSync", __LINE__);
        if (pAlert->m_bDropped)
            delete pAlert;
        else
            pAlert->m_bSendingDone = true;
        return;
    }

    // The attached file is stored first; the event names it.
    pLog->Write(999, "SendAlert 3 %p", static_cast<void*>(pAlert));
    std::string sExtension;
    int iStorageType = 0;
    GetExtensionAndStorageType(sExtension, iStorageType, pAlert->m_iFormat);
    bool bUploadFailed = false;
    if (pAlert->m_pDataBlock && pAlert->m_pDataBlock->m_iSize > 0 && !pAlert->m_iPK_Store)
    {
        std::string sServer, sKey;
        int iStorageMethod = pAlert->m_iStorageMethod;
        const uint64_t iPK_Store = StoreFile(pAlert->m_pDataBlock, pAlert->m_pDevice, sExtension, iStorageType,
                                             sServer, sKey, iStorageMethod, false, false);
        KolderLock lock(&m_pJobHandler->m_mutexVariable, "RAServerSync", __LINE__);
        if (iPK_Store)
        {
            pAlert->m_iPK_Store = iPK_Store;
            pAlert->m_sServer_Storage = sServer;
            pAlert->m_sKey = sKey;
            pAlert->m_iStorageMethod = iStorageMethod;
            pAlert->m_iFileSize = pAlert->m_pDataBlock->m_iSize;
        }
        else
            bUploadFailed = true;
    }

    pLog->Write(999, "SendAlert 4 %p", static_cast<void*>(pAlert));
    std::string sRecord;
    {
        KolderLock lock(&m_pJobHandler->m_mutexVariable, "RAServerSync", __LINE__);
        const char* sRoomName = pAlert->m_pDevice ? RoomName(pUserData, pAlert->m_pDevice->m_iRoom_Num) : nullptr;
        const std::string sRoom = sRoomName ? sRoomName : "";
        pLog->Write(999, "SendAlert 5 %p", static_cast<void*>(pAlert));
        sRecord = EventRecord(m_pJobHandler, pAlert, bUploadFailed, sExtension, sRoom);
    }

    pLog->Write(999, "SendAlert 6 %p", static_cast<void*>(pAlert));
    std::string sAsked, sServer, sSession;
    GSKerr error = 0;
    bool bPost = false;
    if (pAlert->m_bCopy)
    {
        sAsked = sServer = m_sAltEventServer;
        bPost = !sServer.empty();
    }
    else
    {
        sAsked = pAlert->m_iRetries % 2 == 0 ? m_sEventServer : m_sEventServer2;
        error = m_pJobHandler->GetDeviceSessionKey(sAsked, false, sSession, sServer);
        bPost = error == 0 && !sSession.empty() && !sServer.empty();
    }

    // The record carries the storage "Key" of the alert's picture, which opens the stored item.
    pLog->Write(22, "RAServerSync::SendAlert-XXX ptr: %p %s send: %s", static_cast<void*>(pAlert), sServer.c_str(),
                SecretMask::MaskStorageKeys(sRecord).c_str());
    const std::string sUrl = "https://" + sServer + "/event/event/event";
    std::string sAnswer;
    bool bAnswer = false;
    if (bPost)
    {
        pLog->Write(999, "SendAlert 7 %p", static_cast<void*>(pAlert));
        const int iStatus = PostJson(sUrl, sRecord, sSession, bAnswer, &sAnswer);
        if (!bAnswer && iStatus == 401 && pAlert->m_iRetries == 0 && !pAlert->m_bCopy)
        {
            std::string sSession2, sServer2;
            if (m_pJobHandler->GetDeviceSessionKey(sAsked, true, sSession2, sServer2) == 0 && !sSession2.empty() &&
                !sServer2.empty())
            {
                sSession = sSession2;
                PostJson(sUrl, sRecord, sSession, bAnswer, &sAnswer);
            }
        }
    }

    pLog->Write(999, "SendAlert 8 %p", static_cast<void*>(pAlert));
    uint64_t iPK_Event = 0;
    if (bAnswer && !sAnswer.empty())
    {
        const size_t iKey = sAnswer.find("\"PK_Event\":");
        if (iKey != std::string::npos)
            iPK_Event = U64(sAnswer.c_str() + iKey + strlen("\"PK_Event\":"));
        if (!iPK_Event)
            pLog->Write(1, "RAServerSync::SendAlert %s for %s", SecretMask::MaskStorageKeys(sAnswer).c_str(),
                        sUrl.c_str());
    }

    const long iAge = long(KolderClock::Now() - pAlert->m_tLocalTimestamp);
    const char* sMaskedSession = sSession.empty() ? "" : "***";
    if (iPK_Event)
    {
        pLog->Write(10,
                    "RAServerSync::SendAlert %p PK_Event %s retries %d URL %s age: %d file: %s err: %d sess: %s "
                    "serv: %s/%s",
                    static_cast<void*>(pAlert), std::to_string(iPK_Event).c_str(), pAlert->m_iRetries, sUrl.c_str(),
                    int(iAge), pAlert->m_sPendingFile.c_str(), int(error), sMaskedSession, sServer.c_str(),
                    sAsked.c_str());
    }
    else if (iAge < kMaxAge)
    {
        ++pAlert->m_iRetries;
        if (pAlert->m_sPendingFile.empty())
            PersistAlert(pAlert);
        pLog->Write(1, "RAServerSync::SendAlert %p retries %d failed %s age: %d file: %s err: %d sess: %s serv: %s/%s",
                    static_cast<void*>(pAlert), pAlert->m_iRetries, sUrl.c_str(), int(iAge),
                    pAlert->m_sPendingFile.c_str(), int(error), sMaskedSession, sServer.c_str(), sAsked.c_str());
        const long iDelay = pAlert->m_iRetries <= 5 ? 30 : pAlert->m_iRetries <= 30 ? 600 : 3600;
        if (m_pJobHandler->m_pAlarmManager &&
            m_pJobHandler->m_pAlarmManager->AddRelativeAlarm(iDelay, pUserData, UserData::ALARM_SEND_ALERT, pAlert,
                                                             false, false) >= 0)
            return;
    }
    else
        pLog->Write(1,
                    "RAServerSync::SendAlert %p retries %d failed %s age: %d file: %s err: %d sess: %s serv: %s/%s "
                    "giving up",
                    static_cast<void*>(pAlert), pAlert->m_iRetries, sUrl.c_str(), int(iAge),
                    pAlert->m_sPendingFile.c_str(), int(error), sMaskedSession, sServer.c_str(), sAsked.c_str());

    pLog->Write(999, "SendAlert 9 %p", static_cast<void*>(pAlert));
    if (!pAlert->m_sPendingFile.empty())
    {
        FileUtils::DelFile(pAlert->m_sPendingFile);
        pAlert->m_sPendingFile.clear();
    }
    {
        // The number is given here, under the lock: from then on a client's del_alert may free the
        // alert, so this thread touches it no more afterwards.
        KolderLock lock(&m_pJobHandler->m_mutexVariable, "RAServerSync", __LINE__);
        if (pAlert->m_bDropped)
        {
            pLog->Write(22, "RAServerSync::SendAlert freeing %p %d", static_cast<void*>(pAlert), 0);
            delete pAlert;
            return;
        }
        pAlert->m_iPK_Alert = iPK_Event;
        pAlert->m_bSendingDone = true;
        pAlert->m_iDataVersion = NewAlertDataVersion("alert-sent");
    }
    if (iPK_Event)
        SaveAlerts();
}

void RAServerSync::PersistAlert(Alert* pAlert)
{
    UserData* pUserData = m_pJobHandler ? m_pJobHandler->m_pUserData : nullptr;
    if (!pAlert || !pUserData)
        return;
    pAlert->m_sPendingFile = std::string(kPersistFolder) + "a_" + std::to_string(pUserData->m_tLoadTime) + "_" +
                             std::to_string(pAlert->m_tLocalTimestamp) + "_" + Hex(pAlert);
    const std::string sLine =
        std::to_string(pAlert->m_iRetries) + "\t" + std::to_string(pAlert->m_tLocalTimestamp) + "\t" +
        std::to_string(pAlert->m_iEventType) + "\t" + std::to_string(pAlert->m_iSourceType) + "\t" +
        std::to_string(pAlert->m_iArgument) + "\t" + std::to_string(pAlert->m_iFormat) + "\t" +
        std::to_string(pAlert->m_pDevice ? pAlert->m_pDevice->m_iDevice_Num : 0) + "\t" + Field(pAlert->m_sCode) +
        "\t" + std::to_string(pAlert->m_iSeverity) + "\t" + Field(pAlert->m_sUsers) + "\t" + Field(pAlert->m_sIcon) +
        "\t" + Field(pAlert->m_sDescription) + "\t" + (pAlert->m_bCopy ? "1" : "0") + "\t" + pAlert->m_sNewValue;
    if (!FileUtils::WriteBufferIntoFile(pAlert->m_sPendingFile, sLine.data(), unsigned(sLine.size())))
        LoggerWrapper::GetInstance()->Write(1, "RAServerSync::PersistAlert can't write %s",
                                            pAlert->m_sPendingFile.c_str());
}

void RAServerSync::SendJobNotification(JobNotificationData* pData)
{
    if (!pData)
        return;
    auto* pLog = LoggerWrapper::GetInstance();
    UserData* pUserData = m_pJobHandler ? m_pJobHandler->m_pUserData : nullptr;
    if (!pUserData || m_pJobHandler->m_bQuit || m_pJobHandler->m_iPK_AccessPoint < 2 || m_sEventServer.empty() ||
        m_sEventServer2.empty())
    {
        pLog->Write(1, "RAServerSync::SendJobNotification notification lost for %d", pData->m_iCallback);
        delete pData;
        return;
    }
    const std::string& sServer = pData->m_iRetries >= 16 ? m_sEventServer2 : m_sEventServer;
    const std::string sUrl = "https://" + sServer + "/log_job.php?PK_AccessPoint=" +
                             std::to_string(m_pJobHandler->m_iPK_AccessPoint) +
                             "&HW_Key=" + StringUtils::URLEncode(m_pJobHandler->m_sHW_Key) +
                             "&ID=" + std::to_string(pData->m_iCallback) + "&Start=" + std::to_string(pData->m_tCreated) +
                             "&Finish=" + std::to_string(pData->m_tDone) + "&Status=" + std::to_string(pData->m_iStatus) +
                             "&Users=" + StringUtils::URLEncode(pData->m_sDescription) +
                             "&Comments=" + StringUtils::URLEncode(pData->m_sNotes);
    const std::string sLogUrl = SecretMask::MaskTarget(sUrl);
    unsigned int iSize = 0;
    char* pAnswer = FileUtils::ReadURL(sUrl, iSize, true);
    const std::string sAnswer(pAnswer ? pAnswer : "", pAnswer ? iSize : 0);
    free(pAnswer);

    bool bSuccess = false;
    const size_t iOK = sAnswer.find("OK");
    if (iOK != std::string::npos)
    {
        bSuccess = true;
        KolderLock lock(&m_pJobHandler->m_mutexVariable, "RAServerSync", __LINE__);
        const int iNumber = iOK + 19 < sAnswer.size() ? atoi(sAnswer.c_str() + iOK + 19) : 0;
        pLog->Write(6, "RAServerSync::SendJobNotification ID %d,%s sync %p for %s", iNumber, sAnswer.c_str(),
                    static_cast<void*>(pData), sLogUrl.c_str());
    }
    else if (pAnswer)
        pLog->Write(1, "RAServerSync::SendJobNotification %s for %s", sAnswer.c_str(), sLogUrl.c_str());

    if (!bSuccess)
    {
        const long iAge = long(KolderClock::Now() - pData->m_tCreated);
        if (iAge < kMaxAge)
        {
            ++pData->m_iRetries;
            if (pData->m_sPendingFile.empty())
                PersistNotification(pData);
            pLog->Write(1, "RAServerSync::SendJobNotification retries %d failed %s age: %d file: %s",
                        pData->m_iRetries, sLogUrl.c_str(), int(iAge), pData->m_sPendingFile.c_str());
            const long iDelay = pData->m_iRetries <= 5 ? 30 : 3600;
            if (m_pJobHandler->m_pAlarmManager &&
                m_pJobHandler->m_pAlarmManager->AddRelativeAlarm(iDelay, pUserData, UserData::ALARM_JOB_NOTIFICATION,
                                                                 pData, false, false) >= 0)
                return;
        }
        else
            pLog->Write(1, "RAServerSync::SendJobNotification retries %d failed %s age: %d file: %s giving up",
                        pData->m_iRetries, sLogUrl.c_str(), int(iAge), pData->m_sPendingFile.c_str());
    }
    if (!pData->m_sPendingFile.empty())
        FileUtils::DelFile(pData->m_sPendingFile);
    delete pData;
}

void RAServerSync::PersistNotification(JobNotificationData* pData)
{
    UserData* pUserData = m_pJobHandler ? m_pJobHandler->m_pUserData : nullptr;
    if (!pData || !pUserData)
        return;
    pData->m_sPendingFile = std::string(kPersistFolder) + "j_" + std::to_string(pUserData->m_tLoadTime) + "_" +
                            std::to_string(pData->m_iCallback) + "_" + Hex(pData);
    const std::string sLine = std::to_string(pData->m_iRetries) + "\t" + std::to_string(pData->m_iCallback) + "\t" +
                              std::to_string(pData->m_tCreated) + "\t" + std::to_string(pData->m_tDone) + "\t" +
                              std::to_string(pData->m_iStatus) + "\t" + Field(pData->m_sDescription) + "\t" +
                              Field(pData->m_sNotes);
    if (!FileUtils::WriteBufferIntoFile(pData->m_sPendingFile, sLine.data(), unsigned(sLine.size())))
        LoggerWrapper::GetInstance()->Write(1, "RAServerSync::PersistNotification can't write %s",
                                            pData->m_sPendingFile.c_str());
}

void RAServerSync::FetchPersistantVariablesNotifications()
{
    UserData* pUserData = m_pJobHandler ? m_pJobHandler->m_pUserData : nullptr;
    AlarmManager* pManager = m_pJobHandler ? m_pJobHandler->m_pAlarmManager : nullptr;
    if (!pUserData || !pManager)
        return;
    auto* pLog = LoggerWrapper::GetInstance();
    std::list<std::string> listFiles;
    FileUtils::FindFiles(listFiles, kPersistFolder, "", false, false);
    for (const std::string& sName : listFiles)
    {
        const std::string sPath = kPersistFolder + sName;
        if (sName.find("a_") != std::string::npos)
        {
            std::string sLine;
            if (!FileUtils::ReadTextFile(sPath, sLine))
                continue;
            std::string sNewValue;
            const std::vector<std::string> f = SplitFields(sLine, 13, &sNewValue);
            const int iDevice = int(Number(f[6]));
            const int64_t tTime = Number(f[1]);
            const long iAge = long(KolderClock::Now() - tTime);
            Alert* pAlert = nullptr;
            {
                KolderLock lock(&m_pJobHandler->m_mutexVariable, "RAServerSync", __LINE__);
                Device_Basic* pDevice = iDevice ? pUserData->m_hxc_Device_Basic_Find(iDevice) : nullptr;
                if ((iDevice != 0 && !pDevice) || iAge > kMaxAge)
                {
                    FileUtils::DelFile(sPath);
                    pLog->Write(10, "RAServerSync::FetchPersistantVariables DEVICE %d invalid or old from %s age %d",
                                iDevice, sPath.c_str(), int(iAge));
                    continue;
                }
                pAlert = new Alert(m_pJobHandler, pDevice, int(Number(f[2])), int(Number(f[3])), int(Number(f[4])),
                                   int(Number(f[5])), f[7], int(Number(f[8])), sNewValue, f[11], f[9], f[10],
                                   f[12] == "1", false);
                pAlert->m_iRetries = int(Number(f[0]));
                pAlert->m_sPendingFile = sPath;
                pAlert->m_tLocalTimestamp = tTime;
            }
            if (pManager->AddRelativeAlarm(10, pUserData, UserData::ALARM_SEND_ALERT, pAlert, false, false) < 0)
            {
                delete pAlert;
                pAlert = nullptr;
            }
            pLog->Write(10, "RAServerSync::FetchPersistantVariables Alert %p from %s", static_cast<void*>(pAlert),
                        sPath.c_str());
        }
        else if (sName.find("j_") != std::string::npos)
        {
            std::string sLine;
            if (!FileUtils::ReadTextFile(sPath, sLine))
                continue;
            const std::vector<std::string> f = SplitFields(sLine, 7, nullptr);
            auto* pData = new JobNotificationData;
            pData->m_iRetries = int(Number(f[0]));
            pData->m_iCallback = int(Number(f[1]));
            pData->m_tCreated = time_t(Number(f[2]));
            pData->m_tDone = time_t(Number(f[3]));
            pData->m_iStatus = int(Number(f[4]));
            pData->m_sDescription = f[5];
            pData->m_sNotes = f[6];
            pData->m_sPendingFile = sPath;
            if (pManager->AddRelativeAlarm(10, pUserData, UserData::ALARM_JOB_NOTIFICATION, pData, false, false) < 0)
            {
                delete pData;
                pData = nullptr;
            }
            pLog->Write(10, "RAServerSync::FetchPersistantVariablesNotifications %p from %s",
                        static_cast<void*>(pData), sPath.c_str());
        }
        else
            FileUtils::DelFile(sPath);
    }
}
}  // namespace HX
