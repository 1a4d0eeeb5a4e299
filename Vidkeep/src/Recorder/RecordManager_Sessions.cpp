#include <cstdlib>

#include "JsonObject.h"
#include "Recorder/Logger.h"
#include "Recorder/RecordManager.h"
#include "SessionKey.h"
#include "Uploader/Uploader.h"

namespace quelo
{
bool RecordManager::AcquireSession(const std::string& sSelector, Session& session)
{
    SessionKey::gstr_AUTH_SERVERS_PATH = m_storageConf.authServersPath;
    GSKerr error = 0;
    SessionKey::GetSessionKey(error, sSelector.c_str(), m_storageConf.isDevice ? 1 : 0,
                              m_storageConf.PK_AccessPoint.c_str(), m_storageConf.HW_Key.c_str(), session.sessionKey,
                              session.server, session.permissions, m_storageConf.reauth);
    if (error != 0)
    {
        QUELO_LOG(1, "Session key error: %d.", error);
        return false;
    }
    if (session.sessionKey.empty())
    {
        QUELO_LOG(1, "Empty session key.");
        return false;
    }
    if (session.server.empty())
    {
        QUELO_LOG(1, "Empty session server.");
        return false;
    }
    QUELO_LOG(3, "Acquired session key: %s.", "***");
    QUELO_LOG(3, "Acquired session server: %s.", session.server.c_str());
    return true;
}

bool RecordManager::IsAcmEnabled(int& storageMethod, const Session& storageSession)
{
    std::string sAccessToken, sRefreshToken, sFolderId;
    int iMethod = 0, httpCode = 0;
    if (!GetExternalStorageData(m_storageConf.PK_Account, storageSession.server, storageSession.sessionKey,
                                sAccessToken, sRefreshToken, sFolderId, iMethod, httpCode))
    {
        QUELO_LOG(1, "Failed to get external store data.");
        if (httpCode == 404)
            QUELO_LOG(3, "Account does not have 3rd party storage data set up");
        else if (httpCode > 400 && httpCode < 500)
            QUELO_LOG(3, "Session not valid");
        return false;
    }
    storageMethod = iMethod;
    return true;
}

bool RecordManager::GetExternalStorageData(const std::string& sAccount, const std::string& sServer,
                                           const std::string& sSessionKey, std::string& sAccessToken,
                                           std::string& sRefreshToken, std::string& sFolderId, int& storageMethod,
                                           int& httpCode)
{
    const std::string sUrl = "https://" + sServer + "/storage/external-storage/store/data?PK_Account=" + sAccount;
    QUELO_LOG(3, "%s", sUrl.c_str());
    std::string sBody;
    if (!Uploader::executeRequest(sUrl, sSessionKey, "GET", sBody, httpCode))
        return false;
    // The body holds the account's cloud-drive tokens: they are logged as "***".
    QUELO_LOG(3, "%s", Uploader::maskedBody(sBody).c_str());
    json::JsonObject data = json::JsonObject::parse(sBody);
    sAccessToken = data["AccessToken"].getString();
    sRefreshToken = data["RefreshToken"].getString();
    sFolderId = data["FolderId"].getString();
    storageMethod = atoi(data["PK_StorageMethod"].getString().c_str());
    return true;
}
}  // namespace quelo
