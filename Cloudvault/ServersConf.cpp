#include "ServersConf.h"

#include <map>

#include "SessionKey.h"

namespace storage
{
namespace ServersConf
{
std::string host(const char* sKey, const char* sDefault)
{
    std::map<std::string, std::string> values;
    if (SessionKey::ParseFile(SessionKey::gstr_AUTH_SERVERS_PATH + "servers.conf", values))
    {
        auto it = values.find(sKey);
        if (it != values.end())
        {
            std::string sHost = it->second;
            SessionKey::TrimSpaces(sHost);
            if (!sHost.empty())
                return sHost;
        }
    }
    return sDefault;
}
}  // namespace ServersConf
}  // namespace storage
