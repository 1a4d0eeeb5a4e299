// The controller's identity and server list, and the one door to session keys.
//
// A controller shipped without a number or hardware key asks the plug-in hosts for them (alarm 19,
// again every half hour until it has them), writes them and starts again; the server list comes
// from the provisioning host. Both answers are outside data that ends up in files the engine and
// the session client read at every start, so only the shapes they are meant to have are taken.
// The identity files are replaced whole (temporary name, fsync, rename): a power cut leaves the
// old identity or the new one, never a controller with half a key. The hardware key is never
// logged.
#include <stdlib.h>

#include <string>
#include <vector>

#include "Engine/JobHandler_Hubrix.h"
#include "FileUtils.h"
#include "KolderClock.h"
#include "KolderLock.h"
#include "LoggerWrapper.h"
#include "StringUtils.h"
#include "ZellConfig.h"

namespace
{
// Seconds until a failed provisioning asks again.
const int kProvisionRetrySeconds = 1800;
// The longest hardware key taken from a provisioning reply.
const size_t kMaxHwKeyLength = 128;

// The lines of a reply, each without the "\r" of a CRLF line end.
std::vector<std::string> ReplyLines(const char* pReply)
{
    std::vector<std::string> vectLines;
    StringUtils::Tokenize(pReply, "\n", vectLines);
    for (std::string& s : vectLines)
        if (!s.empty() && s.back() == '\r')
            s.pop_back();
    return vectLines;
}

// A controller number: 1 to 10 digits and nothing else, within a signed 32-bit number.
bool ParseNumber(const std::string& s, int& iValue)
{
    if (s.empty() || s.size() > 10 || s.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const long long ll = atoll(s.c_str());
    if (ll > 0x7fffffff)
        return false;
    iValue = int(ll);
    return true;
}

// A hardware key: 1 to 128 printable ASCII characters.
bool ValidKey(const std::string& s)
{
    if (s.empty() || s.size() > kMaxHwKeyLength)
        return false;
    for (char c : s)
        if (c < 0x20 || c > 0x7e)
            return false;
    return true;
}

// A server list: at least one line, and every line that is not empty a name, ":" and a value, so
// that an error page answered with 200 never replaces the list.
bool IsServerList(const char* pReply)
{
    bool bAny = false;
    for (const std::string& sLine : ReplyLines(pReply))
    {
        if (sLine.empty())
            continue;
        const size_t iColon = sLine.find(':');
        if (iColon == 0 || iColon == std::string::npos)
            return false;
        for (size_t i = 0; i < iColon; ++i)
        {
            const char c = sLine[i];
            if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                  c == '-' || c == '.'))
                return false;
        }
        bAny = true;
    }
    return bAny;
}
}  // namespace

namespace HX
{
std::string JobHandler_Hubrix::GetMacAddress()
{
    ZellConfig settings("/etc/vesk/vesk.conf");
    std::string sMac = settings.m_mapParameters_Find("MAC");
    if (sMac.empty())
        sMac = std::to_string(long(KolderClock::Now()));
    // Written back on every call: a controller without an identifier keeps the one made now.
    settings.AddString("MAC", sMac);
    settings.WriteSettings();
    return sMac;
}

bool JobHandler_Hubrix::GetServers(bool bReload)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    const std::string sMac = GetMacAddress();
    const std::string& sHost = m_sProvisionServer;
    const std::string sQuery = "/provision_user.php?PK_AccessPoint=" + std::to_string(m_iPK_AccessPoint) + "&HWKey=";
    const std::string sTail = "&MACAddress=" + StringUtils::URLEncode(sMac);
    pLog->Write(10, "JobHandler_Hubrix::GetServers %s%s***%s", sHost.c_str(), sQuery.c_str(), sTail.c_str());

    unsigned iSize = 0;
    char* pReply = FileUtils::ReadURL("https://" + sHost + sQuery + StringUtils::URLEncode(m_sHW_Key) + sTail, iSize,
                                      true, "", "", -1, 0, nullptr, nullptr, 0, "", "");
    if (!pReply || iSize == 0)
    {
        free(pReply);
        pLog->Write(1, "JobHandler_Hubrix::GetServers no reply");
        return false;
    }
    if (!IsServerList(pReply))
    {
        free(pReply);
        pLog->Write(1, "JobHandler_Hubrix::GetServers reply is not a server list");
        return false;
    }
    // Every ":" becomes "=", the one in a value too: the file is read as key=value lines.
    const std::string sServers = StringUtils::Replace(std::string(pReply, iSize), ":", "=");
    free(pReply);
    if (!FileUtils::WriteTextFile("/etc/vesk/servers.conf", sServers))
    {
        pLog->Write(1, "JobHandler_Hubrix::GetServers cannot write servers.conf");
        return false;
    }
    if (bReload)
        Reload("New servers", false);
    return true;
}

void JobHandler_Hubrix::Provision()
{
    Logger* pLog = LoggerWrapper::GetInstance();
    const std::string sMac = GetMacAddress();
    bool bProvisioned = false;

    if (m_iPK_AccessPoint < 2 || m_sHW_Key.empty())
    {
        const std::string sQuery = "/ProvisionPC.php?MacAddress=" + StringUtils::URLEncode(sMac);
        unsigned iSize = 0;
        char* pReply = FileUtils::ReadURL("https://" + m_sPluginServer + sQuery, "https://" + m_sPluginServer2 + sQuery,
                                          iSize, true, "", "", -1);
        if (!pReply || iSize == 0)
        {
            free(pReply);
            pLog->Write(PluginServerLevel(), "JobHandler_Hubrix::Provision no reply");
            m_pAlarmManager->AddRelativeAlarm(kProvisionRetrySeconds, this, ALARM_PROVISION, nullptr, true, true);
            return;
        }
        // The last line of a kind wins. The identity is taken only as a whole: a reply that lacks
        // a valid number or key changes neither the files nor the members, so the controller
        // keeps asking rather than run with a number that goes with no key of its own.
        int iNumber = m_iPK_AccessPoint;
        std::string sKey;
        bool bNumber = false;
        for (const std::string& sLine : ReplyLines(pReply))
        {
            int iValue = 0;
            if (sLine.rfind("PK_AccessPoint=", 0) == 0 && ParseNumber(sLine.substr(15), iValue))
            {
                iNumber = iValue;
                bNumber = true;
            }
            else if (sLine.rfind("HW_Key=", 0) == 0 && ValidKey(sLine.substr(7)))
                sKey = sLine.substr(7);
        }
        free(pReply);
        if (!bNumber || sKey.empty() || iNumber < 2)
        {
            pLog->Write(1, "JobHandler_Hubrix::Provision failed as %d", iNumber);
            m_pAlarmManager->AddRelativeAlarm(kProvisionRetrySeconds, this, ALARM_PROVISION, nullptr, true, true);
            return;
        }
        // An identity that cannot be kept is not taken either: the controller asks again later.
        if (!FileUtils::WriteTextFile("/etc/vesk/PK_AccessPoint", std::to_string(iNumber)) ||
            !FileUtils::WritePrivateFile("/etc/vesk/HW_Key", sKey))
        {
            pLog->Write(1, "JobHandler_Hubrix::Provision cannot write the identity as %d", iNumber);
            m_pAlarmManager->AddRelativeAlarm(kProvisionRetrySeconds, this, ALARM_PROVISION, nullptr, true, true);
            return;
        }
        m_iPK_AccessPoint = iNumber;
        m_sHW_Key = sKey;
        pLog->Write(2, "JobHandler_Hubrix::Provision provisioned as %d", m_iPK_AccessPoint);
        bProvisioned = true;
    }

    if (m_sPluginServer.empty())
    {
        if (GetServers(false))
        {
            pLog->Write(2, "JobHandler_Hubrix::Provision provisioned as %d", m_iPK_AccessPoint);
            Reload("New servers", false);
        }
        else
            pLog->Write(1, "JobHandler_Hubrix::Provision failed to get servers as %d", m_iPK_AccessPoint);
    }

    if (bProvisioned)
        Reload("New provision", false);
}

int JobHandler_Hubrix::PluginServerLevel() const
{
    return FileUtils::IsPlaceholderUrl(m_sPluginServer) ? 10 : 1;
}

std::string JobHandler_Hubrix::GetSessionKey(GSKerr& error, const char* server, int kind, const char* id,
                                             const char* secret, std::string& sessionId, std::string& sessionServer,
                                             std::list<int>& permissions, bool force)
{
    // Held across the client's network requests on purpose: the cached token and session files
    // are shared by every component, so a second caller waits and then finds the first one's.
    KolderLock lock(&m_mutexSession, __FILE__, __LINE__);
    // A controller without authentication servers (none set up yet, or a demo, which has none
    // by design) cannot log in: the client would say so as an "ERROR:" line on the console at
    // every try. That is a state, not a fault: the engine says it once in its log, at level 2,
    // and again only after servers came and went.
    if (kind != 2 && !SessionKey::HasAuthServer(kind == 1))
    {
        error = kNoAuthServer;
        if (!m_bNoAuthServerSaid.exchange(true))
            LoggerWrapper::GetInstance()->Write(2, "JobHandler_Hubrix::GetSessionKey no %s authentication server in "
                                                   "servers.conf: what needs the servers is off until one is set up",
                                                kind == 1 ? "device" : "user");
        return "";
    }
    m_bNoAuthServerSaid = false;
    return SessionKey::GetSessionKey(error, server, kind, id, secret, sessionId, sessionServer, permissions, force);
}

GSKerr JobHandler_Hubrix::GetDeviceSessionKey(const std::string& sServer, bool bForce, std::string& sSession,
                                              std::string& sHost)
{
    GSKerr error = 0;
    std::list<int> listPermissions;
    GetSessionKey(error, sServer.c_str(), 1, std::to_string(m_iPK_AccessPoint).c_str(), m_sHW_Key.c_str(), sSession,
                  sHost, listPermissions, bForce);
    return error;
}
}  // namespace HX
