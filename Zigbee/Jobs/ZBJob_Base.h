// HX::ZBJob_Base: the base of every Zigbee job. It ties a job of the job framework to the Zigbee
// job handler and network object, says which received frames the handler offers to the job, and
// publishes the job's progress as job notes plus a system message keyed by the job's name.
#ifndef ZIGBEE_ZBJOB_BASE_H
#define ZIGBEE_ZBJOB_BASE_H

#include <stdint.h>

#include <string>

#include "Job.h"

namespace HX
{
class Device_Basic;
class Zigbee;
class ZigbeeFrame;
class ZigbeeJobHandler;

// The kinds of received frame a job wants offered (m_cFrameFlags).
enum ZBJobFrameFlag : uint8_t
{
    ZBJOB_FRAME_ACK = 1,
    ZBJOB_FRAME_MESSAGE = 2,
    ZBJOB_FRAME_JOIN = 4,
};

class ZBJob_Base : public nsJobHandler::Job
{
public:
    // A job of pHandler (and of its network object) for pDevice (may be null); offered no frames.
    ZBJob_Base(ZigbeeJobHandler* pHandler, std::string sName, std::string sKey, Device_Basic* pDevice);

    // Does nothing: every concrete job gives its own work.
    void Run() override {}
    // Logs, then the framework's Abort.
    bool Abort(bool bRequeue) override;
    // Status Failed (2) or Successful (4) through the virtual status setter.
    void JobFailed() override;
    void JobDone() override;

    // A frame the handler offers (with its mutex given back); true when the job consumed it. The
    // base consumes nothing.
    virtual bool receiveFrame(ZigbeeFrame* pFrame) { return false; }

    // Sets the job's notes to sText and posts them as a system message tagged with the job's name
    // (replacing the job's previous one), expiring after iSeconds (0: never; 60 for a final status
    // given 0). After a message with a final status (2 or 4) nothing more is posted.
    virtual void SetNotesAndMessage(const std::string& sText, int iSeconds, int iStatus);
    // The tag (and key) of the job's system messages: the job's name.
    virtual std::string MessageTag() { return m_sName; }

    ZigbeeJobHandler* m_pZigbeeJobHandler;  // not owned
    uint8_t m_cFrameFlags;                  // ZBJobFrameFlag bits; changed under the handler's mutex
    Zigbee* m_pZigbee;                      // the handler's network object; not owned
    int m_eMessageStatus;                   // status of the last message posted, -1 for none
};
}  // namespace HX

#endif
