// The multipart form of a transcoding job is a curl_httppost, made with curl_formadd.
#define CURL_DISABLE_DEPRECATION 1
#include "CyphreStorageStrategy.h"

#include <errno.h>
#include <modp_b64.h>
#include <string.h>
#include <sys/time.h>
#include <time.h>

#include <memory>

#include "Constants.h"
#include "Conversion.h"
#include "HttpText.h"
#include "LoggerWrapper.h"
#include "StringUtils.h"

namespace storage
{
namespace
{
const char* const kHttps = "https://";
const char* const kDav = "/dav/";
const char* const kParagraph = "<p>";
const char* const kParagraphEnd = "</p>";
const char* const kPublicLink = "X-Public-Link";
const char* const kDeletedJson = "X-Cyphre-Deleted-JSON";
// The namespace of the service's own WebDAV properties.
const char* const kPropertyNamespace = "urn:cyphre:dav:props";

// A chunk is handed over in at most this many waits of this many seconds.
const int kHandOverWaits = 30;
const int kHandOverWaitSeconds = 2;
// The worker's request has no overall limit (an archive streams for as long as it is recorded);
// it is given up when it moves fewer bytes than this per second for this long.
const long kLowSpeedBytes = 1000;
const long kLowSpeedSeconds = 30;

struct Locker
{
    explicit Locker(pthread_mutex_t& m) : mutex(m) { pthread_mutex_lock(&mutex); }
    ~Locker() { pthread_mutex_unlock(&mutex); }
    Locker(const Locker&) = delete;
    Locker& operator=(const Locker&) = delete;
    pthread_mutex_t& mutex;
};

timespec deadlineIn(int iSeconds)
{
    timespec t;
    clock_gettime(CLOCK_REALTIME, &t);
    t.tv_sec += iSeconds;
    return t;
}

struct FormFree
{
    void operator()(curl_httppost* p) const { curl_formfree(p); }
};
typedef std::unique_ptr<curl_httppost, FormFree> FormPtr;

// The job's form: its six named parts, then the file as a part streamed through the request's
// read callback from pStream, without a declared length.
FormPtr jobForm(const CXCEData& job, void* pStream)
{
    curl_httppost* pFirst = nullptr;
    curl_httppost* pLast = nullptr;
    const std::pair<const char*, const std::string*> vParts[] = {
        {"file_name", &job.fileName},
        {"fmt_in", &job.formatIn},
        {"fmt_out", &job.formatOut},
        {"destination_type", &job.destinationType},
        {"destination_folder", &job.destinationFolder},
        {"destination_credentials", &job.destinationCredentials},
    };
    bool bOk = true;
    for (const auto& part : vParts)
        bOk = bOk && curl_formadd(&pFirst, &pLast, CURLFORM_COPYNAME, part.first, CURLFORM_COPYCONTENTS,
                                  part.second->c_str(), CURLFORM_END) == CURL_FORMADD_OK;
    bOk = bOk && curl_formadd(&pFirst, &pLast, CURLFORM_COPYNAME, "file", CURLFORM_STREAM, pStream,
                              CURLFORM_END) == CURL_FORMADD_OK;
    FormPtr pForm(pFirst);
    if (!bOk)
        pForm.reset();
    return pForm;
}

}  // namespace

bool CyphreStorageStrategy::m_bEnd = true;
bool CyphreStorageStrategy::m_bDataReady = false;
bool CyphreStorageStrategy::m_bProcessed = false;
FILE* CyphreStorageStrategy::m_memDataChunk = nullptr;
// Made once for the process and never destroyed: a strategy that starts an upload while another
// one ends must find them usable.
pthread_mutex_t CyphreStorageStrategy::m_mp = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;
pthread_cond_t CyphreStorageStrategy::m_scvProcessingThread = PTHREAD_COND_INITIALIZER;
pthread_cond_t CyphreStorageStrategy::m_scvMainThread = PTHREAD_COND_INITIALIZER;
CyphreStorageStrategy* CyphreStorageStrategy::m_pOwner = nullptr;
bool CyphreStorageStrategy::m_bRequestOver = false;

std::string CyphreStorageStrategy::hostOf(const std::string& sBaseUrl)
{
    const size_t uSlashes = sBaseUrl.find("//");
    return uSlashes == std::string::npos ? sBaseUrl : sBaseUrl.substr(uSlashes + 2);
}

CyphreStorageStrategy::CyphreStorageStrategy() : m_tWorker(), m_bWorker(false) {}

CyphreStorageStrategy::CyphreStorageStrategy(const std::string& sCredential, const std::string& sBaseUrl)
    : m_sCredential(sCredential), m_sHost(hostOf(sBaseUrl)), m_tWorker(), m_bWorker(false)
{
}

CyphreStorageStrategy::~CyphreStorageStrategy()
{
    // A worker still running uses this object: it is ended and joined before the object goes.
    endWorker();
}

std::string CyphreStorageStrategy::itemUrl(const std::string& sPath) const
{
    std::string sEncoded;
    size_t uStart = 0;
    for (;;)
    {
        const size_t uSlash = sPath.find('/', uStart);
        sEncoded += utils::URLEncode(sPath.substr(uStart, uSlash == std::string::npos ? uSlash : uSlash - uStart));
        if (uSlash == std::string::npos)
            break;
        sEncoded += '/';
        uStart = uSlash + 1;
    }
    return kHttps + m_sHost + "/" + kDav + "/" + sEncoded;
}

std::string CyphreStorageStrategy::buildDownloadLink(const std::string& sHref) const
{
    return kHttps + m_sHost + "/" + kDav + "/!/" + sHref;
}

std::string CyphreStorageStrategy::getTitle(const std::string& sPath) const
{
    const size_t uSlash = sPath.rfind('/');
    return uSlash == std::string::npos ? "" : sPath.substr(uSlash + 1);
}

std::string CyphreStorageStrategy::getErrorDetails(const std::string& sReply) const
{
    const size_t uStart = sReply.find(kParagraph);
    const size_t uEnd = sReply.find(kParagraphEnd);
    if (uStart == std::string::npos || uEnd == std::string::npos)
        return "";
    const size_t uFrom = uStart + strlen(kParagraph);
    return uEnd > uFrom ? sReply.substr(uFrom, uEnd - uFrom) : "";
}

std::string CyphreStorageStrategy::davXML2JsonStrList(const std::string& sXml) const
{
    static const std::string sOpen = "<D:href>";
    static const std::string sClose = "</D:href>";
    std::string sResult = "[";
    size_t uOpen = sXml.find(sOpen);
    size_t uClose = uOpen == std::string::npos ? uOpen : sXml.find(sClose, uOpen);
    while (uOpen != std::string::npos && uClose != std::string::npos)
    {
        const std::string sHref = sXml.substr(uOpen + sOpen.size(), uClose - uOpen - sOpen.size());
        const std::string sTitle = getTitle(sHref);
        if (!sTitle.empty())
            sResult += "{\"" + Constants::sc_ItemDownloadLink + "\": \"" + buildDownloadLink(sHref) + "\"," + "\"" +
                       Constants::sc_ItemTitle + "\": \"" + sTitle + "\"},";
        uOpen = sXml.find(sOpen, uClose + sClose.size());
        uClose = uOpen == std::string::npos ? uOpen : sXml.find(sClose, uOpen);
    }
    if (!sResult.empty() && sResult.back() == ',')
        sResult.pop_back();
    return sResult + "]";
}

bool CyphreStorageStrategy::davRequest(const char* sMethod, const std::string& sPath,
                                       const std::vector<std::string>& vHeaders, const std::string& sBody,
                                       std::initializer_list<long> vExpected, Reply& reply, long& lCode,
                                       std::string& sError)
{
    Request request;
    request.sMethod = sMethod;
    request.sUrl = itemUrl(sPath);
    request.vHeaders = vHeaders;
    request.sUserPwd = m_sCredential;
    request.bBody = !sBody.empty();
    request.sBody = sBody;
    const bool bOk = performRequest(request, reply, vExpected, lCode, sError);
    if (!bOk && !reply.sBody.empty())
        sError = getErrorDetails(reply.sBody);
    return bOk;
}

bool CyphreStorageStrategy::createFolder(const std::string& sName, std::string& sFolderId, long& lCode,
                                         std::string& sError)
{
    Reply reply;
    const bool bOk = davRequest("MKCOL", sName, {"Accept: text/xml", "Depth: infinity", "Connection: keep-alive"},
                                "", {201}, reply, lCode, sError);
    auto* pLog = HX::LoggerWrapper::GetInstance();
    if (!bOk)
        noteFailure(reply, nullptr, sError,
                    "CyphreStorageStrategy::createFolder - error during curl_easy_perform: %s, curl err code: %d ");
    pLog->Write(22, "CyphreStorageStrategy::createFolder : response: %s ", reply.sBody.c_str());
    if (bOk)
        sFolderId = sName;
    return bOk;
}

bool CyphreStorageStrategy::deleteItem(const std::string& sItem, long& lCode, std::string& sError)
{
    Reply reply;
    const bool bOk = davRequest("DELETE", sItem, {"Accept: text/xml", "Depth: infinity", "Connection: keep-alive"},
                                "", {204}, reply, lCode, sError);
    auto* pLog = HX::LoggerWrapper::GetInstance();
    if (!bOk)
        noteFailure(reply, nullptr, sError,
                    "CyphreStorageStrategy::deleteItem - error during curl_easy_perform: %s, curl err code: %d ");
    pLog->Write(22, "CyphreStorageStrategy::deleteItem: response: %s ", reply.sBody.c_str());
    return bOk;
}

bool CyphreStorageStrategy::innerListFiles(const std::string& sPath, const std::string& sContentType,
                                           std::string& sList, long& lCode, std::string& sError)
{
    const std::string sVideo = "<prop><getcontenttype>" + Constants::sc_ContentTypeVideo + "</getcontenttype></prop> ";
    const std::string sImage = "<prop><getcontenttype>" + Constants::sc_ContentTypeImage + "</getcontenttype></prop> ";
    std::string sFilter;
    if (sContentType.empty())
        sFilter = sVideo + sImage;
    else if (sContentType == Constants::sc_ContentTypeVideo)
        sFilter = sVideo;
    else if (sContentType == Constants::sc_ContentTypeImage)
        sFilter = sImage;
    const std::string sBody =
        "<?xml version=\"1.0\" encoding=\"utf-8\" ?> <propfind xmlns=\"DAV:\"> " + sFilter + "</propfind> ";
    Reply reply;
    const bool bOk = davRequest("PROPFIND", sPath,
                                {"Accept: text/xml", "Depth: 1", "Content-Type: text/xml", "Connection: keep-alive"},
                                sBody, {207}, reply, lCode, sError);
    auto* pLog = HX::LoggerWrapper::GetInstance();
    if (!bOk)
        noteFailure(reply, nullptr, sError,
                    "CyphreStorageStrategy::listStoredFiles - error during curl_easy_perform: %s, curl err code: %d ");
    pLog->Write(22, "CyphreStorageStrategy::listStoredFiles - response %s ", reply.sBody.c_str());
    if (bOk || reply.sBody.empty())
        sList = davXML2JsonStrList(reply.sBody);
    return bOk;
}

bool CyphreStorageStrategy::listStoredFiles(const std::string& sFolder, std::string& sList, long& lCode,
                                            std::string& sError)
{
    return innerListFiles(sFolder, "", sList, lCode, sError);
}

bool CyphreStorageStrategy::listRecordings(const std::string& sFolder, std::string& sList, long& lCode,
                                           std::string& sError)
{
    return innerListFiles(sFolder, Constants::sc_ContentTypeVideo, sList, lCode, sError);
}

bool CyphreStorageStrategy::listSnapshots(const std::string& sFolder, std::string& sList, long& lCode,
                                          std::string& sError)
{
    return innerListFiles(sFolder, Constants::sc_ContentTypeImage, sList, lCode, sError);
}

bool CyphreStorageStrategy::setDoNotDelete(const std::string& sItemPath, long& lCode, std::string& sError)
{
    const std::string sBody = std::string("<?xml\tversion=\"1.0\"?><d:propertyupdate\txmlns:d=\"DAV:\"\txmlns:c=\"") +
                              kPropertyNamespace +
                              "\"><d:set><d:prop><c:do-not-delete/></d:prop></d:set></d:propertyupdate>";
    Reply reply;
    return davRequest("PROPPATCH", sItemPath, {"Accept: text/xml", "Content-Type: text/xml", "Connection: keep-alive"},
                      sBody, {207}, reply, lCode, sError);
}

bool CyphreStorageStrategy::takeUploadReply(bool bOk, const Reply& reply, const std::string& sPath, bool bMakeRoom,
                                            const char* sMissingLink, std::string& sResultJson,
                                            std::string& sDeletedJson, std::string& sError) const
{
    if (bOk || reply.sBody.empty())
    {
        const std::string sTitle = getTitle(sPath);
        const std::string sLink = utils::getHTTPHeaderValue(reply.sHeaders, kPublicLink);
        if (sLink.empty())
        {
            HX::LoggerWrapper::GetInstance()->Write(1, sMissingLink, reply.sHeaders.c_str());
            sResultJson.clear();
        }
        else
        {
            const std::string sTag =
                StringUtils::Replace(utils::getHTTPHeaderValue(reply.sHeaders, Constants::sc_ETag), "\"", "");
            uint64_t uTag = utils::conversion::u64HexToDec(sTag);
            if (uTag == 0)
            {
                timeval now;
                gettimeofday(&now, nullptr);
                uTag = static_cast<uint64_t>(now.tv_sec) * 1000000u + static_cast<uint64_t>(now.tv_usec);
            }
            sResultJson = "{\"" + Constants::sc_ItemDownloadLink + "\": \"" + buildDownloadLink(sLink) + "\"," + "\"" +
                          Constants::sc_ETag + "\": \"" + utils::conversion::ui64tos(uTag) + "\"," + "\"" +
                          Constants::sc_ItemTitle + "\": \"" + sTitle + "\"}";
        }
        if (bMakeRoom)
        {
            const std::string s64 = utils::getHTTPHeaderValue(reply.sHeaders, kDeletedJson);
            std::string sDecoded(s64.size() / 4 * 3 + 3, '\0');
            const size_t uLength = modp_b64_decode(&sDecoded[0], s64.data(), s64.size());
            sDeletedJson = uLength == static_cast<size_t>(-1) ? "" : sDecoded.substr(0, uLength);
        }
    }
    if (!bOk && !reply.sBody.empty())
        sError = getErrorDetails(reply.sBody);
    return bOk;
}

bool CyphreStorageStrategy::innerUploadFile(const std::string& /*sFolderId*/, const std::string& sPath, bool bMakeRoom,
                                            unsigned int uSize, curl_read_callback pReadCallback, FILE* pStream,
                                            std::string& sResultJson, std::string& sDeletedJson, long& lCode,
                                            std::string& sError, const std::vector<std::string>& vHeaders)
{
    Request request;
    request.sMethod = "PUT";
    request.sUrl = itemUrl(sPath);
    request.vHeaders = {"Content-Type: application/octet-stream", "Connection: keep-alive", "X-Public-Link: true",
                        "X-Cyphre-Create-Parent: true"};
    if (bMakeRoom)
        request.vHeaders.push_back("X-Cyphre-Make-Room: true; etag");
    request.vHeaders.insert(request.vHeaders.end(), vHeaders.begin(), vHeaders.end());
    request.sUserPwd = m_sCredential;
    request.pReadFunction = pReadCallback;
    request.pReadData = pStream;
    request.iInFileSize = uSize;
    request.bReadHeaders = true;

    auto* pLog = HX::LoggerWrapper::GetInstance();
    // A transfer the connection broke off is sent again from the start once: the data is at hand
    // and a PUT replaces what the first one left.
    const long lStart = pStream ? ftell(pStream) : -1;
    Reply reply;
    bool bOk = false;
    for (int iAttempt = 0;; ++iAttempt)
    {
        bOk = performRequest(request, reply, {201, 204}, lCode, sError);
        if (!bOk)
            noteFailure(reply, nullptr, sError,
                        "CyphreStorageStrategy::innerUploadFile - error during curl_easy_perform: %s, curl err code: "
                        "%d ");
        pLog->Write(22, "CyphreStorageStrategy::innerUploadFile : response: %s ", reply.sBody.c_str());
        const bool bDropped = !bOk && (reply.result != CURLE_OK || lCode == 0);
        if (!bDropped || iAttempt > 0 || lStart < 0 || fseek(pStream, lStart, SEEK_SET) != 0)
            break;
        clearerr(pStream);
    }
    return takeUploadReply(bOk, reply, sPath, bMakeRoom, "CyphreStorageStrategy::innerUploadFile : public link is "
                                                         "empty for response: %s",
                           sResultJson, sDeletedJson, sError);
}

bool CyphreStorageStrategy::innerUploadFileCXCE(unsigned int /*uSize*/, curl_read_callback pReadCallback,
                                                FILE* pStream, std::string& sResultJson, const CXCEData& job,
                                                long& lCode, std::string& sError)
{
    FormPtr pForm = jobForm(job, pStream);
    if (!pForm)
    {
        lCode = 0;
        sError = "the job's form cannot be made";
        return false;
    }
    Request request;
    request.sMethod = "POST";
    request.sUrl = job.apiUrl;
    request.vHeaders = {"Connection: keep-alive", "Transfer-Encoding: chunked", "Authorization: Token token=" + job.apiKey};
    request.pForm = pForm.get();
    request.pReadFunction = pReadCallback;
    Reply reply;
    const bool bOk = performRequest(request, reply, {200}, lCode, sError);
    auto* pLog = HX::LoggerWrapper::GetInstance();
    if (!bOk)
        noteFailure(reply, nullptr, sError,
                    "CyphreStorageStrategy::innerUploadFileCXCE - error during curl_easy_perform: %s, curl err code: "
                    "%d ");
    pLog->Write(22, "CyphreStorageStrategy::innerUploadFileCXCE : response: %s ", reply.sBody.c_str());
    if (bOk || reply.sBody.empty())
        sResultJson = reply.sBody;
    else
        sError = getErrorDetails(reply.sBody);
    return bOk;
}

bool CyphreStorageStrategy::uploadVideoFile(const std::string& sFolderId, const std::string& sName,
                                            unsigned int uSize, curl_read_callback pReadCallback, FILE* pStream,
                                            std::string& sResultJson, std::string& sDeletedJson, long& lCode,
                                            std::string& sError, const std::vector<std::string>& vHeaders,
                                            const CXCEData& job)
{
    if (!job.empty())
        return innerUploadFileCXCE(uSize, pReadCallback, pStream, sResultJson, job, lCode, sError);
    return innerUploadFile(sFolderId, sName, true, uSize, pReadCallback, pStream, sResultJson, sDeletedJson, lCode,
                           sError, vHeaders);
}

bool CyphreStorageStrategy::uploadImageFile(const std::string& sFolderId, const std::string& sName,
                                            unsigned int uSize, curl_read_callback pReadCallback, FILE* pStream,
                                            std::string& sResultJson, std::string& sDeletedJson, long& lCode,
                                            std::string& sError)
{
    return innerUploadFile(sFolderId, sName, true, uSize, pReadCallback, pStream, sResultJson, sDeletedJson, lCode,
                           sError, {});
}

bool CyphreStorageStrategy::uploadVideoFile(const std::string& sFolderId, const std::string& sName,
                                            unsigned int uSize, curl_read_callback pReadCallback, FILE* pStream,
                                            std::string& sResultJson, long& lCode, std::string& sError,
                                            const CXCEData& job)
{
    if (!job.empty())
        return innerUploadFileCXCE(uSize, pReadCallback, pStream, sResultJson, job, lCode, sError);
    std::string sDeleted;
    return innerUploadFile(sFolderId, sName, false, uSize, pReadCallback, pStream, sResultJson, sDeleted, lCode,
                           sError, {});
}

bool CyphreStorageStrategy::uploadImageFile(const std::string& sFolderId, const std::string& sName,
                                            unsigned int uSize, curl_read_callback pReadCallback, FILE* pStream,
                                            std::string& sResultJson, long& lCode, std::string& sError)
{
    std::string sDeleted;
    return innerUploadFile(sFolderId, sName, false, uSize, pReadCallback, pStream, sResultJson, sDeleted, lCode,
                           sError, {});
}

bool CyphreStorageStrategy::refreshToken(const std::string&, const std::string&, const std::string&, std::string&,
                                         std::string&, long&, std::string&)
{
    return true;
}

bool CyphreStorageStrategy::makePublicLink(const std::string&, std::string&, long&, std::string&)
{
    return true;
}

bool CyphreStorageStrategy::removePublicLink(const std::string&, long&, std::string&)
{
    return true;
}

bool CyphreStorageStrategy::getItemInformation(const std::string&, std::string&, long&, std::string&)
{
    return true;
}

bool CyphreStorageStrategy::getItemThumbnail(const std::string&, std::string&, long&, std::string&)
{
    return true;
}

bool CyphreStorageStrategy::startImageUpload(const std::string&, const std::string&, long&, std::string&)
{
    return false;
}

bool CyphreStorageStrategy::throttlingCooldownNeeded(const long&, const std::string&)
{
    return false;
}

bool CyphreStorageStrategy::startVideoUpload(const std::string& /*sFolderId*/, const std::string& sName, long& lCode,
                                             std::string& sError, const std::vector<std::string>& vHeaders,
                                             const CXCEData& job)
{
    {
        Locker lock(m_mp);
        // The mark is taken from the start until the worker is joined, so an upload that is
        // ending still keeps the next one out.
        if (m_pOwner)
        {
            lCode = 1;
            sError = "Another chunked upload in progress";
            return false;
        }
        m_pOwner = this;
        m_bDataReady = false;
        m_bProcessed = false;
        m_bRequestOver = false;
        m_bEnd = false;
    }
    m_cxceData = job;
    m_vHeaders = vHeaders;
    m_sFilePath = sName;
    lCode = 0;
    sError.clear();
    m_sResultJson.clear();
    m_sDeletedJson.clear();
    if (pthread_create(&m_tWorker, nullptr, &CyphreStorageStrategy::perform_work, this) != 0)
    {
        HX::LoggerWrapper::GetInstance()->Write(1, "CyphreStorageStrategy::startVideoUpload: main: failed to create "
                                                   "thread");
        Locker lock(m_mp);
        m_bEnd = true;
        m_pOwner = nullptr;
        return false;
    }
    m_bWorker = true;
    return true;
}

bool CyphreStorageStrategy::sendData(const char* pBuffer, unsigned int uSize, long& lCode, std::string& sError)
{
    if (!pBuffer)
    {
        lCode = 1;
        sError = "pBuffer is NULL";
        return false;
    }
    Locker lock(m_mp);
    if (!m_bWorker || m_pOwner != this || m_bEnd)
    {
        lCode = 1;
        sError = "No chunked upload in progress";
        return false;
    }
    if (m_bRequestOver)
    {
        sError = "The upload request has ended";
        return false;
    }
    m_memDataChunk = fmemopen(const_cast<char*>(pBuffer), uSize, "rb");
    if (!m_memDataChunk)
    {
        lCode = 1;
        sError = "Could not open data in memory";
        return false;
    }
    m_bDataReady = true;
    m_bProcessed = false;
    pthread_cond_signal(&m_scvProcessingThread);
    bool bTaken = false;
    for (int iWait = 0; iWait < kHandOverWaits; ++iWait)
    {
        if (m_bProcessed || m_bEnd || m_bRequestOver)
            break;
        const timespec deadline = deadlineIn(kHandOverWaitSeconds);
        pthread_cond_timedwait(&m_scvMainThread, &m_mp, &deadline);
    }
    bTaken = m_bProcessed || (m_bEnd && !m_bRequestOver);
    if (!bTaken && !m_bRequestOver)
        HX::LoggerWrapper::GetInstance()->Write(
            1, "CyphreStorageStrategy::sendData : sendData timed out for %d seconds -> exiting ",
            kHandOverWaits * kHandOverWaitSeconds);
    if (!bTaken && m_bRequestOver)
        sError = "The upload request has ended";
    m_bDataReady = false;
    m_bProcessed = false;
    fclose(m_memDataChunk);
    m_memDataChunk = nullptr;
    return bTaken;
}

bool CyphreStorageStrategy::finalizeUpload(std::string& sResultJson, std::string& sDeletedJson, long& lCode,
                                           std::string& sError)
{
    lCode = 0;
    sError.clear();
    // Only the strategy whose start succeeded ends its upload; any other call joins nothing.
    if (!m_bWorker)
        return false;
    endWorker();
    sResultJson = m_sResultJson;
    sDeletedJson = m_sDeletedJson;
    m_cxceData = CXCEData();
    return true;
}

void CyphreStorageStrategy::endWorker()
{
    if (!m_bWorker)
        return;
    {
        Locker lock(m_mp);
        m_bEnd = true;
        pthread_cond_broadcast(&m_scvMainThread);
        pthread_cond_broadcast(&m_scvProcessingThread);
    }
    pthread_join(m_tWorker, nullptr);
    m_bWorker = false;
    Locker lock(m_mp);
    m_bRequestOver = false;
    m_pOwner = nullptr;
}

void* CyphreStorageStrategy::perform_work(void* pStrategy)
{
    CyphreStorageStrategy* pSelf = static_cast<CyphreStorageStrategy*>(pStrategy);
    if (!pSelf)
        return nullptr;
    {
        Locker lock(m_mp);
        while (!m_bDataReady && !m_bEnd)
            pthread_cond_wait(&m_scvProcessingThread, &m_mp);
    }
    long lCode = 0;
    std::string sError;
    if (pSelf->m_cxceData.empty())
        pSelf->innerSendData(lCode, sError);
    else
        pSelf->innerSendDataCXCE(lCode, sError);
    Locker lock(m_mp);
    m_bRequestOver = true;
    pthread_cond_broadcast(&m_scvMainThread);
    return nullptr;
}

size_t CyphreStorageStrategy::read_callback(char* pBuffer, size_t uSize, size_t uCount, void* /*pStream*/)
{
    Locker lock(m_mp);
    for (;;)
    {
        while (!m_bDataReady && !m_bEnd)
        {
            const timespec deadline = deadlineIn(kHandOverWaitSeconds);
            pthread_cond_timedwait(&m_scvProcessingThread, &m_mp, &deadline);
        }
        if (m_bEnd)
            return 0;  // the body ends here and the request completes
        const size_t n = m_memDataChunk ? fread(pBuffer, 1, uSize * uCount, m_memDataChunk) : 0;
        if (n > 0)
            return n;
        m_bDataReady = false;
        m_bProcessed = true;
        pthread_cond_signal(&m_scvMainThread);
    }
}

bool CyphreStorageStrategy::innerSendData(long& lCode, std::string& sError)
{
    Request request;
    request.sMethod = "PUT";
    request.sUrl = itemUrl(m_sFilePath);
    request.vHeaders = {"Accept: text/xml",
                        "Connection: keep-alive",
                        "Transfer-Encoding: chunked",
                        "Content-Type: application/octet-stream",
                        "X-Public-Link: true",
                        "X-Cyphre-Create-Parent: true",
                        "X-Cyphre-Make-Room: true; etag"};
    request.vHeaders.insert(request.vHeaders.end(), m_vHeaders.begin(), m_vHeaders.end());
    request.sUserPwd = m_sCredential;
    request.pReadFunction = &CyphreStorageStrategy::read_callback;
    request.bReadHeaders = true;
    request.lLowSpeedLimit = kLowSpeedBytes;
    request.lLowSpeedTime = kLowSpeedSeconds;
    Reply reply;
    const bool bOk = performRequest(request, reply, {201, 204}, lCode, sError);
    return takeUploadReply(bOk, reply, m_sFilePath, true,
                           "CyphreStorageStrategy::innerSendData : public link is empty for response: %s",
                           m_sResultJson, m_sDeletedJson, sError);
}

bool CyphreStorageStrategy::innerSendDataCXCE(long& lCode, std::string& sError)
{
    // The file part's bytes come from read_callback, which reads the current chunk; the pointer
    // only marks the part as streamed.
    FormPtr pForm = jobForm(m_cxceData, this);
    if (!pForm)
        return false;
    Request request;
    request.sMethod = "POST";
    request.sUrl = m_cxceData.apiUrl;
    request.vHeaders = {"Authorization: Token token=" + m_cxceData.apiKey, "Accept: application/json",
                        "Connection: keep-alive", "Transfer-Encoding: chunked"};
    request.pForm = pForm.get();
    request.pReadFunction = &CyphreStorageStrategy::read_callback;
    request.lLowSpeedLimit = kLowSpeedBytes;
    request.lLowSpeedTime = kLowSpeedSeconds;
    Reply reply;
    const bool bOk = performRequest(request, reply, {200}, lCode, sError);
    if (bOk || reply.sBody.empty())
        m_sResultJson = reply.sBody;
    else
        sError = getErrorDetails(reply.sBody);
    return bOk;
}
}  // namespace storage
