// The request entry for files, the containment check shared with the UPnP callbacks, and the web
// server's restart hook.
#include "Web/hxvd.h"

#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Engine/EngineGlobals.h"
#include "Engine/JobHandler_Hubrix.h"
#include "FileUtils.h"
#include "KolderRoot.h"
#include "LoggerWrapper.h"
#include "Web/mongoose.h"

char* g_pRootWebDirectory = nullptr;
char* g_pRootWebDirectory2 = nullptr;

HX::hxc hxc_File(nullptr, false, 5);
HX::hxc hxc_FileBuffer(nullptr, false, 5);
HX::hxc hxc_Inode_Size(nullptr, false, 5);

char* g_pDeviceDescription = nullptr;
int g_iDeviceDescriptionSize = 0;

namespace
{

// The real path of a path on this machine, "" when it cannot be resolved.
std::string RealPath(const std::string& sLocalPath)
{
    char* p = realpath(sLocalPath.c_str(), nullptr);
    if (!p)
        return "";
    std::string s = p;
    free(p);
    return s;
}

// The head written before a file's bytes, chosen by its extension (exact comparison).
const char* HeadForExtension(const std::string& sExtension)
{
    static const struct
    {
        const char* sExtension;
        const char* sHead;
    } kHeads[] = {
        {"jpg", "HTTP/1.1 200 OK\r\ncontent-Type: image/jpg\r\n\r\n"},
        {"gif", "HTTP/1.1 200 OK\r\ncontent-Type: image/gif\r\n\r\n"},
        {"png", "HTTP/1.1 200 OK\r\ncontent-Type: image/png\r\n\r\n"},
        {"js", "HTTP/1.1 200 OK\r\ncontent-Type: text/javascript\r\n\r\n"},
        {"css", "HTTP/1.1 200 OK\r\ncontent-Type: text/css\r\n\r\n"},
        {"html", "HTTP/1.1 200 OK\r\ncontent-Type: text/html\r\n\r\n"},
    };
    for (const auto& head : kHeads)
    {
        if (sExtension == head.sExtension)
            return head.sHead;
    }
    return "HTTP/1.1 200 OK\r\ncontent-Type: text/xml\r\n\r\n";
}
}  // namespace

std::string hxvd_resolve(const char* sFolder, const std::string& sName)
{
    if (!sFolder || sName.empty())
        return "";
    const std::string sBase = RealPath(KolderRoot::Path(sFolder));
    if (sBase.empty())
        return "";
    const std::string sPath = std::string(sFolder) + sName;
    // The plain file first; without it the ".lzo" twin that the readers fall back to.
    for (const std::string& sCandidate : {sPath, sPath + ".lzo"})
    {
        const std::string sReal = RealPath(KolderRoot::Path(sCandidate));
        struct stat st;
        if (sReal.empty() || stat(sReal.c_str(), &st) != 0)
            continue;
        // A file that escapes the folder (through "..", a link or anything else) is refused, not
        // passed over for the twin: the request named it.
        if (!S_ISREG(st.st_mode) || sReal.compare(0, sBase.size() + 1, sBase + "/") != 0)
            return "";
        return sPath;
    }
    return "";
}

void* hxvd_heap_end()
{
    return sbrk(0);
}

int hxvd_heap_growth(void* pEnd)
{
    if (!g_pMem_start)
        return 0;
    return int(static_cast<char*>(pEnd) - static_cast<char*>(g_pMem_start));
}

int hxvd_get_info(const char* sTarget, mg_connection* pConnection, const mg_request_info* pRequest)
{
    if (!sTarget || (g_pJobHandler_Hubrix && g_pJobHandler_Hubrix->m_bQuit))
        return -1;
    if (strncmp(sTarget, "/data_request?", 14) == 0 || strcmp(sTarget, "/data_request") == 0)
        return hxvd_get_info_data_request(sTarget, pConnection, pRequest);

    std::string sFile = sTarget;
    size_t iQuery = sFile.find('?');
    if (iQuery != std::string::npos)
        sFile.resize(iQuery);
    const bool bVirtual = sFile.compare(0, 6, "/hxvd/") == 0;
    const std::string sName = bVirtual ? sFile.substr(6) : sFile;

    std::string sExtension;
    size_t iDot = sName.rfind('.');
    if (iDot != std::string::npos && iDot + 1 < sName.size())
        sExtension = sName.substr(iDot + 1);

    const char* sFolder1 = g_pRootWebDirectory ? g_pRootWebDirectory : "/etc/vesk-hxdl/";
    const char* sFolder2 = g_pRootWebDirectory2 ? g_pRootWebDirectory2 : "/etc/vesk-hx/";
    const std::string sPath1 = std::string(sFolder1) + sName;
    const std::string sPath2 = std::string(sFolder2) + sName;
    HX::LoggerWrapper::GetInstance()->Write(10, "hxvd_get_info %s conn %p", sPath1.c_str(),
                                            static_cast<void*>(pConnection));

    uint32_t iSize = 0;
    char* pBuffer = nullptr;
    for (const char* sFolder : {sFolder1, sFolder2})
    {
        const std::string sPath = hxvd_resolve(sFolder, sName);
        if (sPath.empty())
            continue;
        pBuffer = FileUtils::ReadFileIntoBuffer(sPath, iSize, true);
        if (pBuffer)
            break;
    }
    if (!pBuffer)
    {
        HX::LoggerWrapper::GetInstance()->Write(
            2, "hxvd_get_info mg conn can't read %s or %s from filename %s pPtrFile %s", sPath1.c_str(),
            sPath2.c_str(), sFile.c_str(), bVirtual ? sName.c_str() : "(null)");
        return -1;
    }
    mg_printf(pConnection, "%s", HeadForExtension(sExtension));
    mg_write(pConnection, pBuffer, int(iSize));
    free(pBuffer);
    return 0;
}

void hxvd_restart_mongoose()
{
    HX::LoggerWrapper::GetInstance()->Write(1, "hxvd_restart_mongoose");
    if (g_pJobHandler_Hubrix && g_pJobHandler_Hubrix->m_pAlarmManager)
        g_pJobHandler_Hubrix->m_pAlarmManager->AddRelativeAlarm(
            1, g_pJobHandler_Hubrix, HX::JobHandler_Hubrix::ALARM_RESTART_WEB, nullptr, false, false);
}
