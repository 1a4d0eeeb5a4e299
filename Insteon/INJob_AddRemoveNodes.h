// HX::INJob_AddRemoveNodes: puts the modem into all-linking mode (for adding or for deleting),
// waits up to 60 s for the modem's report of a completed link, creates the device of a newly
// linked one (or deletes the device of an unlinked one) and takes the modem out of the mode.
//
// Serial sends are made on the handler's thread or the aborting caller's, never while the job
// mutex is held: a report only records what to do and wakes the job, which sends the stop.
#ifndef INSTEON_INJOB_ADDREMOVENODES_H
#define INSTEON_INJOB_ADDREMOVENODES_H

#include <atomic>
#include <string>

#include "Insteon/INJob_Base.h"

namespace HX
{
class INJob_AddRemoveNodes : public INJob_Base
{
public:
    // Priority 10, key "ADD" or "REMOVE", on the network device.
    INJob_AddRemoveNodes(InsteonJobHandler* pHandler, const std::string& sName, bool bAdd);

    void Run() override;
    // Takes the modem out of all-linking mode (when it was put into it), then aborts.
    bool Abort(bool bRequeue) override;
    std::string GetType() override { return "INJob_AddRemoveNodes"; }
    // A 0x53 report with 8 payload bytes while the job waits: the device is created or deleted.
    bool ReceivedFrame(InsteonFrame* pFrame) override;
    // 60 s without a report: aborted (the stop command goes out), then Failed.
    virtual void ReturnMessageNotReceived();
    // "cancelalllink" (0x65); true when the modem acknowledged it.
    bool SendStop();

    static constexpr int kLinkWaitSeconds = 60;

    bool m_bAdd;

private:
    // The report taken by ReceivedFrame: the device created or deleted.
    void HandleReport();

    unsigned char m_cReport[8] = {};        // link code, -, id high/middle/low, category, sub, -
    std::atomic<bool> m_bLinking{false};     // the modem is in all-linking mode for this job
    std::atomic<bool> m_bReported{false};    // a report was taken; Run sends the stop
};
}  // namespace HX

#endif
