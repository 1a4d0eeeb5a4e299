// storage::AmbrelStorageClient: the object-store requests of a signed upload (a whole object in
// one PUT, or a multipart upload: initiate, parts, complete, abort) and the entries of a signing
// request. Every request carries the map it was signed with plus "Authorization: AWS id:sig".
#ifndef STORAGE_AMBRELSTORAGECLIENT_H
#define STORAGE_AMBRELSTORAGECLIENT_H

#include <map>
#include <string>

#include "AmbrelStorageCore.h"

namespace storage
{
class AmbrelStorageClient
{
public:
    AmbrelStorageClient() = delete;

    // POST https://bucket.host/key (key ends in "?uploads"); the upload id from the reply's
    // "<UploadId>" (left alone without one). The map is cleared afterwards. Returns the status.
    static int InitializeMultipartUpload(HX::AmbrelStorage* pOwner, HeaderMap& mapHeaders,
                                         const std::string& sAuthorization, const std::string& sHost,
                                         const std::string& sBucket, const std::string& sKey, std::string& sUploadId);
    // PUT of a file (its base name is the object name) or of iLength bytes at pData to
    // https://bucket.host/key. The ETag of the reply goes to sETag (unchanged without one).
    // Returns the status, or -1 without file and data or without a bucket. sContentType is not
    // read: the content type travels in the map.
    static int StoreFile(HX::AmbrelStorage* pOwner, std::string& sETag, HeaderMap& mapHeaders,
                         const std::string& sAuthorization, const std::string& sHost, const std::string& sBucket,
                         const std::string& sContentType, const std::string& sFilePath, const unsigned char* pData,
                         size_t iLength, const std::string& sKey);
    // POST of the part list (BuildMultipartCopyBody) to https://bucket.host/key (key ends in
    // "?uploadId=..."). sBodyOut (may be null) gets the reply body: a store may answer 200 with
    // an <Error> in it. sUploadId is not read.
    static int FinalizeMultipartUpload(HX::AmbrelStorage* pOwner, HeaderMap& mapHeaders,
                                       const std::string& sAuthorization, const std::string& sHost,
                                       const std::string& sBucket, const std::string& sKey, const std::string& sBody,
                                       const std::string& sUploadId, std::string* sBodyOut = nullptr);
    // DELETE https://bucket.host/key?uploadId=id.
    static int AbortMultipartUpload(HX::AmbrelStorage* pOwner, HeaderMap& mapHeaders,
                                    const std::string& sAuthorization, const std::string& sHost,
                                    const std::string& sBucket, const std::string& sKey, const std::string& sUploadId);
    // "<CompleteMultipartUpload><Part><PartNumber>n</PartNumber><ETag>e</ETag></Part>...
    // </CompleteMultipartUpload>" with the parts in ascending numeric order of their numbers.
    static std::string BuildMultipartCopyBody(const std::multimap<std::string, std::string>& mapParts);
    // One entry of a signing request, {"Index","Method","Key","Headers":[{"Key","Value"}...]},
    // after a "Date" of now is added to the map when it has none. Values are written as given
    // (a quote the value needs is passed already escaped). sPK_Device is not used.
    static void GetAuthorizationJSON(HeaderMap& mapHeaders, std::string& sEntry, const std::string& sMethod,
                                     const std::string& sKey, const std::string& sPK_Device, const std::string& sIndex);
};
}  // namespace storage

#endif
