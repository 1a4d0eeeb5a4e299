// HX::RecordInfo: the parameters of one RTSP recording made by the recording program.
//
// A plain value filled by the camera (HX::IPCamera::ArchiveVideo) and turned into the recording
// program's arguments by HX::RecordSpawner.
#ifndef GENERIC_IP_CAMERA_MANAGER_RECORDINFO_H
#define GENERIC_IP_CAMERA_MANAGER_RECORDINFO_H

#include <string>

namespace HX
{
struct RecordInfo
{
    std::string m_sRecordId = "RANDOM_RECORD_ID_STRING";
    std::string m_sFile = "/tmp/record";   // the record file the program writes
    std::string m_sFormat = "mp4";         // the archive format asked for (not on the command line)
    std::string m_sRtspUrl;
    std::string m_sUser;
    std::string m_sPassword;
    int m_iDevice_Num = 0;
    int m_iDuration = 5;                   // seconds
    int m_iWidth = 1920;
    int m_iHeight = 1080;
    int m_iFrameRate = 30;
    int m_iFileBufferSize = 1000000;       // the file writer's buffer
    int m_iSocketBufferSize = 1000000;
    bool m_bCloseStream = true;
    std::string m_sCodecType;
};
}  // namespace HX

#endif
