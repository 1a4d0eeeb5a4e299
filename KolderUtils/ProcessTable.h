// ProcessTable: finding a process of the system by its name in "/proc" (under the root), for the
// daemons the controller signals directly instead of running a pidof or kill through a shell. Off
// the board the root holds no "/proc" of its own, so nothing on the machine is found.
#ifndef KOLDERUTILS_PROCESSTABLE_H
#define KOLDERUTILS_PROCESSTABLE_H

#include <sys/types.h>

#include <string>

class ProcessTable
{
public:
    // The name of process iPid ("/proc/<id>/comm" without its line end); "" when there is no
    // such process or it cannot be read.
    static std::string NameOf(pid_t iPid);

    // The highest process id whose name is sName (the newest such process, the one the board's
    // pidof lists first), or 0 when none runs.
    static pid_t FindNewest(const std::string& sName);
};

#endif
