#include "Generic_IP_Camera_Manager/IPCamera.h"

#include <algorithm>

#include "Devices/Device_Basic.h"
#include "Generic_IP_Camera_Manager/StreamInfo.h"
#include "NotBuilt.h"
#include "StringUtils.h"

namespace
{
const char kCamera[] = "urn:domovia-com:serviceId:Camera1";
// Seconds for a snapshot fetch when the device does not say.
const char kDefaultTimeout[] = "5";
}  // namespace

namespace HX
{
IPCamera::IPCamera(Generic_IP_Camera_Manager* pManager, Device_Basic* pDevice)
    : m_pGeneric_IP_Camera_Manager(pManager), m_pDevice_Basic(pDevice)
{
    m_sURL = StringUtils::URLDecode(pDevice->GetVariable(kCamera, "URL", true));
    m_sRtspUrl = GetCameraUrl("rtsp");
    m_sURL.erase(std::remove_if(m_sURL.begin(), m_sURL.end(), [](char c) { return c == '\r' || c == '\n'; }),
                 m_sURL.end());

    const char* sTimeout = pDevice->GetVariable(kCamera, "Timeout", false);
    if (!sTimeout || !*sTimeout)
    {
        m_iTimeout = 5;
        pDevice->SetVariable(kCamera, "Timeout", kDefaultTimeout);
    }
    else
        m_iTimeout = StringUtils::BoundedInt(sTimeout);

    // A variable that exists but is empty still makes a URL: the camera's root.
    if (const char* sDirect = pDevice->GetVariable(kCamera, "DirectStreamingURL", false))
        m_sVideoUrl = "http://" + pDevice->m_sIP_get(false) + StringUtils::URLDecode(sDirect);
}

void IPCamera::GotAlert(bool bOk)
{
    HX_NOT_BUILT("IPCamera::GotAlert");
}

std::string IPCamera::BuildCameraUrl(const std::string& sScheme, const std::string& /*sUser*/,
                                     const std::string& /*sPassword*/, const std::string& sHost,
                                     const std::string& sPath)
{
    return sScheme + "://" + sHost + sPath;
}

std::string IPCamera::GetCameraUrl(const std::string& sStream)
{
    const char* sStreams = m_pDevice_Basic->GetVariable(kCamera, "Streams", false);
    if (!sStreams)
        return "";
    const std::vector<StreamInfo> listStreams = StreamInfo::getStreamsInfo(sStreams);
    const StreamInfo* pStream = StreamInfo::getStream(listStreams, sStream);
    if (!pStream)
        return "";
    return BuildCameraUrl(pStream->scheme, m_pDevice_Basic->m_sUsername, m_pDevice_Basic->m_sPassword,
                          m_pDevice_Basic->m_sIP_get(false), pStream->path);
}
}  // namespace HX
