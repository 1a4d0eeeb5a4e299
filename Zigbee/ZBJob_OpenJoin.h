// HX::ZBJob_OpenJoin: pairs new Zigbee devices: opens the network for joining and attends each
// device that joins.
//
// Declared so far: what the network's OpenJoin action creates and the handler's loops look for;
// the pairing itself is still to come, and until then such a job ends as failed when it runs.
#ifndef ZIGBEE_ZBJOB_OPENJOIN_H
#define ZIGBEE_ZBJOB_OPENJOIN_H

#include <stdint.h>

#include <string>

#include "Zigbee/ZBJob_Base.h"

namespace HX
{
class ZBJob_OpenJoin : public ZBJob_Base
{
public:
    // cPairTime: seconds joining stays open, 255 without limit.
    ZBJob_OpenJoin(ZigbeeJobHandler* pHandler, std::string sName, std::string sKey, Device_Basic* pDevice,
                   uint8_t cPairTime, int iType, bool bMultiple, int iExpectedPnpDevice, bool bReloadAfterPairing);

    void Run() override;
    std::string GetType() override { return "ZBJob_OpenJoin"; }

    uint8_t m_cPairTime;
    bool m_bAutoStop;             // the job ends when the time is up
    int m_iType;
    bool m_bMultiple;
    int m_iExpectedPnpDevice;     // kit device number the user chose, 0 none
    bool m_bReloadAfterPairing;
};
}  // namespace HX

#endif
