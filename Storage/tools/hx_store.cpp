// hx_store: stores one file on the account's storage the way the engine stores a snapshot or an
// archive, through an engine object made for the purpose (identity, hardware key and servers from
// the root's "/etc/vesk/"), and prints where it was stored.
//
//   hx_store [--root DIR] [--ambrel] --type 3|4 --format jpg|mjpg|mp4 --file F [--stream N]
//
// Without --stream the file goes to Start as one buffer; with it, Start gets no data and the file
// follows in SendData pieces of N bytes, then Finish. --ambrel stores on the object store through
// the storage server's signatures instead of the account's storage (no storage method selects that
// back end); there --type and --format may be left out (4 and the file's extension). Exit 0 when
// stored, 1 when not, 2 on usage; --help prints the usage and exits 0.
#include <stdio.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "Engine/JobHandler_Hubrix.h"
#include "FileUtils.h"
#include "KolderRoot.h"
#include "Logger.h"
#include "LoggerWrapper.h"
#include "Storage/AmbrelStorage.h"
#include "Storage/Storage.h"
#include "StringUtils.h"
#include "ToolUsage.h"

namespace
{
const char kUsage[] =
    "usage: hx_store [--root DIR] [--ambrel] --type 3|4 --format jpg|mjpg|mp4 --file F [--stream N]\n"
    "  stores F (type 3 a picture, 4 a clip) on the account's storage as the engine does, with the\n"
    "  identity, HW_Key and servers.conf under DIR/etc/vesk/, and prints where it was stored";

int Usage()
{
    return ToolUsage::Wrong(kUsage);
}
}  // namespace

int main(int argc, char** argv)
{
    if (ToolUsage::AsksHelp(argc, argv))
        return ToolUsage::Help(kUsage);
    std::string sRoot, sFormat, sFile;
    int iType = 0;
    long lStream = 0;
    bool bAmbrel = false;
    std::vector<char*> vArgs(argv, argv + argc);
    for (auto it = vArgs.begin() + 1; it != vArgs.end(); ++it)
        if (std::string(*it) == "--ambrel")
        {
            bAmbrel = true;
            vArgs.erase(it);
            break;
        }
    argc = int(vArgs.size());
    argv = vArgs.data();
    for (int i = 1; i + 1 < argc; i += 2)
    {
        const std::string sArg = argv[i];
        if (sArg == "--root")
            sRoot = argv[i + 1];
        else if (sArg == "--type")
            iType = atoi(argv[i + 1]);
        else if (sArg == "--format")
            sFormat = argv[i + 1];
        else if (sArg == "--file")
            sFile = argv[i + 1];
        else if (sArg == "--stream")
            lStream = atol(argv[i + 1]);
        else
            return Usage();
    }
    if (bAmbrel && sFormat.empty())
    {
        const size_t iDot = sFile.rfind('.');
        sFormat = iDot == std::string::npos ? "" : sFile.substr(iDot + 1);
    }
    if (bAmbrel && iType == 0)
        iType = sFormat == "jpg" ? 3 : 4;
    if (argc % 2 == 0 || (iType != 3 && iType != 4) || (sFormat != "jpg" && sFormat != "mjpg" && sFormat != "mp4") ||
        sFile.empty() || lStream < 0)
        return Usage();

    std::ifstream in(sFile, std::ios::binary);
    if (!in)
    {
        fprintf(stderr, "hx_store: cannot read %s\n", sFile.c_str());
        return 2;
    }
    const std::vector<unsigned char> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

    if (!sRoot.empty())
        KolderRoot::Set(sRoot);
    std::filesystem::create_directories(KolderRoot::Path("/tmp/log/vesk"));
    const std::string sMissing =
        ToolUsage::FirstMissing({"/etc/vesk/PK_AccessPoint", "/etc/vesk/HW_Key", "/etc/vesk/servers.conf"});
    if (!sMissing.empty())
    {
        fprintf(stderr, "hx_store: %s is missing (a store needs the controller's identity and servers)\n",
                sMissing.c_str());
        return 1;
    }
    HX::LoggerWrapper::m_pLogger = new HX::Logger("/tmp/log/vesk/hx_store.log");
    HX::LoggerWrapper::m_pLogger->ReloadLogLevels();

    int iResult = 1;
    {
        std::unique_ptr<HX::JobHandler_Hubrix> pEngine(new HX::JobHandler_Hubrix(false));
        uint32_t iSize = 0;
        char* pKey = FileUtils::ReadFileIntoBuffer("/etc/vesk/HW_Key", iSize);
        if (pKey)
        {
            std::string sKey(pKey);
            free(pKey);
            pEngine->m_sHW_Key = StringUtils::TrimSpaces(sKey);
        }
        int iMethod = 2;
        std::unique_ptr<HX::Storage> pStorage(
            bAmbrel ? new HX::AmbrelStorage(pEngine.get(), nullptr, 0, iType, sFormat, false, 0)
                    : HX::Storage::NewInstance(pEngine.get(), nullptr, 0, iType, sFormat, false, 0, iMethod));
        if (pStorage)
        {
            if (lStream == 0)
                pStorage->Start(data.data(), uint32_t(data.size()), {}, storage::CXCEData());
            else
            {
                pStorage->Start(nullptr, 0, {}, storage::CXCEData());
                for (size_t i = 0; i < data.size(); i += size_t(lStream))
                    if (!pStorage->SendData(data.data() + i, uint32_t(std::min(data.size() - i, size_t(lStream))),
                                            false))
                        break;
            }
            pStorage->Finish();
            if (pStorage->m_iPK_Store != 0)
            {
                printf("PK_Store: %llu\nKey: %s\nServer: %s\n", (unsigned long long)pStorage->m_iPK_Store,
                       pStorage->m_sKey.c_str(), pStorage->m_sStorageServer.c_str());
                iResult = 0;
            }
            else
                fprintf(stderr, "hx_store: the store failed (log: %s)\n",
                        KolderRoot::Path("/tmp/log/vesk/hx_store.log").c_str());
        }
        else
            fprintf(stderr, "hx_store: no storage back end\n");
    }
    delete HX::LoggerWrapper::m_pLogger;
    HX::LoggerWrapper::m_pLogger = nullptr;
    return iResult;
}
