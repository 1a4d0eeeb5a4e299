// quelo::SimpleUploader: stores a clip on the media service with its "store" request.
//
// Below 3,000,000 bytes the clip goes as one multipart request (the JSON part and the whole file
// as "Data"); from 3,000,000 bytes on it is streamed from disk in chunked transfer encoding, so a
// large clip is never held in memory. A request that ends without a status (a dropped
// connection) or with 500 to 599 is sent again from the start of the file, twice at most, 2 s and
// 4 s apart; a clip counts as stored only when a 2xx reply carries a store answer.
#ifndef VIDKEEP_UPLOADER_SIMPLEUPLOADER_H
#define VIDKEEP_UPLOADER_SIMPLEUPLOADER_H

#include "Uploader/Uploader.h"

namespace quelo
{
class SimpleUploader : public Uploader
{
public:
    SimpleUploader(const StorageConf& conf, const Session& session);
    ~SimpleUploader() override;

    // See Uploader::upload. `headers` and `cxce` are not used. After a request was made,
    // sResult holds the last reply's body and httpCode its status.
    bool upload(const std::string& sFile, std::string& sResult, int& httpCode,
                const std::vector<std::string>& headers, const storage::CXCEData& cxce) override;

    // Files of this size and above are streamed.
    static constexpr unsigned long long kChunkedFrom = 3000000;
    // Attempts of one store request, and the pause before each repeat (milliseconds).
    static constexpr int kAttempts = 3;
    static const int kRetryPauseMs[kAttempts - 1];
};
}  // namespace quelo

#endif
