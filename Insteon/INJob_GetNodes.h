// HX::INJob_GetNodes: reads the modem's all-link database record by record ("getstart", then
// "getnextt" until the modem answers NAK) into the handler's record list, then rebuilds the node
// roster from it.
//
// Only a walk that ends the way the modem ends one (a NAK) rebuilds the roster: a record that
// never comes fails the job, leaves nodes and devices as they were, shows the network failed and
// has the handler walk again later.
#ifndef INSTEON_INJOB_GETNODES_H
#define INSTEON_INJOB_GETNODES_H

#include <string>

#include "Insteon/INJob_Base.h"

namespace HX
{
class InsteonFrame;

class INJob_GetNodes : public INJob_Base
{
public:
    // Priority 10, key "GETNODES", on the network device.
    INJob_GetNodes(InsteonJobHandler* pHandler, const std::string& sName);

    void Run() override;
    std::string GetType() override { return "INJob_GetNodes"; }

    // Milliseconds a record may take after the echo of its request.
    static constexpr int kRecordWaitMs = 2000;
    // Pause before "getstart" is asked again after a first NAK.
    static constexpr int kNakRetryMs = 1000;

private:
    // Sends cCommand with an interception for the record; sr_* of the link, the echo's status
    // byte in *pcAck and the record (owned by the caller, may be null) in *ppRecord.
    int Request(unsigned char cCommand, const char* sName, char* pcAck, InsteonFrame** ppRecord);
    // No echo: the port is cleared and the engine reloaded unless someone is quitting already.
    void NoEcho(const char* sWhat, int iResult, const char* sReason);
    // A walk cut short: the handler keeps no records (and no whole database) until one completes.
    void DropRecords();
};
}  // namespace HX

#endif
