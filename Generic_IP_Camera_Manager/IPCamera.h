// HX::IPCamera: one IP camera of the camera manager.
//
// Only what the request dispatcher calls is declared so far.
#ifndef GENERIC_IP_CAMERA_MANAGER_IPCAMERA_H
#define GENERIC_IP_CAMERA_MANAGER_IPCAMERA_H

namespace HX
{
class IPCamera
{
public:
    virtual ~IPCamera() = default;

    // An alert arrived for the camera's device: ends its pending archive job (done when bOk is
    // set, else failed).
    virtual void GotAlert(bool bOk);
};
}  // namespace HX

#endif
