// One camera of an engine object made for a benchmark, whose ring buffers are fed by hand: the
// engine (its alarms stopped), the camera manager that keeps the ring buffers' total, a device
// at 127.0.0.1 and its camera. Set the root and the logger before making one.
#ifndef BENCH_BENCH_CAMERA_H
#define BENCH_BENCH_CAMERA_H

#include <json-c/json.h>

#include <memory>

#include "Devices/Device_Basic.h"
#include "Engine/JobHandler_Hubrix.h"
#include "Generic_IP_Camera_Manager/Generic_IP_Camera_Manager.h"
#include "Generic_IP_Camera_Manager/IPCamera.h"
#include "KolderLock.h"

namespace bench
{
class BenchCamera
{
public:
    BenchCamera() : engine(false), manager(&engine), device(&engine, 1, Empty().get())
    {
        engine.m_pAlarmManager->Stop();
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
