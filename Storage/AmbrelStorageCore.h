// storage::AmbrelStorageCore: one request to the S3-compatible object store, with the transfer
// callbacks that read the body from memory or a file and collect the reply. The owner's abort
// flag cuts a running transfer short at its next callback.
//
// Also the helpers the signed requests share: the header map (iterated in byte order of the
// names, which is the order the signing service signs them in), the HTTP date, and the checks a
// text from a reply must pass before it goes into a URL or a header line.
#ifndef STORAGE_AMBRELSTORAGECORE_H
#define STORAGE_AMBRELSTORAGECORE_H

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>

struct curl_slist;

namespace HX
{
class AmbrelStorage;
}

namespace storage
{
// Header name to value; names iterate in ascending byte order.
typedef std::multimap<std::string, std::string> HeaderMap;

// What ExecuteRequest does with the handle.
enum ActionType
{
    CreateBucket = 0,
    GetBucket = 1,
    GetObject = 2,
    DeleteBucket = 3,
    Put = 4,
    Post = 5,
    ListObjects = 6,
    Delete = 7,
    Head = 8,
};

// One request's state, handed to every callback.
struct AmbrelTransfer
{
    const unsigned char* pData = nullptr;  // the body in memory; not owned
    size_t iSize = 0;
    size_t iOffset = 0;                    // bytes of pData already given to libcurl
    HX::AmbrelStorage* pOwner = nullptr;   // its m_bAbort stops the transfer; may be null
    FILE* pFile = nullptr;                 // the body as an open file; not owned
    std::string sHeaders;                  // the reply's header lines
    std::string sBody;                     // the reply's body
};

class AmbrelStorageCore
{
public:
    AmbrelStorageCore() = delete;

    // One request: sUrl with kind eAction, the map's headers plus "Authorization: " sAuthorization
    // (added to the map), sBody as the body of a POST, or for a Put pFile (when not null) or
    // iLength bytes at pData. The reply's header and body texts go to the outputs. Returns the
    // HTTP status, 0 when no answer came, -1 when the URL or the authorization is empty or no
    // handle could be made (nothing is sent then). iSpare is not read.
    static int ExecuteRequest(HX::AmbrelStorage* pOwner, int iSpare, const std::string& sUrl, ActionType eAction,
                              std::string& sHeadersOut, std::string& sBodyOut, HeaderMap& mapHeaders,
                              const std::string& sAuthorization, const std::string& sBody, FILE* pFile,
                              const unsigned char* pData, size_t iLength);
    // Installs the callbacks and the method of eAction on the handle.
    static void setRequestMethod(void* pCurl, ActionType eAction);

    // libcurl callbacks; each returns 0 at once without a context or when its owner aborts.
    static size_t setCreateBucketData(char* pDest, size_t iSize, size_t iCount, void* pTransfer);
    static size_t setPutData(char* pDest, size_t iSize, size_t iCount, void* pTransfer);
    static size_t setPutFileData(char* pDest, size_t iSize, size_t iCount, void* pTransfer);
    static size_t getHeaderData(char* pData, size_t iSize, size_t iCount, void* pTransfer);
    static size_t getS3Data(char* pData, size_t iSize, size_t iCount, void* pTransfer);
};
}  // namespace storage

namespace helpers
{
// The current time (KolderUtils clock) as an HTTP date, "%a, %d %b %Y %H:%M:%S GMT" in UTC with
// English names whatever the locale.
std::string Date();
// Appends one "Name: value" line per map entry, in the map's order, and returns the list (a
// value left empty gives "Name:", which keeps libcurl from sending a header of its own).
curl_slist* addHeadersToCurlSList(curl_slist* pList, const storage::HeaderMap& mapHeaders);

// Reply texts that become parts of URLs or header lines: printable ASCII, no blank, no quote or
// backslash, no "..", at most iMax bytes. A host or bucket also holds no "/", "?", "@" or "&".
bool UrlText(const std::string& s, size_t iMax = 1024);
bool HostText(const std::string& s);
// The value of the "ETag" header of sHeaders (utils::getHTTPHeaderValue), quotes removed; "" when there
// is none or it is not a plain text of at most 256 bytes.
std::string ETagOf(const std::string& sHeaders);
// An object-store reply as it may be logged: the signature a store echoes in its error
// ("<SignatureProvided>") shown as "***".
std::string MaskedStoreReply(const std::string& sText);
}  // namespace helpers

#endif
