// HX::INJob_Base: the base of every Insteon job. It binds a job of the job framework to the
// Insteon handler, lets the handler offer it the messages that arrive from the modem, and can
// withdraw a frame from the link while the link waits for the modem's echo of it.
#ifndef INSTEON_INJOB_BASE_H
#define INSTEON_INJOB_BASE_H

#include <string>

#include "Job.h"

namespace HX
{
class Device_Basic;
class InsteonFrame;
class InsteonJobHandler;
class InsteonNode;
class NetworkHost;

// The node's id in hex, as the jobs' log lines and status texts show it; empty without a node.
std::string InsteonNodeText(InsteonNode* pNode);

class INJob_Base : public nsJobHandler::Job
{
public:
    // A job of pHandler (not owned); a null pDevice means the Insteon network device.
    INJob_Base(InsteonJobHandler* pHandler, const std::string& sName, const std::string& sKey, Device_Basic* pDevice);

    // A message from the modem, offered while the job is Waiting, on the alarm thread with the
    // handler's job mutex held. True when the job took it; the handler keeps owning the frame.
    virtual bool ReceivedFrame(InsteonFrame* pFrame) { return false; }

    // True when the job holds nodes of the roster (it is aborted when the roster is rebuilt).
    virtual bool UsesNodes() { return false; }

    // Withdraws pFrame from the link when the link still waits for its echo: the modem gets up to
    // 2 s to echo it first. The link's mutex is given back between the 10 ms checks, so the echo
    // can still be routed meanwhile.
    void AbortSending(InsteonFrame* pFrame);

    // The engine's face as the handler held it when the job was made, kept by the job itself since
    // a job may outlive its handler (the engine outlives both); null without an engine (tests).
    NetworkHost* Host() const { return m_pHost; }

    InsteonJobHandler* m_pInsteonJobHandler;  // not owned

private:
    NetworkHost* m_pHost;  // not owned
};
}  // namespace HX

#endif
