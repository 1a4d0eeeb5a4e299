// HX::Device_Basic: one device of the engine's model.
//
// Only what the job framework uses is declared so far: the device number and name, and the
// device's list of jobs, which each job joins when it is made and leaves when it is deleted.
#ifndef HUBRIX_DEVICES_DEVICE_BASIC_H
#define HUBRIX_DEVICES_DEVICE_BASIC_H

#include <time.h>

#include <array>
#include <string>
#include <vector>

struct json_object;

namespace nsJobHandler
{
class Job;
}

namespace HX
{
class JobHandler_Hubrix;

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

    int m_iDevice_Num;          // unique device number, set at construction
    std::string m_sDescription; // the device's name as users see it

    // Used by the user data.
    // Removes the device from the model and, with bPurge, from the user data.
    void Delete(bool bPurge);
    // Sets the device's variables version.
    void m_iDataVersion_Variables_set(int iVersion);
    // Refreshes the device's entry in the short data.
    void UpdateShortData();
    // Sets a variable with its change handling (created when missing).
    void SetVariable(const char* sServiceID, const char* sVariable, const char* sValue);
    // Appends (service id, variable, value) for every variable of every service, services in list order.
    void GetStates(std::vector<std::array<std::string, 3>>& vectStates);
    int m_iDevice_Num_Parent = 0;              // 0: no parent
    Device_Basic* m_pDevice_Parent = nullptr;  // set when the devices are linked
    std::vector<Device_Basic*> m_vectDevice_Children;
    int m_iCategory_Num = 0;
    int m_iSubCategory_Num = -1;
    int m_iRoom_Num = 0;
    int m_iPlugin_Num = 0;
    int m_iPnpID = 0;
    bool m_bEmbedded = false;
    bool m_bDisabled = false;
    bool m_bDeleting = false;                  // being deleted: no device object is produced
    std::string m_sDeviceType, m_sID, m_sManufacturer, m_sModel, m_sIP, m_sMacAddress;
    std::string m_sUpnpDevFilename, m_sDevJsonFilename, m_sUpnpImplFilename;
    time_t m_tCreated = 0;
    int m_iStateID_Max = 0;                    // highest state-entry id written
    int m_iDataVersion_Message = 0;
    int m_iCommFailure_AlarmID = -1;           // pending comm-failure alarm, -1 for none
    bool m_bHasUPnPDevice = false;             // a UPnP device is bound to the device
    json_object* m_pJson = nullptr;            // the device's node in the user data; not owned
    json_object* m_pJson_Short = nullptr;      // its short-data object, null when it has none
};
}  // namespace HX

#endif
