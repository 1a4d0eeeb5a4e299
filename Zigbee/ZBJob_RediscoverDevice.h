// HX::ZBJob_RediscoverDevice: asks an unknown sender for its EUI-64.
//
// Declared so far: what the job handler's loops and alarms create; the job's work is still to
// come, and until then such a job ends as failed when it runs.
#ifndef ZIGBEE_ZBJOB_REDISCOVERDEVICE_H
#define ZIGBEE_ZBJOB_REDISCOVERDEVICE_H

#include <stdint.h>

#include <string>

#include "Zigbee/ZBJob_Base.h"

namespace HX
{
class ZigbeeNode;

class ZBJob_RediscoverDevice : public ZBJob_Base
{
public:
    ZBJob_RediscoverDevice(ZigbeeJobHandler* pHandler, std::string sName, std::string sKey,
                           unsigned short iShortAddr, unsigned int iTimeout);

    void Run() override;
    std::string GetType() override { return "ZBJob_RediscoverDevice"; }
};
}  // namespace HX

#endif
