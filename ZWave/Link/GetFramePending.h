// HX::GetFramePending: one frame a thread waits for, registered with the link so that the frame
// goes to the waiter instead of the network manager. 0 in function id, node, class or command
// matches anything.
#ifndef ZWAVE_GETFRAMEPENDING_H
#define ZWAVE_GETFRAMEPENDING_H

#include <stdint.h>

namespace HX
{
class ZWaveFrame;
class ZWaveSerial;

class GetFramePending
{
public:
    // An interception of the frame with cFunctionID from cNodeID carrying cCommandClass/cCommand.
    // With bKeep, GetFrame leaves it registered after a match.
    GetFramePending(ZWaveSerial* pZWaveSerial, uint8_t cFunctionID, uint8_t cNodeID, uint8_t cCommandClass,
                    uint8_t cCommand, bool bKeep);
    // Withdraws the interception from the link and deletes an uncollected frame.
    ~GetFramePending();

    GetFramePending(const GetFramePending&) = delete;
    GetFramePending& operator=(const GetFramePending&) = delete;

    ZWaveSerial* m_pZWaveSerial;       // not owned
    uint8_t m_cFunctionID;
    uint8_t m_cNodeID;
    uint8_t m_cCommandClass;
    uint8_t m_cCommand;
    bool m_bKeep;
    ZWaveFrame* m_pZWaveFrame = nullptr;  // the matched frame until collected; owned until then
};
}  // namespace HX

#endif
