// quelo::LibraryLog: the process log of the code the recording program shares with the engine (the
// cloud library's adapters, the utility library), written into the recorder's own log.
//
// That code logs through HX::LoggerWrapper with the engine's levels; its lines of levels 1 to 5
// (errors, warnings and the main steps) become lines of the recorder log, the rest are dropped,
// as the recorder log drops its own above 5.
#ifndef VIDKEEP_RECORDER_LIBRARYLOG_H
#define VIDKEEP_RECORDER_LIBRARYLOG_H

#include "LoggerWrapper.h"  // the process log (HX::Logger)

namespace quelo
{
class LibraryLog : public HX::Logger
{
public:
    LibraryLog();
    ~LibraryLog() override;

    // Installs a LibraryLog as the process log. Called once at start, before anything logs.
    static void Install();

    bool LogLevel(int iLevel) override;
    void Write(int iLevel, const char* sFormat, ...) override __attribute__((format(printf, 3, 4)));
};
}  // namespace quelo

#endif
