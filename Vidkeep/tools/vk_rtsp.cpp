// vk_rtsp [--root DIR] OPTIONS... URL: the recorder's RTSP client alone. Records the stream as the
// recorder does (the same options, the same progress on standard error; the log under the root's
// "/var/log/vesk/"). Exit status 0 when the client returned 0, 1 when it returned -1 (the
// watchdog, or a recording without media), 2 when the command line was rejected (the client
// wrote its usage); --help prints the usage and exits 0. The folders the recording needs under
// the root (/tmp and the -F file's folder) are made first.
#include <cstring>
#include <string>
#include <vector>

#include "KolderRoot.h"
#include "ToolUsage.h"
#include "playCommon.h"

namespace
{
const char kUsage[] =
    "usage: vk_rtsp [--root DIR] [-d SECONDS] [-u USER PASSWORD] [-F FILE] [RECORDER OPTIONS...] URL\n"
    "  records the RTSP stream at URL into the MP4 file FILE (under DIR) as the recorder does;\n"
    "  the recorder's options are those of Vidkeep --help";
}  // namespace

int main(int argc, char** argv)
{
    if (ToolUsage::AsksHelp(argc, argv))
        return ToolUsage::Help(kUsage);
    std::vector<char*> args = KolderRoot::TakeRootArgument(argc, argv);
    KolderRoot::MakeFolders("/tmp");
    for (size_t i = 1; i + 2 < args.size(); ++i)
        if (strcmp(args[i], "-F") == 0)
        {
            const std::string sFile = args[i + 1];
            const size_t iSlash = sFile.rfind('/');
            if (iSlash != std::string::npos && iSlash > 0)
                KolderRoot::MakeFolders(sFile.substr(0, iSlash));
        }
    const int iResult = OpenRTSPMain(static_cast<int>(args.size()) - 1, args.data());
    if (OpenRTSPUsageShown())
        return 2;
    return iResult == 0 ? 0 : 1;
}
