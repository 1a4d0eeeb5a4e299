// HX::RecordSpawner: starts the recording program for one RTSP recording.
//
// No state; one is made on the stack for each recording. The program is started through the
// command runner with an argument vector, never through a shell, so a URL, user or codec type
// holding shell characters or blanks stays one argument. The camera's password is not put on the
// command line, where every local user could read it: "-u" gets the user and "-", and the
// password reaches the child alone in its environment (VIDKEEP_RTSP_PASSWORD).
#ifndef GENERIC_IP_CAMERA_MANAGER_RECORDSPAWNER_H
#define GENERIC_IP_CAMERA_MANAGER_RECORDSPAWNER_H

#include <string>
#include <vector>

#include "Generic_IP_Camera_Manager/RecordInfo.h"

namespace HX
{
class RecordSpawner
{
public:
    // The recording program's fixed path.
    static constexpr const char* kProgram = "/usr/bin/Vidkeep";
    // The environment variable that carries the password when "-u" names "-".
    static constexpr const char* kPasswordVariable = "VIDKEEP_RTSP_PASSWORD";

    // Appends the command line to sCommand: the program and its options in their fixed order, the
    // pieces joined as they come, ending " &". Every value is as given (the line is for the log;
    // Run never hands it to a shell). The password piece is "-" (see above).
    void BuildRecordCommand(const RecordInfo& record, std::string& sCommand);
    // The same pieces as an argument vector: the program, then one entry per option and value,
    // the URL last (no "&").
    std::vector<std::string> BuildRecordArguments(const RecordInfo& record);
    // Logs "Record command: ..." (level 10, the password as "***") and starts the program in the
    // background (reaped); under a test root with "--root" first. False when it could not be
    // started.
    bool Run(const RecordInfo& record);
};
}  // namespace HX

#endif
