// vk_rtsp [--root DIR] OPTIONS... URL: the recorder's RTSP client alone. Records the stream as the
// recorder does (the same options, the same progress on standard error; the log under the root's
// "/var/log/vesk/"). Exit status 0 when the client returned 0, 1 when it returned -1 (the
// watchdog, or a recording without media), 2 when the command line was rejected (the client
// wrote the reason and the tool's usage); --help prints the usage and exits 0. The folders the recording needs under
// the root (/tmp and the -F file's folder) are made first.
#include <cstring>
#include <string>
#include <utility>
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
    // The client names itself by its argument 0 (in its messages and to the camera): the tool's
    // name, not the path it was started by.
    static char sName[] = "vk_rtsp";
    std::vector<char*> run = {sName};
    // The client always writes an MP4 file, and it warns that the size and rate were not given
    // whenever -w, -h or -f is missing: a user who gave none of the options it names would be
    // warned about them. The client's own start values are given in their place (the stream's
    // own size and rate are used whenever it has them); a value the user gave comes later and
    // counts. A command line too short to record is left as it is, for the usage error.
    static char sZero[] = "0", sRate[] = "30";
    static char sW[] = "-w", sH[] = "-h", sF[] = "-f";
    const std::pair<char*, char*> kDefaults[] = {{sW, sZero}, {sH, sZero}, {sF, sRate}};
    if (args.size() > 3)
        for (const auto& d : kDefaults)
        {
            bool bGiven = false;
            for (size_t i = 1; i + 2 < args.size(); ++i)
                bGiven = bGiven || strcmp(args[i], d.first) == 0;
            if (!bGiven)
                run.insert(run.end(), {d.first, d.second});
        }
    run.insert(run.end(), args.begin() + 1, args.end());
    OpenRTSPSetUsage(kUsage);
    const int iResult = OpenRTSPMain(static_cast<int>(run.size()) - 1, run.data());
    if (OpenRTSPUsageShown())
        return 2;
    return iResult == 0 ? 0 : 1;
}
