// The cloud hosts an installation names in "/etc/vesk/servers.conf" (a stand-in of a test, a
// regional host), each with the public host as its default.
#ifndef CLOUDVAULT_SERVERSCONF_H
#define CLOUDVAULT_SERVERSCONF_H

#include <string>

namespace storage
{
namespace ServersConf
{
// The trimmed value of sKey in servers.conf (read at every call, so a changed file counts at the
// next request); sDefault when the file or the key is missing or the value is empty.
std::string host(const char* sKey, const char* sDefault);
}  // namespace ServersConf
}  // namespace storage

#endif
