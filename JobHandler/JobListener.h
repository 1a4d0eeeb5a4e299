// nsJobHandler::JobListener: what the job framework tells the program above it about its jobs.
//
// The framework knows devices, scenes and Lua interfaces only as pointers it carries for the
// program; every question about them and every notice of a job's life goes through the one
// listener of the process. The program registers it (SetJobListener) before it makes the first
// device, scene, Lua interface or job handler that a job can point at, and never takes it back;
// a process without one (the framework's own tests) has no device, scene or engine to tell.
//
// Threads and locks: each call runs on the thread that changed the job, under whatever locks the
// caller of the framework holds at that point (see Job.h and JobHandler.h for which those are).
#ifndef JOBHANDLER_JOBLISTENER_H
#define JOBHANDLER_JOBLISTENER_H

#include <string>

#include "kolder_pthread_mutex_t.h"

namespace HX
{
class Device_Basic;
class LuaInterface;
struct JobNotificationData;
}  // namespace HX

namespace nsJobHandler
{
class Job;
class JobHandler;

class JobListener
{
public:
    virtual ~JobListener() = default;

    // The job was just made with a device: the device lists it.
    virtual void JobCreated(Job* pJob) = 0;
    // The job is being destroyed: its device and its scene drop it.
    virtual void JobDestroyed(Job* pJob) = 0;
    // The job was given a scene entry (may be null): the entry's scene lists it.
    virtual void JobSceneSet(Job* pJob) = 0;
    // The job's status or note changed (already stored): its scene and its device are told.
    virtual void JobChanged(Job* pJob) = 0;

    // Raises the program's variables data version for sReason and stores the new value in
    // *piVersion; false (nothing stored) when there is no data version to raise.
    virtual bool RaiseDataVersion(const char* sReason, int* piVersion) = 0;
    // The mutex of the device model ("Variable"), held around a note change; null when none.
    virtual kolder_pthread_mutex_t* VariableMutex() = 0;

    // Whether a finished job's notification can be posted now.
    virtual bool CanPostJobNotification() = 0;
    // Posts the notification; the listener owns pData from then on, posted or not.
    virtual void PostJobNotification(HX::JobNotificationData* pData) = 0;

    // The number of the device (never null) that the job reports.
    virtual int DeviceNumber(HX::Device_Basic* pDevice) = 0;

    // Whether the handler belongs to a program that it asks for a reload when its quit ends.
    virtual bool ReloadsAfterQuit(JobHandler* pHandler) = 0;
    // The reload that ends the handler's quit; called once per handler, without its mutex.
    virtual void ReloadAfterQuit(JobHandler* pHandler, bool bCritical) = 0;

    // Calls the job watch sFunction of pLuaInterface (never null) with the event.
    virtual void CallJobWatch(HX::LuaInterface* pLuaInterface, const char* sFunction, int iEvent, Job* pJob) = 0;
    // The device whose Lua pLuaInterface is, for the log: its number (-1) and description ("").
    virtual void WatchOwner(HX::LuaInterface* pLuaInterface, int* piDevice, std::string* psDescription) = 0;
};

// Registers the listener of the process (replacing any earlier one); may be called from any
// thread, but the listener must outlive every job.
void SetJobListener(JobListener* pListener);

// The listener of the process; null when none was registered.
JobListener* GetJobListener();
}  // namespace nsJobHandler

#endif
