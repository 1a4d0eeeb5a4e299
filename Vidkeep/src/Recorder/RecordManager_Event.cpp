#include <json-c/json.h>

#include <cstdio>
#include <ctime>
#include <string>

#include "JsonObject.h"
#include "KolderClock.h"
#include "Recorder/Logger.h"
#include "Recorder/RecordManager.h"
#include "SecretMask.h"
#include "Uploader/Uploader.h"

namespace quelo
{
namespace
{
const int kEventStored = 2;
const int kEventFailed = 10;
const int kSourceCamera = 3;

// The local time as "YYYY-MM-DD hh:mm:ss".
std::string LocalDate(time_t now)
{
    struct tm tm;
    localtime_r(&now, &tm);
    char sDate[64];
    snprintf(sDate, sizeof(sDate), "%04d-%02d-%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
             tm.tm_hour, tm.tm_min, tm.tm_sec);
    return sDate;
}
}  // namespace

void RecordManager::BuildEventDescription(const std::string& sStoreId, const std::string& sKey,
                                          const std::string& sStorageServer, int iStorageMethod, std::string& sOut)
{
    const bool bStored = !sKey.empty();
    // json-c keeps the members in the order they are added, and escapes every text.
    json::JsonObject event(json::JsonTypeObject);
    event.add("PK_Device", json::JsonObject(m_storageConf.PK_AccessPoint));
    event.add("PK_Account", json::JsonObject(m_storageConf.PK_Account));
    event.add("DeviceType", json::JsonObject("urn:schemas-upnp-org:device:DigitalSecurityCamera:1"));
    event.add("LocalDate", json::JsonObject(LocalDate(KolderClock::Now())));
    event.add("Severity", json::JsonObject(0));
    event.add("EventType", json::JsonObject(bStored ? kEventStored : kEventFailed));
    event.add("SourceType", json::JsonObject(kSourceCamera));
    event.add("Argument", json::JsonObject(0));
    event.add("Code", json::JsonObject(""));
    event.add("NewValue", json::JsonObject(""));
    event.add("Description", json::JsonObject(bStored ? "" : "Upload failed"));
    event.add("Users", json::JsonObject(""));
    Uploader::addNumber(event, "LocalTimestamp", std::to_string(static_cast<long long>(KolderClock::Now())));
    if (bStored)
    {
        event.add("Format", json::JsonObject("mp4"));
        event.add("Server_Storage", json::JsonObject(sStorageServer));
        if (!Uploader::addNumber(event, "PK_Store", sStoreId))
            event.add("PK_Store", json::JsonObject(0));
        event.add("Key", json::JsonObject(sKey));
    }
    event.add("Expiration", json::JsonObject(""));
    event.add("PK_StorageMethod", json::JsonObject(iStorageMethod));
    event.add("DeviceID", json::JsonObject(m_recordInfo.cameraId));
    sOut = event.toString(JSON_C_TO_STRING_SPACED);
}

bool RecordManager::SendBruloEvent(const std::string& sStoreId, const std::string& sKey,
                                   const std::string& sStorageServer, int iStorageMethod)
{
    Session session;
    if (!AcquireSession(kEventSelector, session))
    {
        QUELO_LOG(1, "Failed to acquire session.");
        RemoveRecordFile();
        return false;
    }
    const std::string sUrl = "https://" + session.server + "/event/event/event";
    std::string sEvent;
    BuildEventDescription(sStoreId, sKey, sStorageServer, iStorageMethod, sEvent);
    QUELO_LOG(3, "Event session server: %s, session key: %s", session.server.c_str(), SecretMask::kMask);
    // A stored event carries the clip's key: "***" in the log.
    QUELO_LOG(3, "Event description: %s", Uploader::maskedBody(sEvent).c_str());
    QUELO_LOG(3, "Event server URL: %s", sUrl.c_str());

    std::string sResponse;
    int httpCode = 0;
    bool bSent = Uploader::executeRequest(sUrl, session.sessionKey, sEvent, sResponse, httpCode);
    if (!bSent && httpCode >= 401 && httpCode <= 499 && !m_storageConf.reauth)
    {
        QUELO_LOG(3, "Failed to request event server with cached tokens -> will try to reauthenticate");
        m_storageConf.reauth = true;
        Session fresh;
        if (!AcquireSession(kEventSelector, fresh))
        {
            QUELO_LOG(1, "Failed to acquire session.");
            RemoveRecordFile();
            return false;
        }
        m_storageConf.reauth = false;
        QUELO_LOG(3, "Reauthenticated Event session server: %s, session key: %s", fresh.server.c_str(),
                  SecretMask::kMask);
        // The same record to the same address, with the new session's key.
        bSent = Uploader::executeRequest(sUrl, fresh.sessionKey, sEvent, sResponse, httpCode);
    }
    if (!bSent)
    {
        QUELO_LOG(1, "Failed to send event.");
        RemoveRecordFile();
        return false;
    }
    QUELO_LOG(3, "Event server response: %s", Uploader::maskedBody(sResponse).c_str());
    return true;
}
}  // namespace quelo
