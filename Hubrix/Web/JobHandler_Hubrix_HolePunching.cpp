// The request "hole_punching": starts the hole-punching client for a camera and answers the
// controller side's candidate list with the camera's video URL.
#include <errno.h>
#include <string.h>

#include <memory>
#include <mutex>
#include <string>

#include <json-c/json.h>

#include "Devices/Device_Basic.h"
#include "Engine/JobHandler_Hubrix.h"
#include "Engine/JsonPtr.h"
#include "Generic_IP_Camera_Manager/Generic_IP_Camera_Manager.h"
#include "KolderLock.h"
#include "LoggerWrapper.h"
#include "StringUtils.h"
#include "UserData/UserData.h"
#include "Web/HolePunching.h"
#include "Web/RemoteAccess.h"
#include "Engine/RequestParameters.h"

namespace
{
// Clears run_busy when the run ends, whichever way it ends.
struct RunBusyGuard
{
    ~RunBusyGuard() { HX::run_busy = false; }
};
}  // namespace

namespace HX
{
int JobHandler_Hubrix::REQ_HolePunching(const char* sParameters, hxc* pParameters, const char* sInputFormat,
                                        char*& pAnswer, int& iAnswerLength, std::string& sAnswerType)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    pLog->Write(35, "JobHandler_Hubrix::REQ_HolePunching Hole punching reqest received");
    const char* sCamId = Parameter(pParameters, "cam_id");
    if (!sCamId)
        return 0;

    const int iDevice_Num = StringUtils::BoundedInt(sCamId);
    std::string sCameraIp;
    if (m_pUserData)
    {
        KolderLock lock(&m_mutexVariable, __FILE__, __LINE__);
        if (Device_Basic* pDevice = m_pUserData->m_hxc_Device_Basic_Find(iDevice_Num))
            sCameraIp = pDevice->m_sIP_get(false);
    }
    if (sCameraIp.empty())
    {
        pLog->Write(1, "JobHandler_Hubrix::REQ_HolePunching Could not find camera IP");
        return 0;
    }
    std::string sVideoUrl, sSnapshotUrl;
    if (!m_pGeneric_IP_Camera_Manager ||
        !m_pGeneric_IP_Camera_Manager->CameraUrls(iDevice_Num, sVideoUrl, sSnapshotUrl))
    {
        pLog->Write(1, "JobHandler_Hubrix::REQ_HolePunching couldn't find informatins for camera: %s", sCamId);
        return 0;
    }
    if (sVideoUrl.empty())
    {
        pLog->Write(1, "JobHandler_Hubrix::REQ_HolePunching couldn't find streaming URL for camera: %s", sCamId);
        return 0;
    }
    pLog->Write(35, "JobHandler_Hubrix::REQ_HolePunching Streaming url (m_sVideoUrl) for camera %s is:>>>%s<<<", sCamId,
                sVideoUrl.c_str());
    pLog->Write(35, "JobHandler_Hubrix::REQ_HolePunching Streaming url (m_sURL) for camera %s is:>>>%s<<<", sCamId,
                sSnapshotUrl.c_str());

    const char* sPort = Parameter(pParameters, "port");
    const std::string sCameraPort = sPort ? sPort : "80";
    const char* sCandidateList = Parameter(pParameters, "candidate_list");
    if (!sCandidateList)
    {
        pLog->Write(1, "JobHandler_Hubrix::REQ_HolePunching no candidate list was received");
        return 0;
    }

    // One run at a time: a request that finds one running is answered from what the table holds.
    if (!run_busy.exchange(true))
    {
        RunBusyGuard busy;
        hp_init();
        pLog->Write(35, "JobHandler_Hubrix::REQ_HolePunching HP init");
        const int iSlot = hp_get_free_client();
        if (iSlot < 0)
        {
            pLog->Write(1, "JobHandler_Hubrix::REQ_HolePunching no free client available");
            return 0;
        }
        hp_client_t& client = hp_client[iSlot];
        client.local_port = hp_get_free_port();
        if (client.local_port < 0)
            return 0;

        if (strlen(sCandidateList) >= sizeof client.candidate_list)
        {
            pLog->Write(1,
                        "JobHandler_Hubrix::REQ_HolePunching Candidate list received from mobile/desktop client is "
                        "too long (more than %d)",
                        int(sizeof client.candidate_list));
            return 0;
        }
        if (sCameraIp.size() >= sizeof client.camera_ip)
        {
            pLog->Write(1,
                        "JobHandler_Hubrix::REQ_HolePunching Camera ID received from mobile/desktop client is too "
                        "long (more than %d)",
                        int(sizeof client.camera_ip));
            return 0;
        }
        if (sCameraPort.size() >= sizeof client.camera_port)
        {
            pLog->Write(1,
                        "JobHandler_Hubrix::REQ_HolePunching Camera port received from mobile/desktop client is too "
                        "long (more than %d)",
                        int(sizeof client.camera_port));
            return 0;
        }
        {
            std::lock_guard<std::mutex> lock(hp_lock);
            strcpy(client.candidate_list, sCandidateList);
        }
        strcpy(client.camera_ip, sCameraIp.c_str());
        strcpy(client.camera_port, sCameraPort.c_str());

        pLog->Write(35, "JobHandler_Hubrix::REQ_HolePunching Free client index is: %d", iSlot);
        pLog->Write(35, "JobHandler_Hubrix::REQ_HolePunching Camera ip is: %s", client.camera_ip);
        pLog->Write(35, "JobHandler_Hubrix::REQ_HolePunching Camera port is: %s", client.camera_port);
        pLog->Write(35, "JobHandler_Hubrix::REQ_HolePunching Free client port is: %d", client.local_port);
        pLog->Write(35, "JobHandler_Hubrix::REQ_HolePunching Candidate list is: %s", sCandidateList);

        const int iLaunched = hp_launch_client(iSlot);
        if (iLaunched < 0)
        {
            pLog->Write(1,
                        "JobHandler_Hubrix::REQ_HolePunching fail to launch hole punching client, return: %d.Error: %s",
                        iLaunched, strerror(errno));
            return 0;
        }
        pLog->Write(35, "JobHandler_Hubrix::REQ_HolePunching Client was launched, now try to connect to client");
        if (hp_connect_to_client(iSlot) < 0)
        {
            pLog->Write(1, "JobHandler_Hubrix::REQ_HolePunching Unable to connect to client");
            return 0;
        }
        pLog->Write(35, "JobHandler_Hubrix::REQ_HolePunching Connected to client, now try to read Hubl CL");
        if (hp_get_candidate_list(iSlot) < 0)
        {
            pLog->Write(1, "JobHandler_Hubrix::REQ_HolePunching fail to read from client the local CL (timeout)");
            return 0;
        }
        std::lock_guard<std::mutex> lock(hp_lock);
        pLog->Write(35, "JobHandler_Hubrix::REQ_HolePunching: Local CL receive is:>>>%s<<<", client.candidate_list);
    }

    std::string sLocalList;
    {
        std::lock_guard<std::mutex> lock(hp_lock);
        sLocalList = hp_client[client_index].candidate_list;
    }
    JsonPtr pAnswerJson(json_object_new_object());
    json_object_object_add(pAnswerJson.get(), "candidateList", json_object_new_string(sLocalList.c_str()));
    json_object_object_add(pAnswerJson.get(), "url", json_object_new_string(sVideoUrl.c_str()));
    HX::SetRequestAnswer(pAnswer, iAnswerLength, sAnswerType, RemoteAccess::CompactJson(pAnswerJson.get()), "text");
    return 1;
}
}  // namespace HX
