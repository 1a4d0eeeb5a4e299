// HX::ZWJob_Base: the base of every Z-Wave job.
//
// A Z-Wave job is queued on the network manager and run on the manager's own thread, one at a
// time in priority order. The base adds the manager (through which a job reaches the link, the
// nodes and the alarm manager), the offer of received frames while the job is Waiting, and
// AbortSending, which makes the link give up a frame the job no longer wants.
#ifndef ZWAVE_ZWJOB_BASE_H
#define ZWAVE_ZWJOB_BASE_H

#include <memory>
#include <string>

#include "Job.h"

class KolderLock;

namespace HX
{
class Device_Basic;
class NetworkHost;
class ZWaveFrame;
class ZWaveJobHandler;
class ZWaveNode;

class ZWJob_Base : public nsJobHandler::Job
{
public:
    // A job of pZWaveJobHandler (not owned) named sName with key text sKey for pDevice (may be null).
    ZWJob_Base(ZWaveJobHandler* pZWaveJobHandler, const std::string& sName, const std::string& sKey,
               Device_Basic* pDevice);
    ~ZWJob_Base() override;

    // A frame offered while the job is Waiting; true when the job took it. The base takes none.
    virtual bool ReceivedFrame(ZWaveFrame* pFrame);
    // pNode is being deleted: the job forgets it wherever it keeps it, so that nothing reaches it
    // later (its run, its log lines, its destructor). True when the job kept it; the base keeps none.
    virtual bool LoseNode(ZWaveNode* pNode) { return false; }

    // Makes the link stop waiting for pFrame: sets its abort flag, waits up to 2 s for its ACK,
    // then clears the link's frame being sent. Nothing for null.
    void AbortSending(ZWaveFrame* pFrame);

    // The pause in seconds before the next attempt after the iRefusals-th refusal in a row of the
    // module (a Send Data answered with return value 0: its transmit queue is full), or -1 when
    // the refusals have lasted long enough that the module is taken as not answering. The pause
    // doubles from 1 s up to kMaxRefusalPauseSeconds; a run of refusals is given up once its pauses
    // add up to kRefusalBudgetSeconds.
    static int RefusalPause(int iRefusals);
    static constexpr int kMaxRefusalPauseSeconds = 4;
    static constexpr int kRefusalBudgetSeconds = 30;
    // Whether the module refused pFrame (a Send Data) or the S0 Nonce Get made for it.
    static bool ModuleRefused(ZWaveFrame* pFrame);

    // The XML attributes of a job for pNode (may be null): its id, its kind and its device's
    // description.
    static std::string NodeXMLAttributes(ZWaveNode* pNode);

    // The engine of pZWaveJobHandler's network, and the network device's record; null without
    // them (also for a null manager).
    static NetworkHost* EngineOf(ZWaveJobHandler* pZWaveJobHandler);
    static Device_Basic* NetworkDeviceOf(ZWaveJobHandler* pZWaveJobHandler);

    // The engine's face as the manager's network held it when the job was made, kept by the job
    // itself since a job's status may still change once its manager is gone (the engine outlives
    // both); null without an engine (tests).
    NetworkHost* Host() const { return m_pHost; }

    // The manager's job mutex, taken for the caller and tracked under sFile and iLine; null for a
    // null manager (a job or node built without one, as in the unit tests). Resetting the pointer
    // gives the mutex back. Keep the lock order of the manager: this mutex before "Variable".
    static std::unique_ptr<KolderLock> LockManager(ZWaveJobHandler* pZWaveJobHandler, const char* sFile, int iLine);

    ZWaveJobHandler* m_pZWaveJobHandler;  // not owned

protected:
    // Sets the job's notes to sText and posts it as the engine's message with tag sTag (a
    // constant), status eStatus and a 60 s expiry, replacing the previous message of that tag.
    void PostNotes(const std::string& sText, JobStatus eStatus, const char* sTag);
    // Has the engine reload in iSeconds with sReason (a constant) through its delayed-reload alarm.
    void ReloadEngine(long iSeconds, const char* sReason);
    // Clears pHeld when it is pNode (not null); true then.
    static bool Forget(ZWaveNode*& pHeld, ZWaveNode* pNode);

private:
    NetworkHost* m_pHost;  // not owned
};
}  // namespace HX

#endif
