// HX::IPCamera: one IP camera of the camera manager, made for one camera device at start-up.
//
// It turns the device's Camera1 variables into the URLs the requests use: the snapshot URL, the
// MJPEG video URL and the RTSP URL. Lives from the manager's Start to the manager's destruction.
#ifndef GENERIC_IP_CAMERA_MANAGER_IPCAMERA_H
#define GENERIC_IP_CAMERA_MANAGER_IPCAMERA_H

#include <string>

namespace HX
{
class Device_Basic;
class Generic_IP_Camera_Manager;

class IPCamera
{
public:
    // Reads the device's variables (the caller holds "Variable"): m_sURL from "URL" (URL-decoded,
    // carriage returns and line feeds removed), m_sRtspUrl from the "rtsp" entry of "Streams",
    // m_iTimeout from "Timeout" (absent or empty: 5, and the variable is set to "5"), and
    // m_sVideoUrl from "DirectStreamingURL" when that variable exists. Neither pointer is owned.
    IPCamera(Generic_IP_Camera_Manager* pManager, Device_Basic* pDevice);
    virtual ~IPCamera() = default;

    IPCamera(const IPCamera&) = delete;
    IPCamera& operator=(const IPCamera&) = delete;

    // An alert arrived for the camera's device: ends its pending archive job (done when bOk is
    // set, else failed).
    virtual void GotAlert(bool bOk);

    // The URL of a camera path on the device at sIP: "" without an IP or a path. A path that
    // begins "http://" keeps only what follows the first "/" after its host (none: no path). The
    // result is "http://" + sIP + the path, with a "/" put before a path that begins with neither
    // "/" nor "%", and a path holding "%" URL-decoded. When the path names "TOK_USER" or
    // "TOK_PWD", each in the result is replaced by sUser or sPassword, left to right, without
    // rescanning what was put in.
    static std::string ParseURL(const std::string& sPath, const std::string& sIP, const std::string& sUser,
                                const std::string& sPassword);

    // sScheme + "://" + sHost + sPath. The credentials are not put into the URL: callers that
    // need them pass them on their own.
    static std::string BuildCameraUrl(const std::string& sScheme, const std::string& sUser,
                                      const std::string& sPassword, const std::string& sHost,
                                      const std::string& sPath);

    // The URL of the "Streams" entry named sStream at the device's own IP address; "" when the
    // device has no "Streams" variable or no entry of that name. The caller holds "Variable".
    std::string GetCameraUrl(const std::string& sStream);

    Generic_IP_Camera_Manager* m_pGeneric_IP_Camera_Manager;  // the manager; not owned
    Device_Basic* m_pDevice_Basic;                            // the camera device; not owned
    int m_iTimeout = 5;              // seconds for a snapshot fetch
    std::string m_sURL;              // snapshot URL or path
    std::string m_sVideoUrl;         // MJPEG video URL, "" when the device has no streaming URL
    std::string m_sRtspUrl;          // RTSP URL of the "rtsp" stream, "" when none
    bool m_bLightsOnView = false;    // switch the related lights on when the camera is viewed
};
}  // namespace HX

#endif
