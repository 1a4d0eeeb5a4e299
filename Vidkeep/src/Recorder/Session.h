// quelo::Session: one session of the maker's services: the server that issued it, its key (a
// secret, never logged) and the permissions that came with it.
#ifndef VIDKEEP_RECORDER_SESSION_H
#define VIDKEEP_RECORDER_SESSION_H

#include <list>
#include <string>

namespace quelo
{
struct Session
{
    std::string server;
    std::string sessionKey;
    std::list<int> permissions;
};
}  // namespace quelo

#endif
