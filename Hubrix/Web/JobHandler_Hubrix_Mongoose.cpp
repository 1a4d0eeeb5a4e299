// The engine's web server on port 3480: start, stop, the retry while the port is taken, and the
// one URI handler that hands every request to the request entry.
#include <signal.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <string>

#include "Engine/JobHandler_Hubrix.h"
#include "FileUtils.h"
#include "KolderRoot.h"
#include "LoggerWrapper.h"
#include "ProcessTable.h"
#include "SecretMask.h"
#include "UserData/UserData.h"
#include "ZellConfig.h"
#include "Web/MongooseBinding.h"
#include "Web/hxvd.h"
#include "Web/mongoose.h"

namespace
{
// Raised once per request; the id of the request's two log lines.
std::atomic<int> g_iRequestCounter{0};

const char* const kLighttpdPidFile = "/var/run/lighttpd.pid";

// Settings of "/etc/vesk/vesk.conf" that tune what the web server lets a client hold, and the
// server option each sets. The server's own defaults hold for those the file lacks.
const struct
{
    const char* sKey;
    const char* sOption;
} kWebLimits[] = {
    {"WebHeadTimeout", "head_timeout"},            // seconds for a whole request head
    {"WebMaxPendingHeads", "max_pending_heads"},   // connections still sending their head
    {"WebBodyTimeout", "body_timeout"},            // seconds for a whole request body
    {"WebBodyBudget", "body_budget"},              // bytes of bodies in memory at once
    {"WebMaxParkedPolls", "max_parked"},           // workers waiting in long polls
};
}  // namespace

void mg_callback(mg_connection* pConnection, const mg_request_info* pRequest, void* pUserData)
{
    HX::Logger* pLog = HX::LoggerWrapper::GetInstance();
    ++g_iRequestCounter;
    const uint32_t ip = pRequest->client_ip;
    if (pLog->LogLevel(10))
    {
        // The query is logged with its secrets masked (see SecretMask).
        const std::string_view sBody = pRequest->post_data && pRequest->post_data_len > 0
                                           ? std::string_view(pRequest->post_data, size_t(pRequest->post_data_len))
                                           : std::string_view();
        pLog->Write(10, "mg_callback from IP:%d.%d.%d.%d:%d %s %s start id: %d", int(ip >> 24),
                    int((ip >> 16) & 0xff), int((ip >> 8) & 0xff), int(ip & 0xff), pRequest->client_port,
                    SecretMask::MaskUrlCredentials(pRequest->uri).c_str(),
                    pRequest->query ? SecretMask::MaskPairs(pRequest->query, sBody).c_str() : "(null)",
                    g_iRequestCounter.load());
    }

    // "/port_3480/x" is served as "/x": the ten characters go, the slash after them stays.
    if (strncmp(pRequest->uri, "/port_3480/", 11) == 0)
        memmove(pRequest->uri, pRequest->uri + 10, strlen(pRequest->uri + 10) + 1);

    // The head is at most 8192 bytes, so the joined target always fits.
    std::string sTarget = pRequest->uri;
    if (pRequest->query)
        sTarget = sTarget + "?" + pRequest->query;
    if (sTarget.size() >= 20000)
        sTarget.resize(19999);
    hxvd_get_info(sTarget.c_str(), pConnection, pRequest);

    if (pLog->LogLevel(10))
        pLog->Write(10, "mg_callback %s stop id: %d", SecretMask::MaskUrlCredentials(pRequest->uri).c_str(),
                    g_iRequestCounter.load());
}

size_t write_data_connection(void* pData, size_t iSize, size_t iCount, void* pRelay)
{
    DownloadRelay* pDownload = static_cast<DownloadRelay*>(pRelay);
    const size_t iOffered = iSize * iCount;
    int iWritten = mg_write(pDownload->m_pConnection, pData, int(iOffered));
    if (iWritten < 0)
        iWritten = 0;
    pDownload->m_iBytesWritten += iWritten;
    pDownload->m_iBytesReceived += int64_t(iOffered);
    return size_t(iWritten);
}

namespace HX
{
bool JobHandler_Hubrix::StartMongoose()
{
    Logger* pLog = LoggerWrapper::GetInstance();
    // A second start replaces the instance rather than leaking it.
    if (m_pWebServer)
        StopMongoose();
    m_pWebServer = mg_start();
    if (!m_pWebServer)
    {
        pLog->Write(1, "JobHandler_Hubrix::StartMongoose can't start the web server");
        return false;
    }
    mg_set_option(m_pWebServer, "root", KolderRoot::Path("/www/").c_str());
    {
        ZellConfig config("/etc/vesk/vesk.conf");
        for (const auto& limit : kWebLimits)
        {
            if (config.m_mapParameters_Exists(limit.sKey) &&
                mg_set_option(m_pWebServer, limit.sOption, config.ReadString(limit.sKey, "").c_str()) != 1)
                pLog->Write(2, "JobHandler_Hubrix::StartMongoose ignores %s: not a positive number", limit.sKey);
        }
    }
    if (mg_set_option(m_pWebServer, "ports", "3480") != 1)
    {
        // lighttpd may hold the port. It is stopped through its own pid file, and the server is
        // tried again shortly: the engine must not run on without its HTTP interface.
        StopLighttpd();
        pLog->Write(1, "JobHandler_Hubrix::StartMongoose can't bind to 3480");
        if (m_pAlarmManager && !m_bQuit && m_pAlarmManager->FindAlarmByType(ALARM_RETRY_MONGOOSE, nullptr) == -1)
            m_pAlarmManager->AddRelativeAlarm(kRetryMongooseSeconds, this, ALARM_RETRY_MONGOOSE, nullptr, false, false);
        return false;
    }
    if (m_pUserData && m_pUserData->m_bSecureUnit)
        mg_set_option(m_pWebServer, "acl", "+127.0.0.1");
    mg_set_uri_callback(m_pWebServer, "*", mg_callback, nullptr);
    return true;
}

void JobHandler_Hubrix::StopMongoose()
{
    if (m_pWebServer)
    {
        mg_stop(m_pWebServer);
        m_pWebServer = nullptr;
    }
}

void JobHandler_Hubrix::RetryStartMongoose()
{
    if (m_bQuit)
        return;
    LoggerWrapper::GetInstance()->Write(2, "JobHandler_Hubrix::RetryStartMongoose");
    StopMongoose();
    StartMongoose();
}

bool JobHandler_Hubrix::StopLighttpd()
{
    std::string sPid;
    if (!FileUtils::ReadTextFile(kLighttpdPidFile, sPid))
        return false;
    char* pEnd = nullptr;
    long iPid = strtol(sPid.c_str(), &pEnd, 10);
    while (pEnd && (*pEnd == '\n' || *pEnd == '\r' || *pEnd == ' '))
        ++pEnd;
    if (iPid <= 1 || !pEnd || *pEnd != '\0')
        return false;
    // A stale pid file may name a process that is not lighttpd any more.
    if (ProcessTable::NameOf(pid_t(iPid)) != "lighttpd")
        return false;
    const bool bSent = kill(pid_t(iPid), SIGTERM) == 0;
    LoggerWrapper::GetInstance()->Write(2, "JobHandler_Hubrix::StopLighttpd pid %ld %s", iPid,
                                        bSent ? "signalled" : "cannot be signalled");
    return bSent;
}
}  // namespace HX
