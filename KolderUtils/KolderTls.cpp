#include "KolderTls.h"

#include <mutex>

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

CURLcode Apply(CURL* pHandle)
{
    if (!pHandle)
        return CURLE_BAD_FUNCTION_ARGUMENT;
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
