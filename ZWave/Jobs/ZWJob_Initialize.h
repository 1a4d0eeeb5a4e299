// HX::ZWJob_Initialize: the network manager's first job once the link is up. It stops an inclusion
// left running in the module, reads the library version, home id, node id, SUC node id and
// capabilities, announces the controller's node information, reads the init data (the node list
// the enumeration starts from) and, where it applies, sets the power level and enables SIS. At its
// end the answers go into the manager, the role is decided, "/etc/vesk/zwave_version" and the
// network device's VersionInfo, HomeID and Role are written, and the controller is made SIS or a
// network update from the SUC is scheduled.
#ifndef ZWAVE_ZWJOB_INITIALIZE_H
#define ZWAVE_ZWJOB_INITIALIZE_H

#include <stdint.h>

#include <string>

#include "ZWave/Jobs/ZWJob_GenericSendFrame.h"

namespace HX
{
class ZWaveFrame;
class ZW_Get_Init_Data;

class ZWJob_Initialize : public ZWJob_GenericSendFrame
{
public:
    ZWJob_Initialize(ZWaveJobHandler* pZWaveJobHandler, const std::string& sName);
    ~ZWJob_Initialize() override;

    void JobFailed() override {}
    // Every frame succeeded: takes the answers over (see the header comment).
    void JobDone() override;
    using ZWJob_GenericSendFrame::JobDone;
    std::string GetType() override { return "ZWJob_Initialize"; }

    // The version line for the answers the manager holds.
    static std::string VersionLine(ZWaveJobHandler* pZWaveJobHandler);

    // The command classes the controller announces (after the mark 0xEF those it controls), 0-ended,
    // and the version of each.
    static const uint8_t m_cCommandClassesSupported[22];
    static const uint8_t m_cCommandClassesSupportedVer[22];

    // Frames of the list (owned by it) whose answers JobDone reads.
    ZWaveFrame* m_pVersion = nullptr;
    ZWaveFrame* m_pMemoryGetID = nullptr;
    ZWaveFrame* m_pGetSUCNodeID = nullptr;
    ZWaveFrame* m_pCapabilities = nullptr;
    ZWaveFrame* m_pNodeInfo = nullptr;
    ZW_Get_Init_Data* m_pGetInitData = nullptr;
};
}  // namespace HX

#endif
