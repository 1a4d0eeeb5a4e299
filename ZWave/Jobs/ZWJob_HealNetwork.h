// HX::ZWJob_HealNetwork: the network heal, for the whole network or one node.
//
// One long-lived job on the network manager that walks seven stages (network update, neighbour
// updates, routing information, route search, configuration, the wait for battery nodes, the
// stress test). In each stage it queues small sub-jobs at its own priority minus one, waits while
// each runs and reads its outcome on its next run. Its progress is kept in
// "/etc/vesk/heal.in.progress", from which the manager resumes it after a restart.
//
// Ownership: the heal owns its records, the route-search state and the sub-job it follows, which
// it hands to the manager's delete list when it follows the next one.
#ifndef ZWAVE_ZWJOB_HEALNETWORK_H
#define ZWAVE_ZWJOB_HEALNETWORK_H

#include <stdint.h>
#include <time.h>

#include <array>
#include <atomic>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "KolderLock.h"
#include "ZWave/Jobs/ZWJob_Base.h"

namespace HX
{
class ZWaveFrame;
class ZWaveNode;
class EdgeNodeResults;

// The record of one heal stage, for the report.
class HealNetworkStage
{
public:
    // Appends (now, sText).
    void AddMessage(const std::string& sText);

    time_t m_tStarted = 0;      // 0: not started
    time_t m_tCompleted = 0;    // 0: not recorded
    bool m_bSuccessful = false;
    std::list<std::pair<time_t, std::string>> m_listMessages;
};

// What stage 3 learned of a node: how long it took to report its neighbours, and the list.
struct HealNetworkRoutingInfo
{
    timespec m_tsTime = {0, 0};  // 0: not measured
    std::string m_sNeighbors;    // "2,3," or "Failed to get neighbor nodes"
};

// One finished step of the stress test of a node.
class HealNetworkStressTest
{
public:
    int m_iStep = 0;                    // 0 no-operation, 1 Basic Get, 2 security, 3 node information
    int m_iJobID = 0;                   // the sub-job
    timespec m_tsDuration = {0, 0};     // start to end of the sub-job; 0 when not set
    bool m_bSuccess = false;
};

// The figures of one kind of step.
struct HealStressFigures
{
    int m_iTotal = 0;
    int m_iSuccess = 0;
    double m_dSum = 0;   // seconds of the successful steps
    double m_dAvg = 0;   // seconds; 0 without success
    double m_dMax = 0;   // seconds; 0 without success
    int Percent() const { return m_iTotal ? m_iSuccess * 100 / m_iTotal : 0; }
};

// The health score of a node (0 to 5) from its stress-test records.
struct HealStressScore
{
    // bSecure: the node is securely included; bNoBasicGet: its PollCommands begins with "X", so
    // its Basic Get is scored from the no-operation figures and left out of the totals.
    static HealStressScore Compute(const std::list<HealNetworkStressTest*>& listRecords, bool bSecure,
                                   bool bNoBasicGet);
    // Compute with the node's own security and Basic Get settings.
    static HealStressScore ForNode(ZWaveNode* pNode, const std::list<HealNetworkStressTest*>& listRecords);

    HealStressFigures m_aFigures[4];
    int m_iSuccesses = 0;  // S
    int m_iFailures = 0;   // F
    int m_iPoints = 0;
    int m_iBonus = 0;
    int m_iScore = 0;
};

// One route test of a node in the heal's route search.
class EdgeNodeTestCase
{
public:
    EdgeNodeTestCase(EdgeNodeResults* pOwner, EdgeNodeResults* pVia) : m_pOwner(pOwner), m_pVia(pVia) {}

    EdgeNodeResults* m_pOwner;  // the node to reach
    EdgeNodeResults* m_pVia;    // the edge node the route goes through last; null: direct
    bool m_bFailed = false;
    int m_iLatencyAvg = -1;     // ms, set when passed
    int m_iLatencyMax = -1;
    int m_iAttempts = 0;        // 0: not tested yet
    int m_iSuccesses = 0;
    int m_iScore = -1;          // lower is better
};

// The route search's state for one listening node.
class EdgeNodeResults
{
public:
    explicit EdgeNodeResults(ZWaveNode* pNode) : m_pZWaveNode(pNode) {}
    EdgeNodeResults(const EdgeNodeResults&) = delete;
    EdgeNodeResults& operator=(const EdgeNodeResults&) = delete;

    // Appends to pRoute (five bytes, from the controller outward) the best known route to this
    // node, ending with the node itself, passing no node of pVisited (a 0-terminated list of at
    // most four ids, extended here). Returns the case chosen, or null.
    EdgeNodeTestCase* GetBestRouteEdge(uint8_t* pRoute, uint8_t* pVisited);

    ZWaveNode* m_pZWaveNode;
    std::vector<std::unique_ptr<EdgeNodeTestCase>> m_vectTestCases;
    bool m_bRouteFound = false;
};

class ZWJob_HealNetwork : public ZWJob_Base
{
public:
    // A heal of pNode (null: the whole network) named sName: battery wait in minutes, stress
    // cycles (negative: 3), configure, manual-route-only, resume count and the stages to run
    // (stop stage 0: all). Writes the heal-in-progress file.
    ZWJob_HealNetwork(ZWaveJobHandler* pZWaveJobHandler, ZWaveNode* pNode, const std::string& sName,
                      int iMinutesBatteryWait, int iStressCycles, bool bConfigure, bool bManualRoutes, int iRetries,
                      int iStartStage, int iStopStage);
    ~ZWJob_HealNetwork() override;

    // One step of the current stage.
    void Run() override;
    // "Heal stage N of 7 " and the stage's text while running or waiting.
    std::string StatusAsText() override;
    bool Abort(bool bRequeue) override;
    // Once done: reloads are no longer held back, and the outcome is posted ("Heal Stage").
    void m_eJobStatus_set(JobStatus eStatus) override;
    std::string GetType() override { return "ZWJob_HealNetwork"; }
    // During the stress test node-information updates (0x49) are taken and dropped.
    bool ReceivedFrame(ZWaveFrame* pFrame) override;
    // A heal that keeps the node (its one node, or one of the nodes it works through) cannot go on
    // with what it learnt about it: it forgets the node and ends at its next step.
    bool LoseNode(ZWaveNode* pNode) override;
    // Sets the notes and the heal's messages: the stage prefix, then sText.
    virtual void m_sNotesInternal_set(std::string sText, nsJobHandler::Job::JobStatus eStatus);

    // The stage machine.
    void MoveToNextStage(std::string sNote);
    void StartNewJob(std::string sNote);
    void m_pZWJob_Base_Current_assign(ZWJob_Base* pZWJob_Base);

    // The stages.
    void NetworkUpdate();
    void TO3066_Patch();
    void NeighborUpdate();
    void RoutingUpdate();
    void CalculateRoutes();
    void ConfigureNodes();
    void WaitingBatteryNodes();
    void StressTest();

    // Neighbour discovery.
    void AddNeighborNodeUpdateJob(ZWaveNode* pNode, bool bFirst);
    int SuccessfulNeighborNodeUpdates(ZWaveNode* pNode, int* piFailures, int* piInARow);
    // A battery node woke up while the heal exists; called on the alarm thread.
    void Wakeup(ZWaveNode* pNode);

    // The route search.
    int AddTestCases(EdgeNodeResults* pResults);
    void ParseCalculateRouteResults();
    // True when the route (four bytes) of node cNodeID was tested before; else records it.
    static bool RouteAlreadyTested(std::set<std::array<uint8_t, 5>>& setTested, const uint8_t* pRoute,
                                   uint8_t cNodeID);
    // Puts cNodeID at the first place of the five-byte route holding 0 or 255, 0 after it; false
    // when four places are in use.
    static bool AppendToRoute(uint8_t* pRoute, uint8_t cNodeID);

    // The repair report: the report file and its copy, the nodes' health and inverse neighbour
    // variables and messages, the report endpoint's requests, the store script.
    void DumpResult(bool bSuccess);
    // The heal's summary to the report endpoint; sets m_iHealID from an "OK:<id>" answer.
    void LogJob();
    // One node's results to the report endpoint (figures in ms).
    void LogDevice(ZWaveNode* pNode, std::string sNeighbors, int iNopTotal, int iNopSuccess, int iNopAverage,
                   int iNopMax, int iGetTotal, int iGetSuccess, int iGetAverage, int iGetMax, int iSecureTotal,
                   int iSecureSuccess, int iSecureAverage, int iSecureMax, int iWakeupTotal, int iWakeupSuccess,
                   int iWakeupAverage, int iWakeupMax, int iPollTotal, int iPollSuccess, int iPollAverage,
                   int iPollMax, int iRating);

    // The heal-in-progress file's eight values from this job.
    std::string ProgressLine();

    int m_iBatteryMinutes = 0;
    int m_iStressCycles = 0;
    int m_iStressCycle = 0;
    // Written on the manager's thread as the heal moves on, read by the frame dispatch on the alarm
    // thread (ReceivedFrame, a node's wake-up): shared between them.
    std::atomic<int> m_iStage{0};
    int m_iNeighborPass = 0;
    int m_iStressStep = 0;
    int m_iBatteryNodes = 0;
    int m_iBatteryWaiting = 0;
    int m_iHealID = 0;
    int m_iRouteRound = 0;
    int m_iStopStage = 0;
    int m_iRetry = 0;
    time_t m_tStressStart = 0;
    time_t m_tBatteryWaitStart = 0;
    bool m_bConfigure = false;
    bool m_bNetworkUpdated = false;
    bool m_bManualRouteOnly = false;
    bool m_bRoutesCalculated = false;
    int8_t m_cTO3066 = 0;
    bool m_bLimitNeighbors = false;
    bool m_bRouteTested = false;
    ZWJob_Base* m_pZWJob_Base_Current = nullptr;
    std::map<int, HealNetworkStage> m_mapHealNetworkStage;
    std::map<ZWaveNode*, HealNetworkRoutingInfo> m_mapHealNetworkRoutingInfo;
    std::map<ZWaveNode*, std::list<HealNetworkStressTest*>> m_mapHealNetworkStressTest;
    std::map<ZWaveNode*, std::list<std::pair<int, bool>>> m_mapNeighborUpdates;
    std::map<uint8_t, ZWaveNode*> m_mapZWaveNode;
    std::map<uint8_t, ZWaveNode*>::iterator m_itNode;
    std::map<uint8_t, std::string> m_mapEdgeNodeProfile;
    std::map<ZWaveNode*, int> m_mapWakeups;
    ZWaveNode* m_pCurrentNode = nullptr;
    ZWaveNode* m_pZWaveNode = nullptr;
    bool m_bNodeLost = false;  // a node it kept was deleted
    std::map<uint8_t, std::unique_ptr<EdgeNodeResults>> m_hxcEdgeNodeResults;
    // Every (node, four repeaters) tested in this search: no route is tested twice.
    std::unique_ptr<std::set<std::array<uint8_t, 5>>> m_pTestedRoutes;
    // The route test; the manager's ProfileRoute unless a test puts its own here.
    std::function<bool(uint8_t*, ZWaveNode*, int, int&, int&, int&, int&, int&, int&)> m_fnProfileRoute;

private:
    // Gives the run's lock of the manager's mutex back while it lives (the link's waits must not
    // hold other threads off the manager), and takes it again.
    class UnlockedForLink
    {
    public:
        explicit UnlockedForLink(KolderLock* pLock) : m_pLock(pLock)
        {
            if (m_pLock)
                m_pLock->Release();
        }
        ~UnlockedForLink()
        {
            if (m_pLock)
                m_pLock->Relock();
        }
        UnlockedForLink(const UnlockedForLink&) = delete;
        UnlockedForLink& operator=(const UnlockedForLink&) = delete;

    private:
        KolderLock* m_pLock;
    };
    // One step of the current stage (Run holds the manager's mutex around it).
    void RunStage();
    // The record of stage iStage, made on first use.
    HealNetworkStage& Stage(int iStage) { return m_mapHealNetworkStage[iStage]; }
    // Writes the heal-in-progress file (through a temporary file).
    void WriteProgress();
    // "Job <text> was <status>" of the followed sub-job into the current stage's record.
    void NoteSubJob();
    // Records the outcome of a followed neighbour update.
    void RecordNeighborUpdate();
    // Records the outcome of the followed stress-test step.
    void RecordStressStep();
    // The network device's variable.
    void SetNetworkVariable(const char* sVariable, const char* sValue);
    // Posts a message to the engine; iDevice 0: system-wide. A keyed message replaces the
    // device's earlier one of its tag.
    void Message(int iStatus, const std::string& sText, int iTimeout, const char* sTag, int iDevice,
                 bool bKeyed = true);
    // The tag of the heal's messages ("Heal"; tags are compared by address).
    static const char* HealTag();
    // Asks the report endpoint (vesk.conf "HealReportURL": "host[:port][/path]", reached over
    // https) for sPathAndQuery:
    // 1 with its answer in sAnswer, 0 without answer, -1 when no endpoint is set (nothing sent).
    // The manager's mutex is given back while it waits.
    int AskReportEndpoint(const std::string& sPathAndQuery, std::string& sAnswer);
    bool m_bNewRouteNode = true;       // the route search's current node is new in this round
    bool m_bRoutesStarted = false;     // stage 4 made its state
    KolderLock* m_pRunLock = nullptr;  // the lock Run holds, while it runs
};
}  // namespace HX

#endif
