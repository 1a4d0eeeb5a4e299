// HX::ForeignQuelo: a peer controller whose devices are mirrored here.
//
// Only what the engine's alarm 23 reads is declared so far.
#ifndef HUBRIX_USERDATA_FOREIGNQUELO_H
#define HUBRIX_USERDATA_FOREIGNQUELO_H

namespace HX
{
class Device_Basic;

class ForeignQuelo
{
public:
    bool m_bFetching = false;                 // a fetch of the peer's data is in progress
    Device_Basic* m_pDevice_Basic = nullptr;  // the device that stands for the peer; not owned
};
}  // namespace HX

#endif
