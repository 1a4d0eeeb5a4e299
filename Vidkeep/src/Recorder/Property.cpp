#include "Recorder/Property.h"

#include <string>

namespace quelo
{
bool Property::Parse(int argc, char** argv, RecordInfo& info)
{
    if (argc < 3)
        return false;
    for (int i = 0; i < argc - 1; ++i)
    {
        const std::string sArg = argv[i];
        if (sArg.size() < 2 || sArg[0] != '-')
            continue;
        if (sArg == "-u")
        {
            i += 2;  // the RTSP client's user and password
            continue;
        }
        std::string* pField = nullptr;
        switch (sArg[1])
        {
            case 'F': pField = &info.file; break;
            case 'K': pField = &info.format; break;
            case 'N': pField = &info.cameraId; break;
            case 'R': pField = &info.recordId; break;
            default: break;
        }
        if (!pField)
            continue;
        *pField = argv[i + 1];
        ++i;
    }
    return true;
}
}  // namespace quelo
