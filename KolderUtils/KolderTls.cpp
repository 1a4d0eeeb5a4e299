#include "KolderTls.h"

#include <mutex>

#include "KolderRoot.h"
#include "ZellConfig.h"

namespace
{
std::mutex& CaMutex()
{
    static std::mutex s_mutex;
    return s_mutex;
}

std::string& CaFile()
{
    static std::string s_sCaFile;
    return s_sCaFile;
}
}  // namespace

namespace KolderTls
{
void SetExtraCaFile(const std::string& sPath)
{
    std::lock_guard<std::mutex> lock(CaMutex());
    CaFile() = sPath;
}

std::string ExtraCaFile()
{
    std::lock_guard<std::mutex> lock(CaMutex());
    return CaFile();
}

void LoadSettings()
{
    // Held while the file is read, so that no handle is set up with half-loaded settings. The
    // reader takes no TLS lock of its own, so the order is fixed.
    static std::mutex s_mutex;
    static bool s_bLoaded = false;
    static std::string s_sLoadedFor;
    std::lock_guard<std::mutex> lock(s_mutex);
    if (s_bLoaded && s_sLoadedFor == KolderRoot::Get())
        return;
    s_bLoaded = true;
    s_sLoadedFor = KolderRoot::Get();
    ZellConfig config("/etc/vesk/vesk.conf");
    std::string sCaFile = config.m_mapParameters_Find("CA_FILE");
    if (!sCaFile.empty())
        SetExtraCaFile(KolderRoot::Path(sCaFile));
}

CURLcode AllowHttpOnly(CURL* pHandle)
{
    if (!pHandle)
        return CURLE_BAD_FUNCTION_ARGUMENT;
#if LIBCURL_VERSION_NUM >= 0x075500
    CURLcode rc = curl_easy_setopt(pHandle, CURLOPT_PROTOCOLS_STR, "http,https");
    if (rc == CURLE_OK)
        rc = curl_easy_setopt(pHandle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
#else
    CURLcode rc = curl_easy_setopt(pHandle, CURLOPT_PROTOCOLS, static_cast<long>(CURLPROTO_HTTP | CURLPROTO_HTTPS));
    if (rc == CURLE_OK)
        rc = curl_easy_setopt(pHandle, CURLOPT_REDIR_PROTOCOLS, static_cast<long>(CURLPROTO_HTTP | CURLPROTO_HTTPS));
#endif
    return rc;
}

CURLcode Apply(CURL* pHandle)
{
    if (!pHandle)
        return CURLE_BAD_FUNCTION_ARGUMENT;
    LoadSettings();
    CURLcode rc = curl_easy_setopt(pHandle, CURLOPT_SSL_VERIFYPEER, 1L);
    if (rc != CURLE_OK)
        return rc;
    rc = curl_easy_setopt(pHandle, CURLOPT_SSL_VERIFYHOST, 2L);
    if (rc != CURLE_OK)
        return rc;
    std::string sCaFile = ExtraCaFile();
    if (!sCaFile.empty())
        rc = curl_easy_setopt(pHandle, CURLOPT_CAINFO, sCaFile.c_str());  // libcurl copies it
    return rc;
}
}  // namespace KolderTls
