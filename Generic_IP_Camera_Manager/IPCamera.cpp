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

namespace
{
// One pass from left to right putting the user for every "TOK_USER" and the password for every
// "TOK_PWD"; what was put in is never searched again.
std::string ReplaceTokens(const std::string& sText, const std::string& sUser, const std::string& sPassword)
{
    std::string sOut;
    for (size_t i = 0; i < sText.size();)
    {
        if (sText.compare(i, 8, "TOK_USER") == 0)
        {
            sOut += sUser;
            i += 8;
        }
        else if (sText.compare(i, 7, "TOK_PWD") == 0)
        {
            sOut += sPassword;
            i += 7;
        }
        else
            sOut += sText[i++];
    }
    return sOut;
}
}  // namespace

std::string IPCamera::ParseURL(const std::string& sPath, const std::string& sIP, const std::string& sUser,
                               const std::string& sPassword)
{
    if (sIP.empty() || sPath.empty())
        return "";
    std::string sRest = sPath;
    bool bMissing = false;
    if (sRest.compare(0, 7, "http://") == 0)
    {
        // The host and port written in the path give way to the device's own address.
        const size_t iSlash = sRest.size() > 8 ? sRest.find('/', 8) : std::string::npos;
        if (iSlash == std::string::npos)
            bMissing = true;
        else
            sRest.erase(0, iSlash);
    }
    std::string sResult = "http://" + sIP;
    if (bMissing)
        sResult += "/";
    else
    {
        if (sRest[0] != '/' && sRest[0] != '%')
            sResult += "/";
        sResult += sRest.find('%') != std::string::npos ? StringUtils::URLDecode(sRest) : sRest;
    }
    if (sPath.find("TOK_USER") != std::string::npos || sPath.find("TOK_PWD") != std::string::npos)
        return ReplaceTokens(sResult, sUser, sPassword);
    return sResult;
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
