// HX::ForeignQuelo: a peer controller whose devices are mirrored here.
//
// One per local gateway device (the device that stands for the peer), built once by the user
// data's repair pass and owned by the user data's peer list. Its list holds one mirror record
// per local device under the gateway device. Every access relies on the caller holding the
// engine's "Variable" mutex.
#ifndef HUBRIX_USERDATA_FOREIGNQUELO_H
#define HUBRIX_USERDATA_FOREIGNQUELO_H

#include "hxc.h"

namespace HX
{
class Device_Basic;
class JobHandler_Hubrix;

class ForeignQuelo
{
public:
    // An empty mirror list on the engine's "Variable" mutex. Neither argument is owned.
    ForeignQuelo(JobHandler_Hubrix* pJobHandler_Hubrix, Device_Basic* pDevice_Basic);

    // Deletes every mirror record of the list; the devices themselves are left alone.
    ~ForeignQuelo();

    ForeignQuelo(const ForeignQuelo&) = delete;
    ForeignQuelo& operator=(const ForeignQuelo&) = delete;

    bool m_bFetching = false;                 // a fetch of the peer's data is in progress
    // ForeignQueloSlaveDevice* by the device's number on the peer (its altid), named by the local
    // device's UDN; owned.
    hxc m_hxc_ForeignQueloSlaveDevice;
    Device_Basic* m_pDevice_Basic = nullptr;  // the device that stands for the peer; not owned
};
}  // namespace HX

#endif
