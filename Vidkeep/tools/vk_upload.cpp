// vk_upload [--root DIR] FILE: stores one clip the way the recorder does when the account has no
// cloud drive: configuration, a storage session, the simple uploader. Prints the store answer on
// standard output, or the failure on standard error (exit status 1).
#include <curl/curl.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "KolderRoot.h"
#include "Recorder/Conf.h"
#include "Recorder/Logger.h"
#include "Recorder/RecordManager.h"
#include "Uploader/SimpleUploader.h"

int main(int argc, char** argv)
{
    int i = 1;
    if (i + 1 < argc && strcmp(argv[i], "--root") == 0)
    {
        KolderRoot::Set(argv[i + 1]);
        i += 2;
    }
    if (i + 1 != argc)
    {
        fprintf(stderr, "Usage: vk_upload [--root DIR] FILE\n");
        return 2;
    }
    const std::string sFile = argv[i];
    curl_global_init(CURL_GLOBAL_ALL);

    quelo::RecordManager manager;
    if (!quelo::Conf::Parse(manager.GetStorageConf()))
    {
        fprintf(stderr, "Failed to parse configuration file.\n");
        return 1;
    }
    quelo::Session session;
    if (!manager.AcquireSession(manager.GetStorageConf().StorageServer, session))
    {
        fprintf(stderr, "Failed to acquire a storage session.\n");
        return 1;
    }
    quelo::SimpleUploader uploader(manager.GetStorageConf(), session);
    std::string sResult;
    int httpCode = 0;
    if (!uploader.upload(sFile, sResult, httpCode, {}, storage::CXCEData()))
    {
        fprintf(stderr, "File failed to upload. (HTTP status %d)\n", httpCode);
        return 1;
    }
    std::string sStoreId, sKey, sAnswer;
    quelo::Uploader::parseStoreResponse(sResult, sStoreId, sKey);
    quelo::Uploader::buildStoreResponse(sStoreId, sKey, sAnswer);
    printf("%s\n", sAnswer.c_str());
    curl_global_cleanup();
    return 0;
}
