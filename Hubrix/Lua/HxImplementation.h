// HX::HxImplementation: one implementation file (I_*.xml) of scripted devices, shared by every
// device that names it: its Lua text (free functions, included Lua files, the handler of port data,
// the start-up function) and, per action of the device's services, the action records (ImplService,
// ImplAction).
//
// Made only through the engine's registry (JobHandler_Hubrix::m_hxc_HxImplementation_Find), parsed
// once after every service description exists, generated once per device Lua state, its document
// released (FreeDocs) once every Lua state exists, and started once per device. The records are not
// changed after Parse and are read without a lock.
#ifndef HUBRIX_LUA_HXIMPLEMENTATION_H
#define HUBRIX_LUA_HXIMPLEMENTATION_H

#include <string>

#include "hxc.h"

struct _IXML_Document;

namespace HX
{
class Device_Hubrix;
class ImplService;
class JobHandler_Hubrix;
class LuaInterface;
class UPnPService;

class HxImplementation
{
public:
    // The not yet parsed form of the file sFileName (without ".lzo") for the engine (not owned).
    HxImplementation(JobHandler_Hubrix* pJobHandler_Hubrix, const char* sFileName);
    // Releases the document if still held and deletes the service records.
    virtual ~HxImplementation();

    HxImplementation(const HxImplementation&) = delete;
    HxImplementation& operator=(const HxImplementation&) = delete;

    // Reads the file (download folder, then built-in folder, each plain or ".lzo"), parses it and
    // builds the action records of the actions whose service and action have descriptions. False
    // when the file is missing (recorded as the engine's missing file), not a bare name, or not
    // XML; the implementation then stays "not parsed". The document is kept for GenerateLua.
    bool Parse();

    // Appends the implementation's Lua to sCode: the "functions" text, the Lua files of "files", the
    // action functions of every record, then hx_incoming; stores protocol, ioPort and startup.
    // After FreeDocs only the action functions are appended.
    void GenerateLua(std::string& sCode);

    // Releases the parsed document; harmless when called again.
    void FreeDocs();

    // Starts the implementation on pDevice: claims and opens the device's port when host and port
    // are known, then runs the start-up function through pLua (may be null: no start-up). Updates
    // the device's start-up task line. False when the file was not parsed, the port is used by
    // another device or does not open, or the start-up function fails.
    bool StartLua(Device_Hubrix* pDevice, LuaInterface* pLua);

    // The service record for pService's service id; with bCreate a missing one is made and
    // appended. Null otherwise.
    ImplService* m_hxc_ImplService_Find(UPnPService* pService, bool bCreate);

    JobHandler_Hubrix* m_pJobHandler_Hubrix;
    std::string m_sFileName;
    std::string m_sProtocol;                // "protocol" of "settings"; "" when none
    std::string m_sStartupFunction;         // "startup"; "" when none
    _IXML_Document* m_pDocument = nullptr;  // owned until FreeDocs
    bool m_bNotParsed = true;
    bool m_bHasIncoming = false;            // the file has a non-empty "lua" inside "incoming"
    int m_iIOPort = 0;                      // "ioPort" of "settings"; 0 when none
    hxc m_hxc_ImplService;                  // ImplService by service id; owned; guarded by "Variable"

private:
    // The engine's "Variable" mutex, or null without an engine.
    kolder_pthread_mutex_t* VariableMutex();
};
}  // namespace HX

#endif
