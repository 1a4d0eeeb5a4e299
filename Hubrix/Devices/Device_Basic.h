// HX::Device_Basic: one device of the engine's model.
//
// Only what the job framework uses is declared so far: the device number and name, and the
// device's list of jobs, which each job joins when it is made and leaves when it is deleted.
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
};
}  // namespace HX

#endif
