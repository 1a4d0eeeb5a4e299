// HX::Device_Basic: one device of the engine's model.
//
// Only what the job framework, the engine's start-up and the user data use is declared so far:
// the device's identity, place in the tree and attributes, its communication state, its variables
// by value, its nodes in the user data and the short data, and the device's list of jobs, which
// each job joins when it is made and leaves when it is deleted.
#ifndef HUBRIX_DEVICES_DEVICE_BASIC_H
#define HUBRIX_DEVICES_DEVICE_BASIC_H

#include <time.h>

#include <array>
#include <string>
#include <vector>

#include "hxc.h"

struct json_object;

namespace nsJobHandler
{
class Job;
}

namespace HX
{
class Device_Hubrix;
class Device_Variable;
class JobHandler_Hubrix;
class UPnPDevice;

class Device_Basic
{
public:
    // A device with number iDevice_Num and its node pJson in the user data; the handler and the
    // node are not owned.
    Device_Basic(JobHandler_Hubrix* pJobHandler_Hubrix, int iDevice_Num, json_object* pJson);
    virtual ~Device_Basic();

    Device_Basic(const Device_Basic&) = delete;
    Device_Basic& operator=(const Device_Basic&) = delete;

    // Adds the job to the device's job list (called by the job's constructor).
    void AddJob(nsJobHandler::Job* pJob);

    // Removes the job from the device's job list (called by the job's destructor).
    void RemoveJob(nsJobHandler::Job* pJob);

    // Told on every status or note change of one of the device's jobs; takes no lock itself.
    void JobChanged(nsJobHandler::Job* pJob);

    // Records the communication state (0 responding, 1 not responding) with sReason for the log;
    // with bQuiet only the stored state changes.
    void m_iLastContactFailed_set(int iState, const char* sReason, bool bQuiet);

    // The value of a variable read with atoi; iDefault when it is missing or empty.
    int GetVariable_int(const char* sServiceId, const char* sVariable, int iDefault);

    // Sets a variable with its change handling (created when missing).
    void SetVariable(const char* sServiceID, const char* sVariable, const char* sValue);

    // Appends (service id, variable, value) for every variable of every service, services in list
    // order.
    void GetStates(std::vector<std::array<std::string, 3>>& vectStates);

    // Marks the device deleted and takes its nodes out of the user data and the short data; with
    // bPurge its network removes it first. The object stays in memory.
    void Delete(bool bPurge);

    // The delayed part of sensor-trip handling (engine alarm 48).
    void ProcessSensorTrip(Device_Variable* pVariable, bool bDelayed);

    // Stores the device's variables data version.
    void m_iDataVersion_Variables_set(int iVersion);

    // Refreshes the device's entry in the short data.
    void UpdateShortData();

    // Identity and tree.
    int m_iDevice_Num;                               // unique device number, set at construction
    int m_iDevice_Num_Parent = 0;                    // 0 for a top-level device
    Device_Basic* m_pDevice_Basic_Parent = nullptr;  // null for a top-level device
    hxc m_hxc_Device_Basic_children{nullptr, false, 5};  // by device number; not owned
    Device_Hubrix* m_pDevice_Hubrix = nullptr;       // set by the Device_Hubrix

    // Classification and texts.
    int m_iCategory_Num = 0;
    int m_iSubCategory_Num = -1;
    int m_iRoom_Num = 0;
    int m_iPlugin_Num = 0;
    int m_iPnpID = 0;
    std::string m_sDeviceType;               // UPnP device type
    std::string m_sDescription;              // the device's name as users see it
    std::string m_sID;                       // altid
    std::string m_sManufacturer;
    std::string m_sModel;
    std::string m_sIP;
    std::string m_sMacAddress;
    std::string m_sUpnpDevFilename;
    std::string m_sDevJsonFilename;
    std::string m_sUpnpImplFilename;

    // Flags.
    bool m_bEmbedded = false;
    bool m_bDisabled = false;
    bool m_bDeleted = false;                 // deleted by Delete; the object stays in memory

    // State.
    int m_iLastContactFailed = 0;            // 0 responding, 1 not responding
    int m_iCommFailureAlarm = -1;            // pending comm-failure alert alarm, -1 for none
    time_t m_tCreated = 0;
    unsigned m_iDataVersion_Messages = 0;    // variables data version of the last added message
    int m_iStateId_Last = 0;                 // next id for a "states" entry: used, then raised

    // Trip filter of a sensor (memory only).
    bool m_bTripFiltering = false;      // a filter time is running (engine alarm 200 pending)
    bool m_bTripFilterExpired = false;  // the held-back value was just published by the filter's end
    char m_cHiddenTrip = 0;             // the last trip value reported (held back while filtering)
    bool m_bHiddenTripValid = false;    // m_cHiddenTrip holds a value

    // Links.
    json_object* m_pJson_UserData = nullptr;   // the device's node in the user data; not owned
    json_object* m_pJson_ShortData = nullptr;  // its short-data entry, null when it has none
    UPnPDevice* m_pUPnPDevice = nullptr;       // the UPnP device it stands for, or null
};
}  // namespace HX

#endif
