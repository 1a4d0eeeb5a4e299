// HX::IPCamera: one IP camera of the camera manager, made for one camera device at start-up.
//
// It turns the device's Camera1 variables into the URLs the requests use: the snapshot URL, the
// MJPEG video URL and the RTSP URL. It fetches single JPEG frames, keeps the last one fetched for
// the manager's frame store, owns at most one ring buffer at a time, switches its related lights
// on, runs its automatic-archive timer, and starts the three kinds of video archive: a camera
// that pushes its own video when asked through a URL, an MJPEG archive cut from the ring buffer,
// and an RTSP recording made by the recording program. Lives from the manager's Start to the
// manager's destruction.
//
// Locking: the ring-buffer pointer and the push-archive fields are guarded by "Variable"; the
// frame store and m_bAutoArchiveLightsOn by the central job handler's mutex (taken first when
// both are held). No network request is made while either is held.
#ifndef GENERIC_IP_CAMERA_MANAGER_IPCAMERA_H
#define GENERIC_IP_CAMERA_MANAGER_IPCAMERA_H

#include <time.h>

#include <atomic>
#include <list>
#include <string>

namespace nsJobHandler
{
class Job;
}

namespace HX
{
class Device_Basic;
class Generic_IP_Camera_Manager;
class RingBuffer;
class Stream;
struct CameraLight;

class IPCamera
{
public:
    // Reads the device's variables (the caller holds "Variable"): m_sURL from "URL" (URL-decoded,
    // carriage returns and line feeds removed), m_sRtspUrl from the "rtsp" entry of "Streams",
    // m_iTimeout from "Timeout" (absent or empty: 5, and the variable is set to "5"), and
    // m_sVideoUrl from "DirectStreamingURL" when that variable exists. Neither pointer is owned.
    IPCamera(Generic_IP_Camera_Manager* pManager, Device_Basic* pDevice);
    // Frees the stored frame. Deletes neither the ring buffer nor a pending job.
    virtual ~IPCamera();

    IPCamera(const IPCamera&) = delete;
    IPCamera& operator=(const IPCamera&) = delete;

    // The file extension of the camera's snapshots.
    virtual const char* GetExtension() { return "jpg"; }

    // One snapshot (malloc'd, the caller frees it) with its size in iSize, or null. Null at once,
    // iSize untouched, without a snapshot URL. Sets the device's contact state ("cam vf"): -1
    // without a frame, else 0. Takes no lock.
    virtual char* GetVideoFrame(int& iSize);

    // False only when the device's "SupportsHttpPush" is "0".
    bool SupportsHttpPush();

    // Posts alarm 101 for this camera in m_iAutoArchiveSeconds seconds (none when 0).
    void SetAutoArchiveTimer();
    // Alarm 101: lights first when option A asks for them (snapshot 10 s later), else a snapshot
    // unless too many alerts are pending, then the next period. Fetches with no lock held.
    void HandleAutoArchiveTimer();
    // Alarm 105: switches every related light that is off on, remembering how it was.
    void TurnOnLights();
    // A snapshot archive (source type 1 request, 2 timer, 3 sensor trip): a listed job and an
    // alert with the JPEG (user-data alarm 155). 1 when a frame was sent, else 0 (job Failed).
    int ArchiveVideoFrame(int iSourceType);
    // A video archive of iSeconds (format 2 MJPEG, 3 RTSP): through the push URL when the camera
    // answers "OK", else from the ring buffer, or by the recording program for a camera that
    // cannot push. 1 when an archive was started, 0 when there was no URL to archive from.
    int ArchiveVideo(int iFormat, int iSeconds);
    // An alert arrived for the camera's device (bOk), or the push archive timed out (!bOk): ends
    // the pending push archive's job. Takes "Variable".
    virtual void GotAlert(bool bOk);
    // Makes sure a ring buffer reads: the running one is reused (its deadline extended by
    // iTimeout), an ended one is given up, else a new one starts on sURL (null: the raw
    // "DirectStreamingURL"). False when there is no URL (nothing started).
    bool StartRingBuffer(int iTimeout, int iKeepSeconds, int iPurgeFrames, int iFormat, const char* sURL);
    // A live relay of the camera's ring buffer (started when there is none), or null with
    // sError set. Takes the central job handler's mutex, then "Variable".
    Stream* StartStream(const char* sHost, const char* sURL, const char* sDuration, const char* sFormat,
                        const char* sConnection, const char* sStream, const char* sTransport, std::string& sError);
    // Alarm 108: closes finished archives and streams; a ring buffer that stopped reading (or
    // idle for more than 600 s) is given up.
    void CleanupRingBuffer();
    // On engine reload: the ring buffer deletes its finished archives and streams.
    void Reload();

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

    // The device's number, for log lines.
    int DeviceNum() const;

    Generic_IP_Camera_Manager* m_pGeneric_IP_Camera_Manager;  // the manager; not owned
    Device_Basic* m_pDevice_Basic;                            // the camera device; not owned
    std::list<CameraLight*> m_listCameraLight;  // related lights, in "RelatedLights" order; the manager's
    RingBuffer* m_pRingBuffer = nullptr;         // the current ring buffer; under "Variable"
    nsJobHandler::Job* m_pJob_Archive = nullptr; // the pending push archive's job; under "Variable"
    int m_iJobID_Archive = 0;                    // its id: the job is reached only while the handler has it
    time_t m_tArchiveStart = 0;                  // its start; 0 when none; under "Variable"
    bool m_bImageFailed = false;                 // the last request_image relay failed
    char* m_pFrame = nullptr;                    // the frame store (malloc'd); central mutex
    time_t m_tFrame = 0;                         // when m_pFrame was stored
    time_t m_tLastReconfigure = 0;               // last Reconfigure run by the snapshot relay
    int m_iFrameSize = 0;                        // size of m_pFrame
    int m_iSensorArchiveSeconds = 0;
    int m_iAutoArchivePreserveDays = 0;
    int m_iAutoArchiveSeconds = 0;               // automatic-archive period; 0: none
    int m_iTimeout = 5;                          // seconds for a snapshot fetch
    std::string m_sURL;                          // snapshot URL or path
    std::string m_sVideoUrl;                     // MJPEG video URL, "" when the device has no streaming URL
    std::string m_sRtspUrl;                      // RTSP URL of the "rtsp" stream, "" when none
    bool m_bLightsOnView = false;                // light option V
    bool m_bLightsOnArmedTrip = false;           // light option S
    bool m_bLightsOnUnarmedTrip = false;         // light option B
    bool m_bLightsBeforeAutoArchive = false;     // light option A
    bool m_bAutoArchiveLightsOn = false;         // lights switched on for the coming automatic archive
    bool m_bFetchingFrame = false;               // a frame-store fetch runs; central mutex
    // "IgnoreCertificate" "1": this camera's https peer is not verified (self-signed cameras).
    bool m_bIgnoreCertificate = false;
    // The camera's device was deleted: the camera fetches nothing any more, starts no ring buffer
    // and posts no alarm. Set once, by the manager, never cleared.
    std::atomic<bool> m_bRemoved{false};

    // The device is being deleted (the manager has set m_bRemoved): the ring buffer's relays end
    // at once, its streams never fetched go, and its reader is asked to stop. The caller holds the
    // central job handler's mutex, then "Variable".
    void CloseForRemoval();
    // True while the camera's ring buffer's reader runs. Takes "Variable".
    bool Reading();

private:
    // Gives up the ring buffer: alarm 109 deletes it once safe. The caller holds "Variable".
    void GiveUpRingBuffer();
    // Posts a camera alarm for this camera.
    void PostAlarm(int iType, long iSeconds);
};
}  // namespace HX

#endif
