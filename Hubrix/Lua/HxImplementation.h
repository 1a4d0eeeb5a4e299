// HX::HxImplementation: one implementation file (I_*.xml) of scripted devices.
//
// Made only through the engine's registry (JobHandler_Hubrix::m_hxc_HxImplementation_Find).
// Only the identity of the file is declared so far.
#ifndef HUBRIX_LUA_HXIMPLEMENTATION_H
#define HUBRIX_LUA_HXIMPLEMENTATION_H

#include <string>

#include "hxc.h"

namespace HX
{
class JobHandler_Hubrix;

class HxImplementation
{
public:
    // The not yet parsed form of the file sFileName (without ".lzo") for the engine (not owned).
    HxImplementation(JobHandler_Hubrix* pJobHandler_Hubrix, const char* sFileName);
    virtual ~HxImplementation();

    HxImplementation(const HxImplementation&) = delete;
    HxImplementation& operator=(const HxImplementation&) = delete;

    // The Lua text generated for the implementation (its functions and the action functions).
    std::string GenerateLua();
    // Reads and parses the file; false when it is missing or broken.
    bool Parse();

    JobHandler_Hubrix* m_pJobHandler_Hubrix;
    hxc m_hxc_UPnPService{nullptr, false, 5};  // service descriptions it implements; not owned
    std::string m_sFileName;
    bool m_bNotParsed = true;
};
}  // namespace HX

#endif
