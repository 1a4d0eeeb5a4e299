#include "Lua/PluginServer.h"

#include <json-c/json.h>
#include <stdlib.h>

#include "Engine/JobHandler_Hubrix.h"
#include "FileUtils.h"
#include "LoggerWrapper.h"
#include "UserData/SceneJson.h"
#include "UserData/UserData.h"

namespace HX
{
namespace PluginServer
{
const char* const kDownloadFolder = "/etc/vesk-hxdl/";
const char* const kBuiltinFolder = "/etc/vesk-hx/";

char* Request(JobHandler_Hubrix* pEngine, const std::string& sPathAndQuery, const std::string& sLogQuery,
              unsigned& iSize, int iTimeout)
{
    iSize = 0;
    const std::string sUrl = "https://" + pEngine->m_sPluginServer + sPathAndQuery;
    const std::string sUrl2 = "https://" + pEngine->m_sPluginServer2 + sPathAndQuery;
    LoggerWrapper::GetInstance()->Write(35, "PluginServer::Request %s%s", pEngine->m_sPluginServer.c_str(),
                                        sLogQuery.c_str());
    return FileUtils::ReadURL(sUrl, sUrl2, iSize, true, "", "", iTimeout);
}

json_object* InstalledPlugins(UserData* pUserData, bool bCreate)
{
    if (!pUserData || !pUserData->m_pJson_Root)
        return nullptr;
    json_object* pArray = SceneJson::Member(pUserData->m_pJson_Root, "InstalledPlugins2");
    if (json_object_is_type(pArray, json_type_array))
        return pArray;
    if (!bCreate)
        return nullptr;
    pArray = json_object_new_array();
    json_object_object_add(pUserData->m_pJson_Root, "InstalledPlugins2", pArray);
    return pArray;
}

std::string Text(json_object* pObject, const char* sKey)
{
    json_object* p = nullptr;
    if (!pObject || !json_object_is_type(pObject, json_type_object) || !json_object_object_get_ex(pObject, sKey, &p) ||
        !p)
        return "";
    const char* s = json_object_get_string(p);
    return s ? s : "";
}

std::string LocalName(json_object* pFile)
{
    std::string sName = Text(pFile, "DestName");
    return sName.empty() ? Text(pFile, "SourceName") : sName;
}

bool NoParentComponent(const std::string& sPath)
{
    size_t iStart = 0;
    while (iStart <= sPath.size())
    {
        size_t iEnd = sPath.find('/', iStart);
        if (iEnd == std::string::npos)
            iEnd = sPath.size();
        if (sPath.compare(iStart, iEnd - iStart, "..") == 0)
            return false;
        iStart = iEnd + 1;
    }
    return true;
}

bool RelativePath(json_object* pFile, std::string& sPath)
{
    const std::string sName = LocalName(pFile);
    const std::string sDestPath = Text(pFile, "DestPath");
    if (sDestPath.empty())
        sPath = sName;
    else if (sDestPath.back() == '/' || (!sName.empty() && sName[0] == '/'))
        sPath = sDestPath + sName;
    else
        sPath = sDestPath + "/" + sName;
    // The download folder ends in "/", so a name that a join begins with "/" stays below it; an
    // absolute DestPath is refused all the same: it names another folder of the system.
    return !(!sDestPath.empty() && sDestPath[0] == '/') && NoParentComponent(sDestPath) && NoParentComponent(sName);
}
}  // namespace PluginServer
}  // namespace HX
