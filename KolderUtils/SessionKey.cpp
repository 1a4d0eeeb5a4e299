#include "SessionKey.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <memory>
#include <mutex>
#include <random>
#include <sstream>
#include <vector>

#include "CommandRunner.h"
#include "Curl.h"
#include "FileUtils.h"
#include "KolderClock.h"
#include "KolderRoot.h"
#include "KolderTls.h"
#include "StringUtils.h"

std::string SessionKey::gstr_AUTH_SERVERS_PATH = "/etc/vesk/";

namespace
{
const char* const kTokenFolder = "/tmp/tokens/";
const char* const kSyncScript = "/usr/bin/quelo-service-sync_account.sh";
const size_t kSessionIdLength = 38;

// The process-wide state. Every public function takes the lock; GetSessionKey holds it for its
// whole call, so the cache files, too, are only touched by one thread of the process at a time.
std::recursive_mutex g_lock;
int g_iMaxTime = 30;
// The kinds (bit 1 AuthD, bit 0 AuthA) whose "no servers" line was written and whose servers have
// not appeared since: a controller without servers asks every few seconds, and one line says it.
std::atomic<int> g_iNoServersSaid{0};
int g_iConnectTimeout = 30;
std::string g_sAuthPrimary;
std::string g_sAuthAlternate;
bool g_bUseAlternate = false;
bool g_bAlternateAvailable = false;
int g_iParity = -1;

struct JsonPut
{
    void operator()(json_object* p) const { json_object_put(p); }
};
typedef std::unique_ptr<json_object, JsonPut> JsonPtr;

// The text of a key (strings as they are, numbers as their text) or nullptr when absent.
const char* JsonText(json_object* obj, const char* key)
{
    json_object* v = nullptr;
    if (!json_object_object_get_ex(obj, key, &v) || !v)
        return nullptr;
    return json_object_get_string(v);
}

// A name that becomes part of a cache file name: no "/" and no "..", not empty.
bool SafeName(const std::string& s)
{
    return !s.empty() && s.find('/') == std::string::npos && s.find("..") == std::string::npos &&
           s.find('\0') == std::string::npos;
}

std::string Letter(int kind)
{
    return kind == 1 ? "d" : "u";
}

// "/tmp/tokens/" + prefix + name, or "" when the name is not safe (the cache is then not used).
std::string CacheFile(const std::string& prefix, const std::string& name)
{
    return SafeName(name) ? kTokenFolder + prefix + name : std::string();
}

std::string SessionFile(int kind, const std::string& name, const std::string& host)
{
    if (!SafeName(name) || !SafeName(host))
        return "";
    return kTokenFolder + Letter(kind) + "s" + name + "_" + host;
}

// Makes the cache folder, private to this user, and writes the file there (0600, atomically).
void WriteCacheFile(const std::string& path, const std::string& data)
{
    if (path.empty())
        return;
    FileUtils::MakeDir("/tmp");
    std::string dir = KolderRoot::Path("/tmp/tokens");
    if (mkdir(dir.c_str(), 0700) != 0)
    {
        struct stat st;
        if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid())
            return;  // not a folder of ours: nothing is cached there
        if ((st.st_mode & 077) != 0)
            chmod(dir.c_str(), 0700);
    }
    FileUtils::WritePrivateFile(path, data);
}

void DeleteCacheFile(const std::string& path)
{
    if (!path.empty())
        unlink(KolderRoot::Path(path).c_str());
}

// A path segment: URL-encoded, and "/" too, so the name cannot change the path.
std::string PathSegment(const std::string& s)
{
    return StringUtils::Replace(StringUtils::URLEncode(s), "/", "%2F");
}

// Sets the URL and performs a GET on a handle already set up; the reply is appended to `reply`.
CURLcode Get(CURL* h, const std::string& url, long& status)
{
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    CURLcode rc = curl_easy_perform(h);
    status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    return rc;
}

// The settings every request of the client uses.
void CommonSettings(CURL* h, std::string& reply)
{
    SessionKey::SetCurlSSL(h);
    curl_easy_setopt(h, CURLOPT_TIMEOUT, long(g_iMaxTime));
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, long(g_iConnectTimeout));
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &SessionKey::CurlWriteMemoryCallback);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &reply);
}

struct SessionCurlDeleter
{
    void operator()(CURL* p) const { curl_easy_cleanup(p); }
};
struct SessionSlistDeleter
{
    void operator()(curl_slist* p) const { curl_slist_free_all(p); }
};

void ErrorLine(const std::string& s)
{
    std::cerr << s << std::endl;
}

// Reads the servers of servers.conf at `path` for one kind of authentication server.
void ReadAuthServers(const std::string& path, const char* primaryKey, const char* alternateKey, const char* useKey)
{
    std::map<std::string, std::string> values;
    if (!SessionKey::ParseFile(path, values))
        return;
    auto it = values.find(primaryKey);
    if (it != values.end())
        g_sAuthPrimary = it->second;
    it = values.find(alternateKey);
    if (it != values.end())
        g_sAuthAlternate = it->second;
    it = values.find(useKey);
    if (it != values.end())
        g_bUseAlternate = atoi(it->second.c_str()) == 1;
}

// The serial number's parity (-1, 0 or 1), a random one when the serial cannot be read.
int SerialParity()
{
    long number = 0;
    FILE* f = fopen(KolderRoot::Path("/etc/vesk/PK_AccessPoint").c_str(), "r");
    if (f)
    {
        if (fscanf(f, "%ld", &number) != 1)
            number = 0;
        fclose(f);
    }
    else
    {
        std::minstd_rand gen(static_cast<unsigned>(KolderClock::Now()));
        number = long(gen());
    }
    return int(number % 2);
}

// The token as the cache and the requests need it.
struct Token
{
    std::string identity, signature, account;
    int expires = 0;
    std::string accountServer, accountBackup, eventServer, eventBackup, deviceServer, deviceBackup;
    std::list<int> permissions;

    bool Parse(std::string& name, int& kind)
    {
        return SessionKey::ParseToken(identity, signature, account, expires, accountServer, accountBackup,
                                      eventServer, eventBackup, deviceServer, deviceBackup, name, kind, permissions);
    }
};

enum class Group
{
    Host,
    Device,
    Account,
    Event
};
enum class Which
{
    Primary,
    Backup,
    Any
};

bool ParseSelector(const std::string& s, Group& group, Which& which)
{
    static const struct
    {
        const char* text;
        Group group;
        Which which;
    } kSelectors[] = {
        {"__DEVICE_PRIMARY__", Group::Device, Which::Primary},   {"__DEVICE_BACKUP__", Group::Device, Which::Backup},
        {"__DEVICE_ANY__", Group::Device, Which::Any},           {"__ACCOUNT_PRIMARY__", Group::Account, Which::Primary},
        {"__ACCOUNT_BACKUP__", Group::Account, Which::Backup},   {"__ACCOUNT_ANY__", Group::Account, Which::Any},
        {"__EVENT_PRIMARY__", Group::Event, Which::Primary},     {"__EVENT_BACKUP__", Group::Event, Which::Backup},
        {"__EVENT_ANY__", Group::Event, Which::Any},
    };
    for (const auto& sel : kSelectors)
        if (s == sel.text)
        {
            group = sel.group;
            which = sel.which;
            return true;
        }
    group = Group::Host;
    which = Which::Primary;
    return false;
}

// Reads a cached token file: expiry still ahead, then the Identity and the IdentitySignature.
bool ReadTokenFile(const std::string& path, Token& token)
{
    if (path.empty())
        return false;
    std::ifstream in(KolderRoot::Path(path));
    std::string line;
    if (!in || !std::getline(in, line))
        return false;
    char* end = nullptr;
    long long expiry = strtoll(line.c_str(), &end, 10);
    if (end == line.c_str() || KolderClock::Now() >= expiry)
        return false;
    std::string identity, signature;
    if (!std::getline(in, identity) || identity.empty() || identity.size() > 8194)
        return false;
    std::getline(in, signature);
    if (signature.empty() || signature.size() > 999)
        return false;
    token.identity = identity;
    token.signature = signature;
    return true;
}

// Runs the account-sync script when the controller's stored account is not the token's.
void SyncAccount(const std::string& tokenAccount)
{
    std::string account = tokenAccount.empty() ? "0" : tokenAccount;
    std::string stored;
    std::ifstream in(KolderRoot::Path("/etc/vesk/PK_Account"));
    if (in && (in >> std::setw(16) >> stored) && stored.substr(0, 15) == account)
        return;
    // The script gets the number as its one argument, never through a shell, and only a number.
    if (account.find_first_not_of("0123456789") != std::string::npos)
    {
        ErrorLine("ERROR: account number in the token is not a number; account not synchronised");
        return;
    }
    CommandRunner::RunProgram({kSyncScript, account}, true);
}
}  // namespace

// -------------------------------------------------------------------------------------------------

void SessionKey::ResetState()
{
    std::lock_guard<std::recursive_mutex> lock(g_lock);
    g_iMaxTime = 30;
    g_iNoServersSaid = 0;
    g_iConnectTimeout = 30;
    g_sAuthPrimary.clear();
    g_sAuthAlternate.clear();
    g_bUseAlternate = false;
    g_bAlternateAvailable = false;
    g_iParity = -1;
    gstr_AUTH_SERVERS_PATH = "/etc/vesk/";
}

bool SessionKey::ParseFile(const std::string& path, std::map<std::string, std::string>& values)
{
    values.clear();
    std::ifstream in(KolderRoot::Path(path));
    if (!in)
        return false;
    std::string line;
    while (std::getline(in, line))
    {
        if (line.empty() || line[0] == '#' || line[0] == '/')
            continue;
        std::string::size_type eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        std::string::size_type comment = line.find("//");
        std::string value = comment != std::string::npos && comment > eq ? line.substr(eq + 1, comment - eq - 1)
                                                                         : line.substr(eq + 1);
        values[line.substr(0, eq)] = value;
    }
    return true;
}

std::string SessionKey::TrimSpaces(std::string& value)
{
    return StringUtils::TrimSpaces(value);
}

CURLcode SessionKey::SetCurlSSL(CURL* curl)
{
    CURLcode rc = KolderTls::Apply(curl);
    if (rc == CURLE_OK)
        rc = KolderTls::AllowHttpOnly(curl);
    if (rc == CURLE_OK)
        rc = curl_easy_setopt(curl, CURLOPT_SSLVERSION, long(CURL_SSLVERSION_TLSv1));
    return rc;
}

size_t SessionKey::CurlWriteMemoryCallback(void* data, size_t size, size_t count, void* text)
{
    return curl::Curl::writeDataToString(data, size, count, text);
}

std::string SessionKey::GetSetting(std::string name)
{
    // servers.conf may name the energy servers, so an installation (and a test) can point the
    // energy log elsewhere; a key that is there wins, even when its value is empty.
    std::lock_guard<std::recursive_mutex> lock(g_lock);
    std::map<std::string, std::string> values;
    if ((name == "SERVER_ENERGY_PRIMARY" || name == "SERVER_ENERGY_ALT") &&
        ParseFile(gstr_AUTH_SERVERS_PATH + "servers.conf", values))
    {
        auto it = values.find(name);
        if (it != values.end())
            return TrimSpaces(it->second);
    }
    // The energy-log server's built-in name; a placeholder domain that cannot resolve.
    return name == "SERVER_ENERGY_PRIMARY" ? "energy.example.invalid" : "";
}

json_object* SessionKey::JsonTokenizer(const std::string& json)
{
    json_tokener* tok = json_tokener_new();
    if (!tok)
        return nullptr;  // no memory: an error for the caller, never the end of the process
    json_object* obj = json_tokener_parse_ex(tok, json.c_str(), int(json.size()));
    if (json_tokener_get_error(tok) != json_tokener_success || !obj)
    {
        if (obj)
            json_object_put(obj);
        obj = nullptr;
    }
    json_tokener_free(tok);
    return obj;
}

bool SessionKey::ReadSessionFile(const char* path, std::string& sessionId, bool force)
{
    if (force || !path || !*path)
        return false;
    std::ifstream in(KolderRoot::Path(path));
    std::string line;
    if (!in || !std::getline(in, line))
        return false;
    char* end = nullptr;
    unsigned long long expiry = strtoull(line.c_str(), &end, 10);
    if (end == line.c_str() || line[0] == '-' || (unsigned long long)KolderClock::Now() >= expiry)
        return false;
    std::string id;
    char c;
    while (id.size() < kSessionIdLength && in.get(c))
    {
        id += c;
        if (c == '\n')
            break;
    }
    if (id.empty())
        return false;
    sessionId = id;
    return true;
}

bool SessionKey::ParseToken(const std::string& identity, const std::string& /*signature*/, std::string& account,
                            int& expires, std::string& accountServer, std::string& accountBackup,
                            std::string& eventServer, std::string& eventBackup, std::string& deviceServer,
                            std::string& deviceBackup, std::string& name, int& kind, std::list<int>& permissions)
{
    JsonPtr obj(JsonTokenizer(StringUtils::Base64Decode(identity.c_str())));
    if (!obj || !json_object_is_type(obj.get(), json_type_object))
        return false;
    if (const char* s = JsonText(obj.get(), "PK_Account"))
        account = s;
    if (const char* s = JsonText(obj.get(), "PK_Device"))
    {
        name = s;
        kind = 1;
    }
    else if (const char* s = JsonText(obj.get(), "Username"))
    {
        name = s;
        kind = 0;
    }
    else
        return false;
    json_object* v = nullptr;
    expires = json_object_object_get_ex(obj.get(), "Expires", &v) && json_object_is_type(v, json_type_int)
                  ? json_object_get_int(v)
                  : 0;
    const std::pair<const char*, std::string*> servers[] = {
        {"Server_Account", &accountServer}, {"Server_Account_Alt", &accountBackup},
        {"Server_Event", &eventServer},     {"Server_Event_Alt", &eventBackup},
        {"Server_Device", &deviceServer},   {"Server_Device_Alt", &deviceBackup},
    };
    for (const auto& s : servers)
        if (const char* t = JsonText(obj.get(), s.first))
            *s.second = t;
    json_object* perms = nullptr;
    if (json_object_object_get_ex(obj.get(), "Permissions", &perms) && json_object_is_type(perms, json_type_array))
    {
        size_t n = json_object_array_length(perms);
        for (size_t i = 0; i < n; ++i)
        {
            json_object* e = json_object_array_get_idx(perms, i);
            json_object* p = nullptr;
            if (e && json_object_is_type(e, json_type_object) && json_object_object_get_ex(e, "PK_Permission", &p))
                permissions.push_back(json_object_get_int(p));
        }
    }
    return true;
}

bool SessionKey::HasAuthServer(bool device)
{
    std::lock_guard<std::recursive_mutex> lock(g_lock);
    const char* const keys[] = {device ? "Server_AuthD" : "Server_AuthA", device ? "Server_AuthD_Alt" : "Server_AuthA_Alt"};
    std::vector<std::string> paths = {gstr_AUTH_SERVERS_PATH + "servers.conf"};
    if (gstr_AUTH_SERVERS_PATH == "/etc/vesk/")
        paths.push_back("/quelo/etc/vesk/servers.conf");
    for (const std::string& path : paths)
    {
        std::map<std::string, std::string> values;
        if (!ParseFile(path, values))
            continue;
        for (const char* key : keys)
        {
            auto it = values.find(key);
            if (it != values.end() && !TrimSpaces(it->second).empty())
                return true;
        }
    }
    return false;
}

std::string SessionKey::GetAuthServer(bool device, bool other)
{
    std::lock_guard<std::recursive_mutex> lock(g_lock);
    if (other && !g_sAuthPrimary.empty() && !g_sAuthAlternate.empty())
        return TrimSpaces(g_bUseAlternate ? g_sAuthPrimary : g_sAuthAlternate);

    const char* primaryKey = device ? "Server_AuthD" : "Server_AuthA";
    const char* alternateKey = device ? "Server_AuthD_Alt" : "Server_AuthA_Alt";
    const char* useKey = device ? "Use_Server_AuthD_Alt" : "Use_Server_AuthA_Alt";
    ReadAuthServers(gstr_AUTH_SERVERS_PATH + "servers.conf", primaryKey, alternateKey, useKey);
    if (g_sAuthPrimary.empty() && g_sAuthAlternate.empty() && gstr_AUTH_SERVERS_PATH == "/etc/vesk/")
        ReadAuthServers("/quelo/etc/vesk/servers.conf", primaryKey, alternateKey, useKey);
    if (g_sAuthPrimary.empty() && g_sAuthAlternate.empty())
        return "";
    if (!g_sAuthPrimary.empty() && !g_sAuthAlternate.empty())
        g_bAlternateAvailable = true;
    if (g_iParity == -1)
        g_iParity = SerialParity();
    g_bUseAlternate = int(g_bUseAlternate) == g_iParity;
    if (g_bUseAlternate)
        return TrimSpaces(g_sAuthAlternate.empty() ? g_sAuthPrimary : g_sAuthAlternate);
    return TrimSpaces(g_sAuthPrimary.empty() ? g_sAuthAlternate : g_sAuthPrimary);
}

bool SessionKey::GetAuthToken(GSKerr& error, std::string& authServer, bool device, const std::string& id,
                              const std::string& secret, const std::string& oem, std::string& reply)
{
    std::lock_guard<std::recursive_mutex> lock(g_lock);
    reply.clear();
    std::unique_ptr<CURL, SessionCurlDeleter> curl(curl_easy_init());
    if (!curl)
    {
        error = 5;
        return false;
    }
    // The secrets go where the servers expect them, in the query, but URL-encoded.
    auto url = [&](const std::string& host) {
        if (device)
            return "https://" + host + "/authd/auth/device/" + PathSegment(id) + "?HWKey=" + StringUtils::URLEncode(secret);
        return "https://" + host + "/autha/auth/username/" + PathSegment(id) +
               "?SHA1Password=" + StringUtils::URLEncode(secret) + "&PK_Oem=" + StringUtils::URLEncode(oem);
    };
    CommonSettings(curl.get(), reply);
    long status = 0;
    CURLcode rc = Get(curl.get(), url(authServer), status);
    bool bRetried = false;
    if (g_bAlternateAvailable &&
        (rc == CURLE_COULDNT_RESOLVE_HOST || rc == CURLE_COULDNT_CONNECT || status >= 500 || reply.empty()))
    {
        ErrorLine("ERROR: failed to get auth token from: " + authServer + ", curl/http: " + std::to_string(int(rc)) +
                  "/" + std::to_string(status) + ", is backup: 0");
        authServer = GetAuthServer(device, true);
        reply.clear();
        rc = Get(curl.get(), url(authServer), status);
        bRetried = true;
    }
    curl.reset();
    if (rc != CURLE_OK || reply.empty() || status != 200)
    {
        ErrorLine("ERROR: failed to get auth token from: " + authServer + ", curl/http: " + std::to_string(int(rc)) +
                  "/" + std::to_string(status) + ", is backup: " + (bRetried ? "1" : "0"));
        error = status == 400 ? 6 : status == 404 ? 7 : 8;
        return false;
    }
    return true;
}

bool SessionKey::GetSessionId(GSKerr& error, const std::string& server, bool /*device*/, const std::string& identity,
                              const std::string& signature, std::string& sessionId)
{
    std::lock_guard<std::recursive_mutex> lock(g_lock);
    if (server.empty())
    {
        error = 10;
        return false;
    }
    std::unique_ptr<curl_slist, SessionSlistDeleter> headers;  // outlives the handle
    std::unique_ptr<CURL, SessionCurlDeleter> curl(curl_easy_init());
    if (!curl)
    {
        error = 5;
        return false;
    }
    curl_slist* p = curl_slist_append(nullptr, ("BruloAuth:" + identity).c_str());
    curl_slist* p2 = p ? curl_slist_append(p, ("BruloAuthSig:" + signature).c_str()) : nullptr;
    headers.reset(p2 ? p2 : p);
    CommonSettings(curl.get(), sessionId);
    curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers.get());
    long status = 0;
    CURLcode rc = Get(curl.get(), "https://" + server + "/info/session/token", status);
    curl.reset();
    if (rc != CURLE_OK || status != 200 || sessionId.size() != kSessionIdLength)
    {
        ErrorLine("ERROR: failed to get session id from: " + server + ", curl/http: " + std::to_string(int(rc)) + "/" +
                  std::to_string(status));
        error = status == 401 ? 11 : 12;
        sessionId.clear();  // a refused id is no id
        return false;
    }
    return true;
}

namespace
{
// The transfer limits of the controller's configuration, when it sets them.
void ReadCurlLimits()
{
    std::map<std::string, std::string> settings;
    if (!SessionKey::ParseFile("/etc/vesk/vesk.conf", settings))
        return;
    int v = atoi(settings["CURL_MAX_TIME"].c_str());
    if (v > 0)
        g_iMaxTime = v;
    v = atoi(settings["CURL_CONNECT_TIMEOUT"].c_str());
    if (v > 0)
        g_iConnectTimeout = v;
}

// The authentication server of a device (kind 1) or a user (kind 0) in authServer; error 4 when
// none is configured, said once until one is found again.
bool FindAuthServer(int kind, std::string& authServer, GSKerr& error)
{
    authServer = SessionKey::GetAuthServer(kind == 1, false);
    const int iBit = kind == 1 ? 2 : 1;
    if (authServer.empty())
    {
        error = 4;
        if (!(g_iNoServersSaid & iBit))
            ErrorLine(kind == 1 ? "ERROR: no AuthD servers in servers.conf or ROM servers.conf files"
                                : "ERROR: no AuthA servers in servers.conf or ROM servers.conf files");
        g_iNoServersSaid |= iBit;
        return false;
    }
    g_iNoServersSaid &= ~iBit;
    return true;
}

// A new token from the authentication server, written to the token and servers cache files;
// false with the error set when none came or it does not decode.
bool FetchToken(GSKerr& error, std::string& authServer, int& kind, std::string& name, const std::string& sSecret,
                const std::string& tokenFile, const std::string& serversFile, Token& token)
{
    std::string reply;
    if (!SessionKey::GetAuthToken(error, authServer, kind == 1, name, sSecret, "1", reply))
        return false;
    JsonPtr obj(SessionKey::JsonTokenizer(reply));
    const char* pIdentity = obj ? JsonText(obj.get(), "Identity") : nullptr;
    const char* pSignature = obj ? JsonText(obj.get(), "IdentitySignature") : nullptr;
    if (!pIdentity || !pSignature)
    {
        error = 9;
        ErrorLine("ERROR: failed when parsing json response from: " + authServer);
        return false;
    }
    token.identity = pIdentity;
    token.signature = pSignature;
    const std::pair<const char*, std::string*> fromReply[] = {
        {"Server_Account", &token.accountServer},
        {"Server_Account_Alt", &token.accountBackup},
        {"Server_Event", &token.eventServer},
        {"Server_Event_Alt", &token.eventBackup},
    };
    for (const auto& s : fromReply)
        if (const char* t = JsonText(obj.get(), s.first))
            *s.second = t;
    if (!token.Parse(name, kind))
    {
        error = 9;
        ErrorLine("ERROR: invalid json: the token from " + authServer + " does not decode");
        return false;
    }
    WriteCacheFile(serversFile, "Server_Account=" + token.accountServer + "\nServer_Account_Alt=" +
                                    token.accountBackup + "\nServer_Event=" + token.eventServer +
                                    "\nServer_Event_Alt=" + token.eventBackup + "\nServer_Device=" +
                                    token.deviceServer + "\nServer_Device_Alt=" + token.deviceBackup + "\n");
    WriteCacheFile(tokenFile, std::to_string(token.expires) + "\n" + token.identity + "\n" + token.signature);
    return true;
}

// The servers the cache file names take the place of the token's.
void ReadCachedServers(const std::string& serversFile, Token& token)
{
    std::map<std::string, std::string> servers;
    if (serversFile.empty() || !SessionKey::ParseFile(serversFile, servers))
        return;
    token.accountServer = servers["Server_Account"];
    token.accountBackup = servers["Server_Account_Alt"];
    token.eventServer = servers["Server_Event"];
    token.eventBackup = servers["Server_Event_Alt"];
    token.deviceServer = servers["Server_Device"];
    token.deviceBackup = servers["Server_Device_Alt"];
}

// The primary and backup servers of a selector's group; false when a host was given instead (no
// look-up), or a device group whose identity names no device server.
bool ServersOfGroup(Group group, const Token& token, std::string& primary, std::string& backup)
{
    bool bLookUp = group != Group::Host;
    if (group == Group::Account)
    {
        primary = token.accountServer;
        backup = token.accountBackup;
    }
    else if (group == Group::Event)
    {
        primary = token.eventServer;
        backup = token.eventBackup;
    }
    else if (group == Group::Device)
    {
        primary = token.deviceServer;
        backup = token.deviceBackup;
        JsonPtr obj(SessionKey::JsonTokenizer(StringUtils::Base64Decode(token.identity.c_str())));
        const char* pDev = obj ? JsonText(obj.get(), "Server_Device") : nullptr;
        const char* pDevAlt = obj ? JsonText(obj.get(), "Server_Device_Alt") : nullptr;
        bLookUp = pDev || pDevAlt;
        if (bLookUp)
        {
            primary = pDev ? pDev : "";
            backup = pDevAlt ? pDevAlt : "";
        }
    }
    return bLookUp;
}
}  // namespace

std::string SessionKey::GetSessionKey(GSKerr& error, const char* server, int kind, const char* id, const char* secret,
                                      std::string& sessionId, std::string& sessionServer,
                                      std::list<int>& permissions, bool force)
{
    std::lock_guard<std::recursive_mutex> lock(g_lock);
    error = 0;
    std::string name = id ? id : "";
    const std::string sSecret = secret ? secret : "";
    const std::string sServer = server ? server : "";

    ReadCurlLimits();

    std::string authServer;
    if (kind != 2 && !FindAuthServer(kind, authServer, error))
        return "";

    Group group;
    Which which;
    bool bHost = !ParseSelector(sServer, group, which);
    std::string tokenFile, serversFile, sessionFile;
    auto formNames = [&]() {
        tokenFile = CacheFile(Letter(kind), name);
        serversFile = CacheFile("servers_" + Letter(kind), name);
        sessionFile = bHost ? SessionFile(kind, name, sServer) : "";
    };
    if (kind != 2)
        formNames();

    Token token;
    bool bToken = false;
    if (force && kind != 2)
    {
        DeleteCacheFile(tokenFile);
        DeleteCacheFile(sessionFile);
    }
    else
    {
        if (kind == 0 || kind == 1)
        {
            if (ReadTokenFile(tokenFile, token))
            {
                bToken = token.Parse(name, kind);
                if (!bToken)
                {
                    DeleteCacheFile(tokenFile);
                    DeleteCacheFile(sessionFile);
                    token = Token();
                }
            }
        }
        else if (kind == 2)
        {
            token.identity = name;
            token.signature = sSecret;
            if (!token.Parse(name, kind))
            {
                error = 9;
                ErrorLine("ERROR: invalid json: the given token of " + std::to_string(token.identity.size()) +
                          " bytes does not decode");
                return "";
            }
            bToken = true;
        }
        formNames();
        std::string sCached;
        if (bToken && !force && bHost && ReadSessionFile(sessionFile.c_str(), sCached, false))
        {
            sessionId = sCached;
            sessionServer = sServer;
            permissions.insert(permissions.end(), token.permissions.begin(), token.permissions.end());
            return sCached + "\t" + sServer;
        }
    }

    if (!bToken && !FetchToken(error, authServer, kind, name, sSecret, tokenFile, serversFile, token))
        return "";

    if (kind == 1)
        SyncAccount(token.account);

    ReadCachedServers(serversFile, token);

    std::string primary, backup;
    const bool bLookUp = ServersOfGroup(group, token, primary, backup);
    if (bLookUp)
    {
        if ((which == Which::Primary && primary.empty()) || (which == Which::Backup && backup.empty()) ||
            (which == Which::Any && primary.empty() && backup.empty()))
        {
            error = 9;
            ErrorLine("ERROR: failed when parsing json response from: " + authServer);
            return "";
        }
        const std::string& host = which == Which::Backup ? backup : primary;
        std::string sCached;
        if (ReadSessionFile(SessionFile(kind, name, host).c_str(), sCached, force))
        {
            sessionId = sCached;
            sessionServer = host;
            permissions.insert(permissions.end(), token.permissions.begin(), token.permissions.end());
            return sCached + "\t" + host;
        }
    }

    std::string first = bHost ? sServer : which == Which::Backup ? backup : primary;
    std::string sessionHost = first;
    std::string session;
    bool ok = GetSessionId(error, first, kind == 1, token.identity, token.signature, session);
    if (!ok && !bHost && which == Which::Any)
    {
        session.clear();
        error = 0;
        sessionHost = backup;
        ok = GetSessionId(error, backup, kind == 1, token.identity, token.signature, session);
    }
    if (!ok)
        return "";
    WriteCacheFile(SessionFile(kind, name, sessionHost), std::to_string(token.expires) + "\n" + session);
    sessionId = session;
    sessionServer = sessionHost;
    permissions.insert(permissions.end(), token.permissions.begin(), token.permissions.end());
    return session + "\t" + sessionHost;
}
