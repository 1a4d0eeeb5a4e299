// HX::PluginServer: what the plug-in code shares between installing plug-ins and fetching their
// files: the requests to the plug-in server and the local paths of a record's file entries.
//
// Requests go over HTTPS with peer and host-name verification: the files they bring are Lua and
// implementation code that the engine runs. Each is tried on the primary host and, when that
// yields nothing, once on the alternate host.
//
// Names in a server record become paths below the download folder "/etc/vesk-hxdl/". A record is
// outside data, so a path is refused when it could leave that folder: an absolute DestPath, or a
// ".." component anywhere. Nothing is written, deleted or looked up for a refused path.
#ifndef HUBRIX_LUA_PLUGINSERVER_H
#define HUBRIX_LUA_PLUGINSERVER_H

#include <string>

struct json_object;

namespace HX
{
class JobHandler_Hubrix;
class UserData;

namespace PluginServer
{
// The download folder and the built-in folder (with their final "/").
extern const char* const kDownloadFolder;
extern const char* const kBuiltinFolder;

// GETs sPathAndQuery ("/..." with its query) from the engine's primary plug-in host, else from
// its alternate host, over https. sLogQuery is the same request as it may be logged (secrets
// shown as "***"). iTimeout: seconds, -1 the default. Returns a malloc'd, zero-terminated body
// (iSize its length; the caller frees it), or null when neither host answered with a 2xx.
char* Request(JobHandler_Hubrix* pEngine, const std::string& sPathAndQuery, const std::string& sLogQuery,
              unsigned& iSize, int iTimeout);

// "InstalledPlugins2" of the user data; with bCreate an empty array is made when it is missing
// (or holds something else), otherwise null then. The caller holds "Variable".
json_object* InstalledPlugins(UserData* pUserData, bool bCreate);

// A member's text (numbers as their decimal text); "" when missing or null.
std::string Text(json_object* pObject, const char* sKey);

// The local name of a file entry: DestName, else SourceName ("" when both are missing or empty).
std::string LocalName(json_object* pFile);

// The entry's path below a file folder: the local name alone without a DestPath; DestPath and
// the name joined directly when DestPath ends in "/" or the name begins with "/"; otherwise with
// one "/" between. False (sPath still set) when the path is refused (see above).
bool RelativePath(json_object* pFile, std::string& sPath);

// True when sPath has no ".." component (a name or a folder from a record).
bool NoParentComponent(const std::string& sPath);
}  // namespace PluginServer
}  // namespace HX

#endif
