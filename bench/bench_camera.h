// One camera of an engine object made for a benchmark, whose ring buffers are fed by hand: the
// engine (its alarms held, not delivered), the camera manager that keeps the ring buffers' total, a device
// at 127.0.0.1 and its camera. Set the root and the logger before making one.
#ifndef BENCH_BENCH_CAMERA_H
#define BENCH_BENCH_CAMERA_H

#include <json-c/json.h>
#include <stdio.h>

#include <filesystem>
#include <memory>
#include <string>

#include "Devices/Device_Basic.h"
#include "Engine/EngineGlobals.h"
#include "Engine/JobHandler_Hubrix.h"
#include "Generic_IP_Camera_Manager/Generic_IP_Camera_Manager.h"
#include "Generic_IP_Camera_Manager/IPCamera.h"
#include "KolderLock.h"
#include "KolderRoot.h"
#include "Logger.h"
#include "LoggerWrapper.h"
#include "bench_util.h"

namespace bench
{
// The start of a camera benchmark: a temporary root named after prefix (removed at exit by
// Cleanup too), the log to /dev/null and the engine's watchdog off, as an engine object made in a
// benchmark is no shutdown of the process. "" when the folder cannot be made.
inline std::string Start(const char* prefix)
{
#if defined(__SANITIZE_ADDRESS__)
    printf("note: built with AddressSanitizer; figures are not representative\n");
#endif
    const std::string dir = MakeTempDir(prefix);
    if (dir.empty())
        return "";
    g_WatchDogFlag = true;
    HX::LoggerWrapper::m_pLogger = new HX::Logger("/dev/null");
    KolderRoot::Set(dir);
    return dir;
}

// Undoes Start: the root unset, the folder removed, the log closed.
inline void Finish(const std::string& dir)
{
    KolderRoot::Set("");
    std::filesystem::remove_all(dir);
    delete HX::LoggerWrapper::m_pLogger;
    HX::LoggerWrapper::m_pLogger = nullptr;
}

class BenchCamera
{
public:
    BenchCamera() : engine(false), manager(&engine), device(&engine, 1, Empty().get())
    {
        engine.m_pAlarmManager->m_bRunning = false;
        device.m_sIP = "127.0.0.1";
        KolderLock lock(&engine.m_mutexVariable, __FILE__, __LINE__);
        pCamera = new HX::IPCamera(&manager, &device);
    }
    ~BenchCamera() { delete pCamera; }

    BenchCamera(const BenchCamera&) = delete;
    BenchCamera& operator=(const BenchCamera&) = delete;

    HX::JobHandler_Hubrix engine;
    HX::Generic_IP_Camera_Manager manager;
    HX::Device_Basic device;
    HX::IPCamera* pCamera = nullptr;

private:
    struct Put
    {
        void operator()(json_object* p) const { json_object_put(p); }
    };
    static std::unique_ptr<json_object, Put> Empty() { return std::unique_ptr<json_object, Put>(json_object_new_object()); }
};
}  // namespace bench

#endif
