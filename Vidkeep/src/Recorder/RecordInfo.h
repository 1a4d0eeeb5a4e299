// quelo::RecordInfo: one recording job as the command line gives it. All four texts are empty
// until quelo::Property::Parse reads them.
#ifndef VIDKEEP_RECORDER_RECORDINFO_H
#define VIDKEEP_RECORDER_RECORDINFO_H

#include <string>

namespace quelo
{
struct RecordInfo
{
    std::string recordId;  // -R: only logged with the other arguments
    std::string file;      // -F: the record file (a fixed path), uploaded and removed
    std::string cameraId;  // -N: reported as the event's DeviceID
    std::string format;    // -K: "QuickTime" selects the transcoding upload
};
}  // namespace quelo

#endif
