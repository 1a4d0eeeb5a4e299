// vk_upload [--root DIR] [--multipart|--aws] FILE: stores one clip the way the recorder does when
// the account has no cloud drive: configuration, a storage session, the simple uploader (or the
// part uploader to the media service, or the signed upload to the object store). Prints the
// store answer on standard output, or the failure on standard error (exit status 1); the usage on
// --help (0) and after a wrong argument (2). Its log goes to the root's "/var/log/vesk/".
#include <curl/curl.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "KolderRoot.h"
#include "ToolUsage.h"
#include "Recorder/Conf.h"
#include "Recorder/Logger.h"
#include "Recorder/RecordManager.h"
#include "Uploader/AwsUploader.h"
#include "Uploader/MultipartUploader.h"
#include "Uploader/SimpleUploader.h"

namespace
{
const char kUsage[] =
    "usage: vk_upload [--root DIR] [--multipart|--aws] FILE\n"
    "  stores FILE on the account's storage (servers.conf, PK_AccessPoint, PK_Account and HW_Key\n"
    "  under DIR/etc/vesk/) and prints the store answer";
}  // namespace

int main(int argc, char** argv)
{
    if (ToolUsage::AsksHelp(argc, argv))
        return ToolUsage::Help(kUsage);
    int i = 1;
    if (i + 1 < argc && strcmp(argv[i], "--root") == 0)
    {
        KolderRoot::Set(argv[i + 1]);
        i += 2;
    }
    std::string sMode;
    if (i < argc && (strcmp(argv[i], "--multipart") == 0 || strcmp(argv[i], "--aws") == 0))
        sMode = argv[i++];
    if (i + 1 != argc || argv[i][0] == '-')
        return ToolUsage::Wrong(kUsage);
    const std::string sFile = argv[i];
    KolderRoot::MakeFolders("/tmp");
    struct stat st;
    if (stat(KolderRoot::Path(sFile).c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    {
        fprintf(stderr, "vk_upload: %s is no file (the path is taken under the root)\n",
                KolderRoot::Path(sFile).c_str());
        return 1;
    }
    curl_global_init(CURL_GLOBAL_ALL);

    quelo::RecordManager manager;
    if (!quelo::Conf::Parse(manager.GetStorageConf()))
    {
        fprintf(stderr, "vk_upload: cannot read the configuration: %s\n",
                quelo::LoggerWrapper::Why("see the log").c_str());
        return 1;
    }
    quelo::Session session;
    if (!manager.AcquireSession(manager.GetStorageConf().StorageServer, session))
    {
        fprintf(stderr, "vk_upload: no storage session: %s\n", quelo::LoggerWrapper::Why("see the log").c_str());
        return 1;
    }
    std::unique_ptr<quelo::Uploader> pUploader;
    if (sMode == "--multipart")
        pUploader = std::make_unique<quelo::MultipartUploader>(manager.GetStorageConf(), session);
    else if (sMode == "--aws")
        pUploader = std::make_unique<quelo::AwsUploader>(manager.GetStorageConf(), session);
    else
        pUploader = std::make_unique<quelo::SimpleUploader>(manager.GetStorageConf(), session);
    std::string sResult;
    int httpCode = 0;
    const bool bStored = pUploader->upload(sFile, sResult, httpCode, {}, storage::CXCEData());
    fflush(stdout);
    if (!bStored)
    {
        fprintf(stderr, "vk_upload: the upload failed (HTTP status %d): %s\n", httpCode,
                quelo::LoggerWrapper::Why("see the log").c_str());
        return 1;
    }
    std::string sStoreId, sKey, sAnswer;
    quelo::Uploader::parseStoreResponse(sResult, sStoreId, sKey);
    quelo::Uploader::buildStoreResponse(sStoreId, sKey, sAnswer);
    // The part uploader writes its progress without line ends: the answer starts a line of its own.
    printf("%s%s\n", sMode == "--multipart" ? "\n" : "", sAnswer.c_str());
    curl_global_cleanup();
    return 0;
}
