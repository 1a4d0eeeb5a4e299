// vk_rtsp [--root DIR] OPTIONS... URL: the recorder's RTSP client alone. Records the stream as the
// recorder does (the same options, the same progress on standard error; the log under the root's
// "/var/log/vesk/"). Exit status 0 when the client returned 0, 1 when it returned -1 (the
// watchdog, or a recording without media).
#include <vector>

#include "KolderRoot.h"
#include "playCommon.h"

int main(int argc, char** argv)
{
    std::vector<char*> args = KolderRoot::TakeRootArgument(argc, argv);
    return OpenRTSPMain(static_cast<int>(args.size()) - 1, args.data()) == 0 ? 0 : 1;
}
