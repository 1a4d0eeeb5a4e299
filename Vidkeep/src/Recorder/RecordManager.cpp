#include "Recorder/RecordManager.h"

#include <errno.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "Constants.h"
#include "KolderRoot.h"
#include "Recorder/Conf.h"
#include "Recorder/Logger.h"
#include "Recorder/Property.h"
#include "SecretMask.h"
#include "StringUtils.h"
#include "Uploader/CyphreUploader.h"
#include "Uploader/DriveUploader.h"
#include "Uploader/SimpleUploader.h"
#include "Uploader/StorageUtil.h"
#include "playCommon.h"

namespace quelo
{
namespace
{
const char* const kTranscodedFormat = "QuickTime";

// A store id the event can carry: a decimal number.
bool IsDecimal(const std::string& s)
{
    return !s.empty() && s.size() <= 19 && s.find_first_not_of("0123456789") == std::string::npos;
}
}  // namespace

void RecordManager::PrintArguments(int argc, char** argv)
{
    int iPassword = -1;  // the index of -u's password
    for (int i = 0; i < argc; ++i)
    {
        if (i == iPassword)
        {
            QUELO_LOG(3, "Argument %d: %s", i, SecretMask::kMask);
            continue;
        }
        if (strcmp(argv[i], "-u") == 0)
            iPassword = i + 2;
        QUELO_LOG(3, "Argument %d: %s", i, SecretMask::MaskUrlCredentials(argv[i]).c_str());
    }
}

const char* RecordManager::UsageText()
{
    static const char* const kUsage =
        "Usage: VidKEEP"
        " -N <camera ID>"
        " -R <record id>"
        " [-p <startPortNum>] [-r|-q|-4|-i] [-a|-v] [-V] [-d <duration>] [-D <max-inter-packet-gap-time> [-c] "
        "[-S <offset>] [-n] [-O]"
        " [-t|-T <http-port>]"
        " [-u <username> <password>"
        " [<proxy-server> [<proxy-server-port>]]"
        "]"
        " [-A <audio-codec-rtp-payload-format-code>|-M <mime-subtype-name>]"
        " [-s <initial-seek-time>] [-z <scale>]"
        " [-w <width> -h <height>] [-f <frames-per-second>] [-y] [-H] [-Q [<measurement-interval>]] [-F <filename>] "
        "[-b <file-sink-buffer-size>] [-B <input-socket-buffer-size>] [-I <input-interface-ip-address>] [-m] <url> "
        "(or "
        "Vidkeep"
        " -o [-V] <url>)";
    return kUsage;
}

void RecordManager::DisplayUsage()
{
    printf("Incorrect program usage\n");
    fflush(stdout);
    printf("%s\n", UsageText());
    fflush(stdout);
}

bool RecordManager::RemoveRecordFile()
{
    if (unlink(KolderRoot::Path(m_recordInfo.file).c_str()) == 0 || errno == ENOENT)
        return true;
    QUELO_LOG(1, "Couldn't remove record file.");
    return false;
}

std::unique_ptr<Uploader> RecordManager::CreateUploader(bool bAcm, int iStorageMethod, const Session& storageSession,
                                                        std::vector<std::string>& headers, storage::CXCEData& cxce)
{
    if (bAcm && m_recordInfo.format == kTranscodedFormat)
    {
        headers.push_back("X-Cyphre-Transcode: mp4");
        // On the account's own Cyphre storage the service converts the clip in place; elsewhere a
        // transcoding job delivers it to the account's drive.
        if (iStorageMethod != storage::StorageMethodCyphre)
        {
            cxce.fileName = StringUtils::TimeInMiliSecondsToString() + "_" + m_storageConf.PK_AccessPoint + "." + "mp4";
            cxce.formatIn = storage::CXCE_Constants::scFormatInMp4;
            cxce.formatOut = storage::CXCE_Constants::scFormatOutMp4;
            cxce.apiKey = storage::CXCE_Constants::scApiKey;
            cxce.apiUrl = storage::CXCE_Constants::scApiUrl;
            if (iStorageMethod == storage::StorageMethodGoogleDrive)
                cxce.destinationType = storage::CXCE_Constants::scDestinationGDrive;
            else if (iStorageMethod == storage::StorageMethodOneDrive)
                cxce.destinationType = storage::CXCE_Constants::scDestinationOneDrive;
        }
        return std::make_unique<CyphreUploader>(m_storageConf, storageSession);
    }
    if (bAcm && iStorageMethod == storage::StorageMethodOneDrive)
        return std::make_unique<OneDriveUploader>(m_storageConf, storageSession);
    if (bAcm && iStorageMethod == storage::StorageMethodCyphre)
        return std::make_unique<CyphreUploader>(m_storageConf, storageSession);
    if (bAcm && iStorageMethod == storage::StorageMethodGoogleDrive)
        return std::make_unique<GoogleDriveUploader>(m_storageConf, storageSession);
    return std::make_unique<SimpleUploader>(m_storageConf, storageSession);
}

bool RecordManager::Run(int argc, char** argv)
{
    PrintArguments(argc, argv);
    if (!Property::Parse(argc, argv, m_recordInfo))
    {
        QUELO_LOG(1, "Invalid Arguments.");
        DisplayUsage();
        m_bArgumentsRejected = true;
        return false;
    }
    if (!Conf::Parse(m_storageConf))
    {
        QUELO_LOG(1, "Failed to parse configuration file.");
        return false;
    }

    Session storageSession;
    if (!AcquireSession(m_storageConf.StorageServer, storageSession))
    {
        QUELO_LOG(1, "Failed to acquire storage session on %s - trying backup", m_storageConf.StorageServer.c_str());
        if (!AcquireSession(m_storageConf.BackupStorageServer, storageSession))
        {
            QUELO_LOG(1, "Failed to acquire storage session on alternate server.");
            return false;
        }
    }
    // Only a check that the event server can be reached: the report logs in again when it is sent.
    Session eventSession;
    if (!AcquireSession(kEventSelector, eventSession))
    {
        QUELO_LOG(1, "Failed to acquire event session.");
        return false;
    }
    QUELO_LOG(3, "Storage session server: %s, session key: %s", storageSession.server.c_str(), SecretMask::kMask);
    QUELO_LOG(3, "Event session server: %s, session key: %s", eventSession.server.c_str(), SecretMask::kMask);
    QUELO_LOG(3, "Starting record.");

    // From here on every path ends with one event and without the record file.
    if (OpenRTSPMain(argc, argv) != 0)
    {
        QUELO_LOG(1, "FAILED to record RTSP stream");
        RemoveRecordFile();
        SendBruloEvent("", "", storageSession.server, 0);
        return false;
    }
    if (m_recordInfo.file.empty() || !StorageUtil::fileExists(m_recordInfo.file))
    {
        QUELO_LOG(1, "No input file found.");
        SendBruloEvent("", "", storageSession.server, 0);
        return false;
    }

    int iStorageMethod = 0;
    const bool bAcm = IsAcmEnabled(iStorageMethod, storageSession);
    std::vector<std::string> headers;
    storage::CXCEData cxce;
    std::unique_ptr<Uploader> pUploader = CreateUploader(bAcm, iStorageMethod, storageSession, headers, cxce);

    std::string sResult;
    int httpCode = 0;
    if (!pUploader->upload(m_recordInfo.file, sResult, httpCode, headers, cxce))
    {
        if (httpCode < 401 || httpCode > 499 || m_storageConf.reauth)
        {
            QUELO_LOG(1, "File failed to upload.");
            RemoveRecordFile();
            SendBruloEvent("", "", storageSession.server, iStorageMethod);
            return false;
        }
        QUELO_LOG(3, "Failed to request storage server with cached tokens -> will try to reauthenticate");
        m_storageConf.reauth = true;
        const std::string sOther = storageSession.server == m_storageConf.StorageServer
                                       ? m_storageConf.BackupStorageServer
                                       : m_storageConf.StorageServer;
        Session fresh;
        if (!AcquireSession(sOther, fresh))
        {
            QUELO_LOG(1, "Failed to acquire device session.");
            RemoveRecordFile();
            SendBruloEvent("", "", storageSession.server, iStorageMethod);
            return false;
        }
        m_storageConf.reauth = false;
        storageSession = fresh;
        pUploader->updateSession(storageSession);
        sResult.clear();
        if (!pUploader->upload(m_recordInfo.file, sResult, httpCode, {}, storage::CXCEData()))
        {
            QUELO_LOG(1, "File failed to upload.");
            RemoveRecordFile();
            SendBruloEvent("", "", storageSession.server, iStorageMethod);
            return false;
        }
    }
    pUploader.reset();
    // The store answer's key opens the stored clip: the log shows it as "***", standard output
    // (read by whoever started the program) as it came.
    QUELO_LOG(3, "Store result: %s", Uploader::maskedBody(sResult).c_str());
    printf("Store Result: %s\n", sResult.c_str());
    fflush(stdout);

    std::string sStoreId, sKey;
    if (!Uploader::parseStoreResponse(sResult, sStoreId, sKey) || !IsDecimal(sStoreId) || sKey.empty())
    {
        QUELO_LOG(1, "Could not parse store result.");
        RemoveRecordFile();
        SendBruloEvent("", "", storageSession.server, iStorageMethod);
        return false;
    }
    SendBruloEvent(sStoreId, sKey, storageSession.server, iStorageMethod);
    QUELO_LOG(3, "Removing saved record: %s", m_recordInfo.file.c_str());
    return RemoveRecordFile();
}
}  // namespace quelo
