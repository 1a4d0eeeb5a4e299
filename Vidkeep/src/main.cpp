// Vidkeep [--root DIR] ARGUMENTS... URL: records one clip of an RTSP camera, stores it on the
// account's storage, prints "Store Result: " and the store answer, reports the clip to the event
// server and removes the record file. The engine starts it in the background and reads nothing
// back; the exit status is for whoever else runs it: 0 when the clip was stored and reported, 1
// when the run failed (one line on standard error says why, its log the rest), 2 after a wrong
// argument (the usage is printed), 0 for --help. Off the board, --root DIR (before the recorder's
// own arguments) puts every fixed path under DIR.
#include <curl/curl.h>

#include <cstdio>
#include <string>
#include <vector>

#include "KolderRoot.h"
#include "ToolUsage.h"
#include "Recorder/LibraryLog.h"
#include "Recorder/Logger.h"
#include "Recorder/RecordManager.h"

// One run of the record manager: the exit status.
int Run(int argc, char** argv)
{
    quelo::RecordManager manager;
    if (manager.Run(argc, argv))
        return 0;
    return manager.ArgumentsRejected() ? 2 : 1;
}

// The short form, with the root every example needs off the board.
const char kShortUsage[] = "usage: Vidkeep [--root DIR] -N CAMERA -R RECORD [OPTIONS...] URL";

int main(int argc, char** argv)
{
    // The short form first; then the recorder's own option list as the engine's command line uses it.
    if (ToolUsage::AsksHelp(argc, argv))
        return ToolUsage::Help((std::string(kShortUsage) +
                                "\n  records one clip of the RTSP camera at URL and stores it; off the board every "
                                "fixed\n  path lies under DIR. The options:\n" +
                                quelo::RecordManager::UsageText())
                                   .c_str());
    std::vector<char*> args = KolderRoot::TakeRootArgument(argc, argv);
    // The session cache and the record file live under /tmp.
    KolderRoot::MakeFolders("/tmp");
    curl_global_init(CURL_GLOBAL_ALL);
    quelo::LibraryLog::Install();
    const int iStatus = Run(static_cast<int>(args.size()) - 1, args.data());
    curl_global_cleanup();
    // The recorder printed its own option list on standard output; the short form on standard error
    // names the root as --help does.
    if (iStatus == 2)
        ToolUsage::Wrong(kShortUsage);
    // Whoever runs it by hand learns why in one line; the log has the rest.
    if (iStatus == 1)
        fprintf(stderr, "Vidkeep: %s\n", quelo::LoggerWrapper::Why("the run failed").c_str());
    return iStatus;
}
