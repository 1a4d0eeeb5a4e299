// HX::EngineJobListener: the engine's side of the job framework's listener.
//
// The job framework (JobHandler/) knows nothing of the engine; what a job needs done in the engine
// happens here, at the point of the job's code that asks for it and under the locks held there: a
// job joins and leaves its device's and scene's lists, a status or note change raises the user
// data's variables data version and is shown by the scene and the device, a finished job's
// notification goes to the user data as alarm 159, a handler's quit ends with the engine's reload,
// and Lua job watches are called.
//
// The engine parts are reached through g_pJobHandler_Hubrix, as every part of the engine reaches
// them, and skipped while there is no engine object (the devices and scenes of a unit test).
#ifndef HUBRIX_ENGINE_ENGINEJOBLISTENER_H
#define HUBRIX_ENGINE_ENGINEJOBLISTENER_H

#include <string>

#include "JobListener.h"

namespace HX
{
class EngineJobListener : public nsJobHandler::JobListener
{
public:
    // Registers the engine's listener with the job framework; cheap and idempotent, so that every
    // engine object a job can point at (the engine, a device, a scene, a Lua interface) calls it
    // when made, before any job can name it. The listener lives as long as the process.
    static void Install();

    EngineJobListener(const EngineJobListener&) = delete;
    EngineJobListener& operator=(const EngineJobListener&) = delete;

    void JobCreated(nsJobHandler::Job* pJob) override;
    void JobDestroyed(nsJobHandler::Job* pJob) override;
    void JobSceneSet(nsJobHandler::Job* pJob) override;
    void JobChanged(nsJobHandler::Job* pJob) override;
    bool RaiseDataVersion(const char* sReason, int* piVersion) override;
    kolder_pthread_mutex_t* VariableMutex() override;
    bool CanPostJobNotification() override;
    void PostJobNotification(JobNotificationData* pData) override;
    int DeviceNumber(Device_Basic* pDevice) override;
    bool ReloadsAfterQuit(nsJobHandler::JobHandler* pHandler) override;
    void ReloadAfterQuit(nsJobHandler::JobHandler* pHandler, bool bCritical) override;
    void CallJobWatch(LuaInterface* pLuaInterface, const char* sFunction, int iEvent, nsJobHandler::Job* pJob) override;
    void WatchOwner(LuaInterface* pLuaInterface, int* piDevice, std::string* psDescription) override;

private:
    EngineJobListener() = default;
};
}  // namespace HX

#endif
