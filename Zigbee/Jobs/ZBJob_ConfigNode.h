// HX::ZBJob_ConfigNode: interviews and configures one node, one request and one answer at a time:
// its endpoints and Home Automation endpoint, power descriptor, Basic information, battery alarm,
// IAS zone enrolment, the configuration steps of its known clusters, bindings to the coordinator
// and attribute reporting (ZigbeeNode::ConfigState). Each step has 10 s for its answer and at most
// two time-outs; the state reached is stored on the node (LastConfigStep) so that a later job
// resumes there. While it waits, no other Zigbee job runs.
//
// The job is bounded as a whole: a state's time-outs are counted for the whole job (moving back
// to an earlier state does not reset them), and it gives up after three passes through the
// interview or five minutes, so that a node answering one request but never the next cannot hold
// the Zigbee queue.
#ifndef ZIGBEE_ZBJOB_CONFIGNODE_H
#define ZIGBEE_ZBJOB_CONFIGNODE_H

#include <stdint.h>
#include <time.h>

#include <string>
#include <vector>

#include "Zigbee/Jobs/ZBJob_Base.h"
#include "Zigbee/Node/ZigbeeNode.h"

namespace HX
{
class ZigbeeCommand;

class ZBJob_ConfigNode : public ZBJob_Base
{
public:
    using ConfigState = ZigbeeNode::ConfigState;

    // A configuration of pNode (which detaches the job when it goes). bForced: from state 0, even
    // for a configured node; else from the node's stored next state. bQuitAfterDone: a successful
    // end asks the handler to quit (the engine reloads).
    ZBJob_ConfigNode(ZigbeeJobHandler* pHandler, std::string sName, std::string sKey, ZigbeeNode* pNode,
                     bool bQuitAfterDone, bool bForced);
    ~ZBJob_ConfigNode() override;
    ZBJob_ConfigNode(const ZBJob_ConfigNode&) = delete;
    ZBJob_ConfigNode& operator=(const ZBJob_ConfigNode&) = delete;

    // Aborts the first queued poll and rediscover jobs; always true.
    bool ReadyToRun() override;
    void Run() override;
    // Frames from the node: its Zone Enroll Request in state 7, else the answer to the request in
    // flight.
    bool receiveFrame(ZigbeeFrame* pFrame) override;
    // LastConfigAttempt, configured 1 "job done", the reload when asked. Status Successful.
    void JobDone() override;
    // LastConfigAttempt. Status Failed (the configured state was set before).
    void JobFailed() override;
    std::string GetType() override { return "ZBJob_ConfigNode"; }

    // Moves to s (after the skip rules for nodes without power configuration or IAS zone), stored
    // as the node's LastConfigStep; the job runs again at once (except for 13).
    void SetNextState(ConfigState s);
    // The state to restart s from (1 -> 0, 7 and 8 -> 6), its marks and those of the later states
    // cleared; becomes the current state.
    void ResetState(ConfigState s);
    // Waiting: next run at the step time (now with bRestart) plus iSeconds.
    void SetWaitForCallback(long iSeconds, bool bRestart);
    void ClearZigbeeCommand();
    void UnsetPointer();

    ZigbeeNode* m_pZigbeeNode;          // null once the node is gone; not owned
    ConfigState m_eState = ZigbeeNode::ConfigStateEndpoints;
    ConfigState m_eRetryState = ZigbeeNode::ConfigStateNoMoreStep;
    bool m_bRequested[9] = {};          // states 0-8: the request was sent
    bool m_bAnswered[12] = {};          // states 0-11: the answer came without errors
    bool m_bEnrollReceived = false;     // state 7: the Zone Enroll Request came
    bool m_bPending[3] = {};            // states 9-11: a request is in flight
    bool m_bFirstPass[3] = {};          // states 9-11: cluster list loaded, index reset
    int m_iClusterStep = 0;
    std::vector<uint16_t> m_vClusters;
    int m_iClusterIndex = 0;
    time_t m_tStepTime = 0;
    int m_iEndpointIndex = 0;
    bool m_bForced;
    bool m_bQuitAfterDone;
    ZigbeeCommand* m_pZigbeeCommand = nullptr;  // owned
    bool m_bAnswerError = false;        // the ZDO answer to m_pZigbeeCommand had a failure status
    int m_iTimeouts[14] = {};           // per state, for the whole job
    int m_iMaxTimeouts = 2;
    int m_iPasses = 0;                  // entries into state 0
    time_t m_tStarted = 0;              // the first run

    static constexpr int kMaxPasses = 3;
    static constexpr int kMaxSeconds = 300;

private:
    // The step of the current state; true when it moved to another state to be run at once.
    bool Step();
    // Sends pCommand (taking it over) as the state's request; false (job ended) when refused.
    bool SendRequest(ZigbeeCommand* pCommand, const char* sWhat);
    // A ZCL request of the interview to the node's HA endpoint.
    ZigbeeCommand* Zcl(uint16_t iCluster, uint8_t cFrameControl, uint8_t cCommand, const std::vector<uint8_t>& payload);
    // Sets configured iState with sReason and ends Failed.
    void Fail(int iState, const char* sReason);
    // The steps of states 9, 10 and 11.
    bool ClusterStep();
    bool BindStep();
    bool ReportStep();
    // The request/answer scheme of states 0, 2-6 and 8: send, wait, or go on with eNext when
    // answered (true when the next state runs at once in this run).
    bool Simple(ZigbeeCommand* (ZBJob_ConfigNode::*fnRequest)(), const char* sWhat, ConfigState eNext, bool bContinue);
    ZigbeeCommand* ActiveEndpoints();
    ZigbeeCommand* PowerDescriptor();
    ZigbeeCommand* DeviceInfo();
    ZigbeeCommand* PowerInfo();
    ZigbeeCommand* BatteryAlarm();
    ZigbeeCommand* IasInformation();
    ZigbeeCommand* CieAddress();
    ZigbeeCommand* EnrollResponse();
};
}  // namespace HX

#endif
