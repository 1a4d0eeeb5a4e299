#include "ProcessTable.h"

#include <dirent.h>
#include <stdlib.h>

#include "FileUtils.h"
#include "KolderRoot.h"

namespace
{
std::string CommOf(const std::string& sId)
{
    std::string sComm;
    if (!FileUtils::ReadTextFile("/proc/" + sId + "/comm", sComm))
        return "";
    while (!sComm.empty() && (sComm.back() == '\n' || sComm.back() == '\r'))
        sComm.pop_back();
    return sComm;
}
}  // namespace

std::string ProcessTable::NameOf(pid_t iPid)
{
    return iPid > 0 ? CommOf(std::to_string(iPid)) : "";
}

pid_t ProcessTable::FindNewest(const std::string& sName)
{
    pid_t iFound = 0;
    DIR* pDir = opendir(KolderRoot::Path("/proc").c_str());
    if (!pDir)
        return 0;
    while (struct dirent* pEntry = readdir(pDir))
    {
        char* pEnd = nullptr;
        const long iPid = strtol(pEntry->d_name, &pEnd, 10);
        if (iPid <= 0 || *pEnd != '\0' || iPid <= iFound)
            continue;
        if (CommOf(pEntry->d_name) == sName)
            iFound = pid_t(iPid);
    }
    closedir(pDir);
    return iFound;
}
