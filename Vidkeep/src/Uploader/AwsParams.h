// quelo::AwsParams: one object-store request as the storage server signed it.
#ifndef VIDKEEP_UPLOADER_AWSPARAMS_H
#define VIDKEEP_UPLOADER_AWSPARAMS_H

#include <string>

namespace quelo
{
struct AwsParams
{
    AwsParams() = default;
    AwsParams(std::string authorization, std::string host, std::string date, std::string bucket, std::string key,
              std::string index, std::string fileName, std::string prefix, std::string accessKeyId)
        : Authorization(std::move(authorization)), Host(std::move(host)), Date(std::move(date)),
          Bucket(std::move(bucket)), Key(std::move(key)), Index(std::move(index)), FileName(std::move(fileName)),
          Prefix(std::move(prefix)), AccessKeyId(std::move(accessKeyId))
    {
    }

    // One "Name: value\n" line per member but Index.
    std::string toString() const
    {
        return "Authorization: " + Authorization + "\nHost: " + Host + "\nDate: " + Date + "\nBucket: " + Bucket +
               "\nKey: " + Key + "\nFileName: " + FileName + "\nPrefix: " + Prefix + "\nAccessKeyId: " + AccessKeyId +
               "\n";
    }

    std::string Authorization;  // "AWS " + AccessKeyId + ":" + signature
    std::string Host;
    std::string Date;
    std::string Bucket;
    std::string Key;
    std::string Index;
    std::string FileName;
    std::string Prefix;
    std::string AccessKeyId;
};
}  // namespace quelo

#endif
