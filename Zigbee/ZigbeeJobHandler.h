// HX::ZigbeeJobHandler: the Zigbee network's job queue and clock.
//
// It runs the Zigbee jobs one at a time, by priority, on its own thread; receives the network's
// alarms (301-309 and 312) on the engine's main alarm manager and drives the poll, configuration,
// rediscovery and battery loops from them; offers every frame from the radio to the jobs that wait
// for one; keeps the network status in the network device's NetStatusID/NetStatusText and in the
// engine's start-up task line; and sets the Zigbee LED.
//
// Locks: m_ThreadMutex (recursive) comes before a job's own mutex, and both before "Variable". No
// thread that holds "Variable" takes m_ThreadMutex: the loops read the child devices under
// "Variable" and queue their jobs after giving it back.
#ifndef ZIGBEE_ZIGBEEJOBHANDLER_H
#define ZIGBEE_ZIGBEEJOBHANDLER_H

#include <mutex>
#include <string>

#include "AlarmEvent.h"
#include "JobHandler.h"
#include "hxc.h"

namespace HX
{
class AlarmManager;
class NetworkHost;
class Device_Basic;
class Zigbee;
class ZigbeeFrame;
class ZigbeeCustomDeviceType;
class ZigbeeNode;
class ZBJob_PollNode;
class ZBJob_RediscoverDevice;

// The network status as clients see it.
enum ZigbeeStatus : int
{
    ZigbeeStatus_OK = 0,
    ZigbeeStatus_Configuring = 1,
    ZigbeeStatus_Starting = 2,
    ZigbeeStatus_Resetting = 3,
    ZigbeeStatus_Failure = 4,
    ZigbeeStatus_NoDongle = 5,
    ZigbeeStatus_PleaseWait = 6,
};

class ZigbeeJobHandler : public nsJobHandler::JobHandler, public AlarmEvent
{
public:
    // The network's alarms.
    enum
    {
        ALARM_POLL_LOOP = 301,
        ALARM_ABORT_POLL = 302,
        ALARM_SCENE_CHANGED = 303,
        ALARM_REDISCOVER_LOOP = 304,
        ALARM_REMOVE_NODE = 305,
        ALARM_UNKNOWN_NODE = 306,
        ALARM_ABORT_REDISCOVER = 307,
        ALARM_CHECK_BATTERY = 308,
        ALARM_CONFIG_LOOP = 309,
        ALARM_RESTORE_LED = 312,
    };

    // Data of alarm 305: a node waiting to be removed.
    struct RemoveNodeRecord
    {
        std::string sEui64;  // EUI-64 text form
        unsigned short iShortAddr;
    };

    // The handler of the network pZigbee (not owned; may be null in tests): jobs inline, sorted by
    // priority; status 2 (starting).
    explicit ZigbeeJobHandler(Zigbee* pZigbee);
    // Stops the thread, then lets the base delete the jobs.
    ~ZigbeeJobHandler() override;

    // The thread body: status 0, LED off, settings read (missing ones written back), node table
    // loaded, the four loops armed, then the job loop until the handler quits.
    void Run() override;
    // Aborts a current poll (302) or rediscover job (307) that the new job should not wait behind,
    // then queues it as the base does.
    bool AddJob(nsJobHandler::Job* pJob, bool bFirst = false, bool bForceEvenIfQuiting = false) override;
    // Logs, sets status 6, then quits after the current work as the base does.
    void QuitAfterThisJob(bool bQuit, bool bCritical, const char* sReason) override;
    // The network's alarms; see the enum.
    void AlarmCallback(int iType, void* pData) override;
    // The engine's main alarm manager (null without an engine).
    AlarmManager* m_pAlarmManager_get();
    // Posts an alarm of this handler on the engine's main alarm manager; the data of an alarm that
    // cannot be posted (no engine, or its manager has stopped) is freed here.
    void PostAlarm(long lSeconds, int iType, void* pData, bool bFlag1);

    // Offers a frame from the radio to the queued Zigbee jobs whose frame flags take its kind, in
    // queue order, until one consumes it; else to the network's generic handling. The frame lives
    // only during the call.
    void receiveFrame(ZigbeeFrame* pFrame);

    // Stores the status and shows it in NetStatusID/NetStatusText and the start-up task line.
    void m_eZigbeeStatus_set(ZigbeeStatus eStatus);
    // The status text of the current status.
    std::string m_eZigbeeStatus_string();
    // The text and start-up task value of a status ("" and 0 for an unknown one).
    static const char* StatusText(int iStatus);
    static int StatusTaskValue(int iStatus);
    // The Device_Basic of the network device of pHandler; null when any link of the way is missing.
    static Device_Basic* NetworkDevice(ZigbeeJobHandler* pHandler);

    // The LED: state 0 off, 1 on, 'E' error blink, 'F' fast, 'S' slow, 'X' very fast; any other
    // state does nothing. With lSeconds > 0 the state cRestore (the current one for -1) comes back
    // after that long (alarm 312).
    void SetBlinking(char cState, long lSeconds, char cRestore);
    // The LED's name: "zwave" on the controllers numbered 12314001-12314999, else "zigbee".
    std::string LedName();

    // The loops (alarms 301, 309, 304, 308).
    void ServicePollLoop();
    void ServiceConfigLoop();
    void ServiceRediscoverLoop();
    void CheckBatteryDevices();
    // Each aborts the first queued job of its kind; the caller holds m_ThreadMutex.
    void AbortPollJobs();
    void AbortConfigJobs();
    void AbortRediscoverJobs();

    // Variables of the network device.
    void SetVariable(const char* sServiceId, const char* sVariable, const char* sValue);
    int GetVariable_int(const char* sServiceId, const char* sVariable, int iDefault);
    // The store of a node that has no device yet keeps nothing: the setter discards the value and
    // the getter answers "" (bRequired) or null.
    void SetVariable_tmp(ZigbeeNode* pNode, const char* sServiceId, const char* sVariable, const char* sValue);
    const char* GetVariable_tmp(ZigbeeNode* pNode, const char* sServiceId, const char* sVariable, bool bRequired);

    // The table of Zigbee device types from the kit-device files (rows of protocol 2 and their
    // default variables), loaded anew at the start of Run. Missing or broken files leave it empty
    // (or without variables) with a level-1 line.
    void ParseCustomDeviceType();
    void ParseCustomDeviceVariables();
    // The row for a node, searched from the last row to the first: each of the row's manufacturer
    // code, manufacturer, model and category is empty/0 or equals the node's (a node's 0 code or
    // category, and its "Unknown" manufacturer or model, match any). The answer is the first row
    // in file order with the matching row's kit number; null for none. Rows live as long as the
    // handler.
    ZigbeeCustomDeviceType* FindCustomDeviceType(unsigned short iManufCode, std::string sManufacturer,
                                                 std::string sModel, int iCategory, int iSubCategory);

    Zigbee* m_pZigbee;                                   // not owned
    NetworkHost* m_pHost;                                // the engine's face, the network's; not owned
    ZigbeeStatus m_eZigbeeStatus = ZigbeeStatus_Starting;
    hxc m_hxc_CustomDeviceType;                          // device types by PK_KitDevice, file order; owned
    int m_iPollDelayInitial = 20;
    int m_iPollMinDelay = 60;
    int m_iPollFrequency = 60;
    bool m_bPollingEnabled = true;
    int m_iRediscoverInitialDelay = 60;
    int m_iRediscoverMinDelay = 120;
    int m_iRediscoverFreq = 120;
    bool m_bRediscoverEnabled = true;
    int m_iConfigInitialDelay = 10;
    int m_iConfigFreq = 120;
    int m_iConfigMinDelay = 120;
    int m_iCheckBatteryInitialDelay = 300;
    // The poll and rediscover jobs about to run or running; set and cleared by those jobs under
    // m_ThreadMutex. Not owned.
    ZBJob_PollNode* m_pZBJob_PollNode = nullptr;
    ZBJob_RediscoverDevice* m_pZBJob_RediscoverDevice = nullptr;
    signed char m_cLedState = 0;                         // last state SetBlinking set

private:
    // Guards m_hxc_CustomDeviceType (filled on the job thread, searched from the tick thread); a
    // leaf lock, nothing is called while it is held.
    std::mutex m_mutexCustomDeviceType;
    // Deletes the rows and empties the table; the caller holds m_mutexCustomDeviceType.
    void ClearCustomDeviceTypes();
    // True when a queued job's type is one of the texts (a loop is busy then).
    bool HasJobOfTypes(std::initializer_list<const char*> types);
    // Aborts the first queued job of the type with bRequeue.
    void AbortFirstJobOfType(const char* sType, bool bRequeue);
};
}  // namespace HX

#endif
