// HX::AwsParameters and the signing requests to the storage server: the client describes each
// object-store request (method, signed key, headers) and the server answers with the store's
// location and one signature per request, so the store's secret never reaches the controller.
#ifndef STORAGE_AWSPARAMETERS_H
#define STORAGE_AWSPARAMETERS_H

#include <list>
#include <string>

#include "AmbrelStorageCore.h"

namespace HX
{
class NetworkHost;

// One signed part upload, as the signing reply gives it.
struct AwsParameters
{
    std::string authorization;  // "AWS " + access key id + ":" + signature: a secret, never logged
    std::string host;
    std::string date;           // the Date to send with the part
    std::string bucket;
    std::string key;            // the signed key (object name and sub-resource)
    int index = 0;
};

// The members of a signing reply that the requests use.
struct AwsSignature
{
    std::string host, bucket, prefix, accessKeyId;
    std::list<AwsParameters> entries;  // in reply order
};

// POSTs the signing request sRequests (the "Requests" entries, comma-separated) for sPK_Device to
// https://sServer/storage/storage/method/1/parameters and reads the reply into out. Returns the
// status, or 0 when no request was made (no session or server) or no body came. A reply whose
// host, bucket, prefix or entries could not go into a URL or header is refused (level 1, 0).
int RequestAwsSignatures(const std::string& sServer, const std::string& sSessionId, const std::string& sPK_Device,
                         const std::string& sRequests, AwsSignature& out, const char* sNoReplyLine);

// Signs one request (index "0") of method sMethod and signed key sKey with the map (plus
// "Content-Type" when sContentType is not empty, and a Date). On a reply body sets the prefix,
// host, bucket, sKey (the entry's key) and the authorization (the last entry's). A 401 with
// pEngine fetches a new session into sSessionId/sServer (the request is not repeated). Returns
// the status, or 0 without a request or a reply body.
int RetrieveAwsParameters(storage::HeaderMap& mapHeaders, const std::string& sMethod, std::string& sServer,
                          std::string& sSessionId, const std::string& sContentType, const std::string& sPK_Device,
                          std::string& sBucket, std::string& sKey, std::string& sAuthorization, std::string& sHost,
                          std::string& sPrefix, NetworkHost* pEngine = nullptr);

// Signs the part uploads iFirst .. iEnd-1 of upload sUploadId of sObjectName and appends one entry
// per reply entry to listParameters. sPrefix is not used. Returns the status, or 0 as above.
int RetrieveMultipleAwsParameters(int iFirst, int iEnd, const std::string& sPrefix, const std::string& sObjectName,
                                  const std::string& sUploadId, const std::string& sPK_Device,
                                  const std::string& sServer, const std::string& sSessionId,
                                  std::list<AwsParameters>& listParameters);
}  // namespace HX

#endif
