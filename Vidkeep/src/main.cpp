// Vidkeep [--root DIR] ARGUMENTS... URL: records one clip of an RTSP camera, stores it on the
// account's storage, prints "Store Result: " and the store answer, reports the clip to the event
// server and removes the record file. The engine starts it in the background and reads nothing
// back, so the exit status is always 0. Off the board, --root DIR (before the recorder's own
// arguments) puts every fixed path under DIR.
#include <curl/curl.h>

#include <vector>

#include "KolderRoot.h"
#include "Recorder/LibraryLog.h"
#include "Recorder/RecordManager.h"

// One run of the record manager; its result as a byte.
unsigned char Run(int argc, char** argv)
{
    quelo::RecordManager manager;
    return static_cast<unsigned char>(manager.Run(argc, argv));
}

int main(int argc, char** argv)
{
    std::vector<char*> args = KolderRoot::TakeRootArgument(argc, argv);
    curl_global_init(CURL_GLOBAL_ALL);
    quelo::LibraryLog::Install();
    Run(static_cast<int>(args.size()) - 1, args.data());
    curl_global_cleanup();
    return 0;
}
