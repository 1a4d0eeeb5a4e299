// cv_store [--root DIR] --method 5|3|7 --type 3|4 --file F --account A --device D --user U
//          [--stream N]
//
// Uploads one file to the account's cloud drive through the adapter of the storage method and
// registers it with the media service, as the engine and the recording program do. The media
// servers come from servers.conf (Server_Storage, Server_Storage_Alt) and the device login's key
// from HW_Key, both under the root. Prints {"PK_Store": .., "Key": .., "server": ..} and exits 0,
// or prints the failure and exits 1. The log goes to standard error. With --stream N (Cyphre) the
// file goes through the streamed upload (Start, SendData of N-byte pieces, Finish). --help prints
// the usage and exits 0; a wrong argument prints it and exits 2, as every tool does.
#include <json-c/json.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "FileUtils.h"
#include "CyphreStorageBLAdapter.h"
#include "GoogleDriveStorageBLAdapter.h"
#include "KolderRoot.h"
#include "KolderTls.h"
#include "LoggerWrapper.h"
#include "OneDriveBLAdapter.h"
#include "SessionKey.h"
#include "StringUtils.h"
#include "ToolUsage.h"

namespace
{
const char kUsage[] =
    "usage: cv_store [--root DIR] --method 5|3|7 --type 3|4 --file F --account A --device D --user U "
    "[--stream N]\n"
    "  uploads F to the account's cloud drive (method 5 OneDrive, 3 Google Drive, 7 Cyphre; type 3 a\n"
    "  picture, 4 a clip) and registers it with the media service of DIR/etc/vesk/servers.conf";

int usage()
{
    return ToolUsage::Wrong(kUsage);
}

// The trimmed content of an identity file under the root; "" when it cannot be read.
std::string identity(const char* sPath)
{
    std::string s;
    if (!FileUtils::ReadTextFile(sPath, s))
        return "";
    return StringUtils::TrimSpaces(s);
}

// Sends the file through the adapter's streamed upload in pieces of uPiece bytes, as the engine
// streams an archive while it is written.
bool streamFile(storage::CyphreStorageBLAdapter& adapter, const std::string& sPath, size_t uPiece,
                storage::OutputData_s& result)
{
    std::ifstream in(sPath, std::ios::binary);
    if (!in || !adapter.Start())
        return false;
    std::vector<char> vPiece(uPiece);
    while (in)
    {
        in.read(vPiece.data(), static_cast<std::streamsize>(uPiece));
        const std::streamsize n = in.gcount();
        if (n > 0 && !adapter.SendData(vPiece.data(), static_cast<unsigned>(n)))
        {
            adapter.Finish();
            return false;
        }
    }
    if (!adapter.Finish())
        return false;
    result = adapter.getOutputData();
    return true;
}
}  // namespace

int main(int argc, char** argv)
{
    if (ToolUsage::AsksHelp(argc, argv))
        return ToolUsage::Help(kUsage);
    std::map<std::string, std::string> args;
    for (int i = 1; i < argc; i += 2)
    {
        if (strncmp(argv[i], "--", 2) != 0 || i + 1 >= argc)
            return usage();
        args[argv[i] + 2] = argv[i + 1];
    }
    for (const char* sNeeded : {"method", "type", "file", "account", "device", "user"})
        if (args[sNeeded].empty())
            return usage();
    // Every argument is checked before anything is made or read: a wrong one is told as such.
    const int iMethod = atoi(args["method"].c_str());
    const int iType = atoi(args["type"].c_str());
    if (iType != storage::StorageTypeImage && iType != storage::StorageTypeVideo)
        return usage();
    if (iMethod != storage::StorageMethodOneDrive && iMethod != storage::StorageMethodGoogleDrive &&
        iMethod != storage::StorageMethodCyphre)
        return usage();
    // --stream N: the file goes through the streamed upload in N-byte pieces (Cyphre only).
    const long lPiece = args.count("stream") ? atol(args["stream"].c_str()) : 0;
    if (args.count("stream") && (lPiece <= 0 || iMethod != storage::StorageMethodCyphre))
        return usage();
    KolderRoot::Set(args["root"]);
    KolderRoot::MakeFolders("/tmp");  // the session cache
    const std::string sMissing = ToolUsage::FirstMissing({"/etc/vesk/HW_Key", "/etc/vesk/servers.conf"});
    if (!sMissing.empty())
    {
        fprintf(stderr, "cv_store: %s is missing (an upload needs the controller's key and servers)\n",
                sMissing.c_str());
        return 1;
    }
    HX::LoggerWrapper::m_pLogger = new HX::Logger("");  // no file: standard error
    HX::LoggerWrapper::m_pLogger->ReloadLogLevels();
    KolderTls::LoadSettings();

    struct stat st;
    if (stat(args["file"].c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > 0xffffffffLL)
    {
        fprintf(stderr, "cv_store: %s is not a readable file\n", args["file"].c_str());
        return 1;
    }

    std::map<std::string, std::string> servers;
    SessionKey::ParseFile(SessionKey::gstr_AUTH_SERVERS_PATH + "servers.conf", servers);
    storage::InputData_s job;
    job.server = StringUtils::TrimSpaces(servers["Server_Storage"]);
    job.backupServer = StringUtils::TrimSpaces(servers["Server_Storage_Alt"]);
    job.account = args["account"];
    job.device = args["device"];
    job.user = args["user"];
    job.hwKey = identity("/etc/vesk/HW_Key");
    job.fileSuffix = iType == storage::StorageTypeVideo ? ".mp4" : ".jpg";
    job.storageType = iType;
    job.data.size = static_cast<uint32_t>(st.st_size);
    // A picture travels in memory, as the engine hands over its snapshots, so that its thumbnail
    // can be made; a clip is read from its file, as the recording program hands it over.
    std::string sPicture;
    if (iType == storage::StorageTypeImage)
    {
        std::ifstream in(args["file"], std::ios::binary);  // the caller's file, not under the root
        sPicture.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (!in || sPicture.size() != job.data.size)
        {
            fprintf(stderr, "cv_store: %s cannot be read\n", args["file"].c_str());
            return 1;
        }
        job.data.buffer = reinterpret_cast<const unsigned char*>(sPicture.data());
    }
    else
    {
        job.data.path = args["file"];
    }

    storage::OutputData_s result;
    bool bStored = false;
    if (iMethod == storage::StorageMethodCyphre)
    {
        storage::CyphreStorageBLAdapter adapter;
        adapter.setInputData(job);
        bStored = lPiece > 0 ? streamFile(adapter, args["file"], static_cast<size_t>(lPiece), result)
                             : adapter.Store(job, result);
        if (!bStored && !result.error.empty())
            fprintf(stderr, "cv_store: %s\n", result.error.c_str());
    }
    else if (iMethod == storage::StorageMethodGoogleDrive)
    {
        storage::GoogleDriveStorageBLAdapter adapter;
        bStored = adapter.Store(job, result);
    }
    else
    {
        storage::OneDriveBLAdapter adapter;
        bStored = adapter.Store(job, result);
    }
    if (!bStored)
    {
        fprintf(stderr, "cv_store: the upload or its registration failed (see the log above)\n");
        return 1;
    }
    json_object* pOut = json_object_new_object();
    json_object_object_add(pOut, "PK_Store", json_object_new_string(result.pkStore.c_str()));
    json_object_object_add(pOut, "Key", json_object_new_string(result.key.c_str()));
    json_object_object_add(pOut, "server", json_object_new_string(result.server.c_str()));
    printf("%s\n", json_object_to_json_string_ext(pOut, JSON_C_TO_STRING_SPACED | JSON_C_TO_STRING_NOSLASHESCAPE));
    json_object_put(pOut);
    return 0;
}
