// quelo::Property: the record manager's reading of the command line it shares with the RTSP
// client.
#ifndef VIDKEEP_RECORDER_PROPERTY_H
#define VIDKEEP_RECORDER_PROPERTY_H

#include "Recorder/RecordInfo.h"

namespace quelo
{
class Property
{
public:
    Property() = delete;

    // False when argc is below 3; true otherwise, also when no option of its own is present.
    // Scans argv[0] to argv[argc - 2]: an argument beginning with "-" whose second character is
    // F, K, N or R takes the next argument as the file, format, camera id or record id, and both
    // are passed over; -u is passed over with the user and the password it takes, so credentials
    // never count as options (a password "-Fx" would otherwise name another record file); any
    // other argument is passed over alone. A later option overwrites an earlier one. The last
    // argument (the stream URL) is never read as an option.
    static bool Parse(int argc, char** argv, RecordInfo& info);
};
}  // namespace quelo

#endif
