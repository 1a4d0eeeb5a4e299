// HX::Device_Basic: one device of the engine's model.
//
// Only what the job framework and the engine's start-up use is declared so far: the device's
// identity, place in the tree and attributes, its communication state, its variables by value,
// and the device's list of jobs, which each job joins when it is made and leaves when it is
// deleted.
#ifndef HUBRIX_DEVICES_DEVICE_BASIC_H
#define HUBRIX_DEVICES_DEVICE_BASIC_H

#include <string>

struct json_object;

namespace nsJobHandler
{
class Job;
}

namespace HX
{
class Device_Hubrix;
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

    int m_iDevice_Num;                       // unique device number, set at construction
    int m_iDevice_Num_Parent = 0;            // 0 for a top-level device
    Device_Basic* m_pDevice_Basic_Parent = nullptr;  // null for a top-level device
    Device_Hubrix* m_pDevice_Hubrix = nullptr;       // set by the Device_Hubrix
    int m_iCategory_Num = 0;
    int m_iSubCategory_Num = -1;
    int m_iRoom_Num = 0;
    int m_iPlugin_Num = 0;
    int m_iPnpID = 0;
    std::string m_sDeviceType;               // UPnP device type
    std::string m_sDescription;              // the device's name as users see it
    std::string m_sID;                       // altid
    std::string m_sIP;
    std::string m_sMacAddress;
    UPnPDevice* m_pUPnPDevice = nullptr;     // the UPnP device it stands for, or null
    int m_iLastContactFailed = 0;            // 0 responding, 1 not responding
};
}  // namespace HX

#endif
