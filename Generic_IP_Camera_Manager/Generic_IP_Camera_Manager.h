// Generic_IP_Camera_Manager/: the IP cameras: snapshots, streams, ring and archive buffers and the
// start of recordings; the engine reaches them through this class alone.
//
// HX::Generic_IP_Camera_Manager: the manager of the IP cameras and their archives.
//
// It owns one HX::IPCamera per camera device, made by Start and deleted with the manager; the
// rest of the engine looks cameras up by device number. Cameras are only added by Start, before
// the web server starts, so lookups read the map without a lock.
#ifndef GENERIC_IP_CAMERA_MANAGER_GENERIC_IP_CAMERA_MANAGER_H
#define GENERIC_IP_CAMERA_MANAGER_GENERIC_IP_CAMERA_MANAGER_H

#include <stdint.h>

#include <list>
#include <map>
#include <string>

#include "AlarmEvent.h"
#include "Engine/Network.h"
#include "hxc.h"

namespace HX
{
class ClientConnection;
class NetworkHost;
class Device_Basic;
class Device_Hubrix;
class Device_Variable;
class UPnPActionWrapper;
struct VVCallback;

class IPCamera;
class RingBuffer;

// One related light, shared by every camera that names it. Made by Start, freed with the manager.
struct CameraLight
{
    Device_Basic* m_pDevice_Basic = nullptr;  // the light device
    time_t m_tLastOn = 0;                     // last time a camera event asked for the light
    bool m_bTurnedOn = false;                 // switched on by the cameras and not yet restored
};

// One camera archiving after a sensor trip; freed when its archiving ends.
struct SensorTrippedInfo
{
    IPCamera* m_pIPCamera = nullptr;
    int m_iSensor = 0;       // device number of the sensor or lock that tripped
    bool m_bArmed = false;   // the sensor was armed at the trip
    bool m_bLights = false;  // the related lights were switched on for this trip
    time_t m_tTripped = 0;
};

class Generic_IP_Camera_Manager : public AlarmEvent, public Network
{
public:
    // Camera alarms; the data is named after each.
    static constexpr int ALARM_AUTO_ARCHIVE = 101;          // camera: IPCamera::HandleAutoArchiveTimer
    // A hooked sensor variable changed (data: a trip record made by the hook). The hook runs on
    // whatever thread set the variable, which may hold "Variable": the trip is decided here, on
    // the alarm thread, where the central handler's mutex can be taken before "Variable".
    static constexpr int ALARM_SENSOR_CHANGED = 102;
    static constexpr int ALARM_SENSOR_TRIPPED = 103;        // SensorTrippedInfo: HandleSensorTrippedInfo
    static constexpr int ALARM_CHECK_LIGHTS = 104;          // none: CheckLights
    static constexpr int ALARM_LIGHTS_ON = 105;             // camera: IPCamera::TurnOnLights
    static constexpr int ALARM_GET_FRAME = 106;             // camera: fetch into the frame store
    static constexpr int ALARM_START_RING_BUFFERS = 107;    // none: StartRingBuffers
    static constexpr int ALARM_CLEANUP_RING_BUFFER = 108;   // camera: IPCamera::CleanupRingBuffer
    static constexpr int ALARM_DELETE_RING_BUFFER = 109;    // ring buffer: deleted once safe
    static constexpr int ALARM_DEBUG_RING_BUFFERS = 110;    // none: DebugRingBuffers
    static constexpr int ALARM_PUSH_ARCHIVE_TIMEOUT = 111;  // camera: IPCamera::GotAlert(false)
    // A light asked for longer ago than this is restored at the next check.
    static constexpr int kLightSeconds = 14;
    // How long a deletion waits for the camera's reader to stop (it stops within about a second).
    static constexpr uint64_t kRemoveWaitMs = 3000;

    // A manager without cameras.
    explicit Generic_IP_Camera_Manager(NetworkHost* pHost);
    // Deletes the cameras, the light records, the hook records, pending trip records and the
    // ring buffers waiting for deletion (after their readers have ended).
    ~Generic_IP_Camera_Manager() override;

    // The camera of the device iDevice_Num, or null.
    IPCamera* m_mapIPCamera_Find(int iDevice_Num);

    Generic_IP_Camera_Manager(const Generic_IP_Camera_Manager&) = delete;
    Generic_IP_Camera_Manager& operator=(const Generic_IP_Camera_Manager&) = delete;

    // Builds a camera for every camera device (device type DigitalSecurityCamera or category 6),
    // reads its settings, hooks its related sensors, collects its lights and arms its timers;
    // true. Runs once, at start-up, before the web server starts.
    bool Start() override;

    // True when 6 or more alert uploads (user-data alarm 155) are pending.
    bool TooManyVideoArchivesGoing();
    // The sensor's SecuritySensor1 "Armed" is 1.
    bool SensorIsArmed(int iDevice_Num);
    // Arranges a light check in 20 s unless one is pending. Takes the central handler's mutex.
    void AddCheckLights();
    // Alarm 104: restores lights asked for more than 14 s ago; again in 20 s while any is on.
    void CheckLights();
    // Alarm 103: one snapshot of the trip's camera (unless too many alerts are pending), again
    // every 3 s (7 s when too many) until the camera's SensorArchiveSeconds have passed.
    void HandleSensorTrippedInfo(SensorTrippedInfo* pInfo);
    // A hooked variable of a related sensor or lock changed: the trip is posted as alarm 102.
    void EventCallback(VVCallback* pCallback, Device_Variable* pVariable, const char* sOldValue,
                       const char* sNewValue);
    // The function stored in every hook record: EventCallback of the manager it names.
    static void GIP_EventCallback(VVCallback* pCallback, Device_Variable* pVariable, const char* sOldValue,
                                  const char* sNewValue);
    // Alarm 107: starts the ring buffers the cameras' "RingBuffer" variables ask for.
    void StartRingBuffers();
    // Alarm 110: logs every ring buffer; gives up idle ones; reloads on a negative total.
    void DebugRingBuffers();
    // Alarm 106: fetches a frame of pCamera into its frame store, without a lock held.
    void FetchFrame(IPCamera* pCamera);
    // Waits up to iWaitSeconds for a frame fetched by alarm 106; a copy (malloc'd, the caller
    // frees it) with its size, or null with size 0.
    char* AsyncGetVideoFrame(IPCamera* pCamera, int& iSize, int iWaitSeconds);
    // Writes the file at the fixed path sPath as a JPEG answer on the connection; 0 when it cannot
    // be read.
    int ReturnImage(const char* sPath, ClientConnection* pConnection);
    // Records a snapshot relay's outcome on pCamera (null: nothing): its poll, and a failure or
    // its end; a plug-in camera working again is the device to ask to reconfigure, returned.
    Device_Basic* RecordImageOutcome(IPCamera* pCamera, bool bFailed, bool bKnown);
    // The camera of the request's "cam", the URL to fetch in sURL (empty when none could be
    // built), the time-out and the credentials to send. See the requests' source.
    IPCamera* GetUrlFromArguments(hxc* pParameters, std::string& sURL, int& iTimeout, std::string& sUser,
                                  std::string& sPassword, const char* sVariable);
    // The archive request's work, also used by the ArchiveVideo action: 1 when started, 0 when
    // refused (mobile data link, or no such camera).
    int REQ_ArchiveVideo(int iDevice_Num, int iDuration, int iFormat, const char* sRtspUrl);

    // The camera alarms (types 101 to 111); the manager never frees the data.
    void AlarmCallback(int iType, void* pData) override;

    // Reloads every camera on engine reload.
    void Reload() override;
    // Deletes this object (the cameras go with it).
    void Shutdown() override;
    // Takes a camera device's recording actions (those of g_CameraActions); every other action of
    // a camera is its device's own.
    bool RouteAction(const NetworkAction& action) override;
    // True for a device that has a camera here.
    bool OwnsDevice(Device_Basic* pDevice) const override;
    // A camera's device is being deleted: the camera leaves the map at once, its relays end, its
    // streams never fetched go, its alarms and trip archives are dropped, and its reader is asked
    // to stop and waited for (at most kRemoveWaitMs, no lock held), so that nothing asks the camera
    // anything once the deletion is answered. The camera object stays, inert, until the manager
    // goes (pending requests may hold it). Cameras have no node to leave: false, the engine deletes
    // the device itself.
    bool RemoveDevice(Device_Basic* pDevice, bool& bResult) override;
    // The cameras have no indicator: nothing.
    void ShowRunning(bool bRunning) override;

    // "ArchiveVideo" of a camera device: stores the camera's recording; the outcome is in pWrapper.
    void HandleActionRequest(Device_Hubrix* pDevice_Hubrix, UPnPActionWrapper* pWrapper);

    // Request handlers (the engine's request-handler form; see HX::JobHandler_Hubrix): the ids
    // beginning "cam_", and "request_image", "archive_video", "video_stream", "serve_stream".
    // pConnection is the client's, for the handlers that write their answer on it themselves.
    int HandleRequest(std::string& sId, const char* sParameters, hxc* pParameters, const char* sInputFormat,
                      char*& pAnswer, int& iAnswerLength, std::string& sAnswerType);
    int REQ_Image(const char* sParameters, hxc* pParameters, const char* sInputFormat, char*& pAnswer,
                  int& iAnswerLength, std::string& sAnswerType, ClientConnection* pConnection);
    int REQ_ArchiveVideo(const char* sParameters, hxc* pParameters, const char* sInputFormat, char*& pAnswer,
                         int& iAnswerLength, std::string& sAnswerType, ClientConnection* pConnection);
    int REQ_Stream(const char* sParameters, hxc* pParameters, const char* sInputFormat, char*& pAnswer,
                   int& iAnswerLength, std::string& sAnswerType, ClientConnection* pConnection);
    int REQ_ServeStream(const char* sParameters, hxc* pParameters, const char* sInputFormat, char*& pAnswer,
                        int& iAnswerLength, std::string& sAnswerType, ClientConnection* pConnection);

    // ---- What the engine's own requests ask of a camera, by its device number ----
    // The engine knows a camera only through these; a number that names no camera finds nothing.
    // None takes the central mutex; the camera map is read without a lock (see above).

    // The device of the camera iDevice_Num, or null. Not owned; lives as long as the manager.
    Device_Basic* CameraDevice(int iDevice_Num);
    // A client is shown the camera iDevice_Num: its related lights are switched on at once
    // (alarm 105) when light option V asks for it. The camera (for log lines only), or null.
    IPCamera* LightsOnView(int iDevice_Num);
    // An alert arrived for the camera iDevice_Num from the client at sClient: the camera's pending
    // push archive ends when sClient is the camera's own address, else a level-2 line says so.
    // Takes "Variable"; nothing when there is no such camera.
    void AlertFrom(int iDevice_Num, const char* sClient);
    // The camera's MJPEG video URL ("" when it has none) and its snapshot URL or path; false,
    // both untouched, when there is no such camera.
    bool CameraUrls(int iDevice_Num, std::string& sVideoUrl, std::string& sSnapshotUrl);

    // One entry of a camera's stream list (the Camera1 variable "Streams"), as a client is sent
    // to it: the scheme, the path on the camera and the entry's position in the list.
    struct CameraStream
    {
        std::string sScheme;
        std::string sPath;
        unsigned int iIndex = 0;
    };
    // The number of well-formed entries of a "Streams" text.
    static size_t CountStreams(const std::string& sStreams);
    // The entry of sStreams that the stream tunnel serves for the stream sName of the camera
    // sCam (for log lines): with bLow its "<sName>_low" entry when there is one, else the entry
    // sName itself; each try is logged at level 10. False, stream untouched, when neither exists.
    static bool FindTunnelStream(const std::string& sStreams, const std::string& sName, bool bLow, const char* sCam,
                                 CameraStream& stream);

    // A camera has given up pRingBuffer: it waits in m_listRemovingRingBuffer for its deletion.
    // Takes "Variable".
    void RemovingRingBuffer(RingBuffer* pRingBuffer);
    // pRingBuffer is being destroyed: every entry of it leaves m_listRemovingRingBuffer. Takes
    // "Variable".
    void RemovedRingBuffer(RingBuffer* pRingBuffer);

    std::map<int, IPCamera*> m_mapIPCamera;  // the cameras by device number; owned; under "Variable"
    std::list<IPCamera*> m_listRemovedCamera;  // cameras of deleted devices; owned; under "Variable"
    // For each related sensor or lock, the cameras that watch it (camera, armed only).
    std::map<int, std::list<std::pair<IPCamera*, bool>>> m_mapSensorCameras;
    std::list<SensorTrippedInfo*> m_listSensorTrippedInfo;  // trips still archiving; central mutex
    std::map<int, CameraLight*> m_mapCameraLight;           // light records by device number; owned
    std::list<VVCallback*> m_listHooks;                     // hook records; owned
    bool m_bCheckLightsPending = false;                     // alarm 104 is pending; central mutex
    NetworkHost* m_pHost;                    // the engine; not owned
    int m_iTotalSize = 0;                    // bytes held by all ring buffers; under "Variable"
    std::list<RingBuffer*> m_listRemovingRingBuffer;  // given up, waiting for deletion; under "Variable"
};
}  // namespace HX

#endif
