// What the set-up steps of the inclusion job share: one command sent to a new node with its reply
// awaited, and the number of local loads of a Leviton controller.
#ifndef ZWAVE_ZWJOB_ADDREMOVENODES_EXCHANGE_H
#define ZWAVE_ZWJOB_ADDREMOVENODES_EXCHANGE_H

#include <stdint.h>

#include <memory>

namespace HX
{
class ZWaveJobHandler;
class ZWaveNode;
class ZW_ApplicationCommandHandler;

namespace addremove
{
// Sends cClass/cCommand with iLength payload bytes to pNode in a send-data frame named sName
// (transmit options 0x05, the node's route when it has one, callback awaited) and, when
// cReplyClass is not 0, waits iWaitMs for the node's cReplyClass/cReplyCommand. The reply, or null
// (not sent, or no reply in time); iResult is the send result. The payload is wiped from the
// command once sent, so a key passed here lives on only in the caller's buffer.
std::unique_ptr<ZW_ApplicationCommandHandler> Exchange(ZWaveJobHandler* pManager, ZWaveNode* pNode, const char* sName,
                                                       uint8_t cClass, uint8_t cCommand, const uint8_t* pPayload,
                                                       uint8_t iLength, uint8_t cReplyClass, uint8_t cReplyCommand,
                                                       int iWaitMs, int& iResult);

// Local loads of a Leviton controller: none unless its generic class is 1; then two for product
// types 0x1100-0x11FF, one for 0x1200-0x13FF, none for the others.
int LevitonLoads(uint8_t cGeneric, int iProductType);

// Whether a step that began at tPrevious (whole seconds) ended in time at tNow: before 11 s.
inline bool InTime(long tPrevious, long tNow)
{
    return tNow < tPrevious + 11;
}
}  // namespace addremove
}  // namespace HX

#endif
