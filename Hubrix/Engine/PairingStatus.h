// HX::PairingStatus and HX::PairingDevice: the progress of adding or removing devices of one
// protocol (1 Z-Wave, 2 Zigbee, 5 Bluetooth), kept by the engine for the status request.
#ifndef HUBRIX_ENGINE_PAIRINGSTATUS_H
#define HUBRIX_ENGINE_PAIRINGSTATUS_H

#include <time.h>

#include <map>

namespace HX
{
// One device the pairing job has touched.
struct PairingDevice
{
    int m_iStatus = 0;
    int m_iPK_KitDevice = 0;
};

struct PairingStatus
{
    bool m_bAdd = false;   // the running pairing job adds (true) or removes devices
    int m_iJob = 0;        // id of the pairing job
    int m_iStatus = 0;     // the pairing state the protocol reported last
    int m_iAdded = 0;      // devices added so far
    int m_iRemoved = 0;    // devices removed so far
    time_t m_tTime = 0;    // when the record was last updated
    std::map<int, PairingDevice> m_mapDevices;  // by device number
};
}  // namespace HX

#endif
