// HX::Generic_IP_Camera_Manager: the manager of the IP cameras and their archives.
//
// It owns one HX::IPCamera per camera device, made by Start and deleted with the manager; the
// rest of the engine looks cameras up by device number. Cameras are only added by Start, before
// the web server starts, so lookups read the map without a lock.
#ifndef GENERIC_IP_CAMERA_MANAGER_GENERIC_IP_CAMERA_MANAGER_H
#define GENERIC_IP_CAMERA_MANAGER_GENERIC_IP_CAMERA_MANAGER_H

#include <list>
#include <map>
#include <string>

#include "AlarmEvent.h"
#include "hxc.h"

struct mg_connection;
struct mg_request_info;

namespace HX
{
class JobHandler_Hubrix;
class Device_Hubrix;
class UPnPActionWrapper;

class IPCamera;
class RingBuffer;

class Generic_IP_Camera_Manager : public AlarmEvent
{
public:
    // Camera alarm: switch the related lights of the camera given as data on.
    static constexpr int ALARM_LIGHTS_ON = 105;
    // Camera alarm: clean up the ring buffer of the camera given as data (its reader has ended).
    static constexpr int ALARM_CLEANUP_RING_BUFFER = 108;
    // Camera alarm: delete the ring buffer given as data once it is safe.
    static constexpr int ALARM_DELETE_RING_BUFFER = 109;

    // A manager without cameras.
    explicit Generic_IP_Camera_Manager(JobHandler_Hubrix* pJobHandler);
    // Deletes the cameras.
    ~Generic_IP_Camera_Manager() override;

    // The camera of the device iDevice_Num, or null.
    IPCamera* m_mapIPCamera_Find(int iDevice_Num);

    Generic_IP_Camera_Manager(const Generic_IP_Camera_Manager&) = delete;
    Generic_IP_Camera_Manager& operator=(const Generic_IP_Camera_Manager&) = delete;

    // Builds a camera for every camera device (device type DigitalSecurityCamera or category 6)
    // and reads its settings; true. Runs once, at start-up, before the web server starts.
    bool Start();

    // The camera alarms (types 101 to 111); the manager never frees the data.
    void AlarmCallback(int iType, void* pData) override;

    // Reloads every camera on engine reload.
    void Reload();

    // "ArchiveVideo" of a camera device: stores the camera's recording; the outcome is in pWrapper.
    void HandleActionRequest(Device_Hubrix* pDevice_Hubrix, UPnPActionWrapper* pWrapper);

    // Request handlers (the engine's request-handler form; see HX::JobHandler_Hubrix): the ids
    // beginning "cam_", and "request_image", "archive_video", "video_stream", "serve_stream".
    int HandleRequest(std::string& sId, const char* sParameters, hxc* pParameters, const char* sInputFormat,
                      char*& pAnswer, int& iAnswerLength, std::string& sAnswerType);
    int REQ_Image(const char* sParameters, hxc* pParameters, const char* sInputFormat, char*& pAnswer,
                  int& iAnswerLength, std::string& sAnswerType, mg_connection* pConnection);
    int REQ_ArchiveVideo(const char* sParameters, hxc* pParameters, const char* sInputFormat, char*& pAnswer,
                         int& iAnswerLength, std::string& sAnswerType, mg_connection* pConnection);
    int REQ_Stream(const char* sParameters, hxc* pParameters, const char* sInputFormat, char*& pAnswer,
                   int& iAnswerLength, std::string& sAnswerType, mg_connection* pConnection,
                   const mg_request_info* pRequest);
    int REQ_ServeStream(const char* sParameters, hxc* pParameters, const char* sInputFormat, char*& pAnswer,
                        int& iAnswerLength, std::string& sAnswerType, mg_connection* pConnection,
                        const mg_request_info* pRequest);

    // A camera has given up pRingBuffer: it waits in m_listRemovingRingBuffer for its deletion.
    // Takes "Variable".
    void RemovingRingBuffer(RingBuffer* pRingBuffer);
    // pRingBuffer is being destroyed: every entry of it leaves m_listRemovingRingBuffer. Takes
    // "Variable".
    void RemovedRingBuffer(RingBuffer* pRingBuffer);

    std::map<int, IPCamera*> m_mapIPCamera;  // the cameras by device number; owned
    JobHandler_Hubrix* m_pJobHandler;        // the engine; not owned
    int m_iTotalSize = 0;                    // bytes held by all ring buffers; under "Variable"
    std::list<RingBuffer*> m_listRemovingRingBuffer;  // given up, waiting for deletion; under "Variable"
};
}  // namespace HX

#endif
