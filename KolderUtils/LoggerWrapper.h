// HX::LoggerWrapper: the process-wide holder of the logger.
//
// Every log line of the system goes through HX::LoggerWrapper::GetInstance()->Write(level, ...).
// A program that wants its log in a particular file creates its own logger and stores it in
// m_pLogger before anything logs; otherwise the first GetInstance creates one on "foo".
#ifndef KOLDERUTILS_LOGGERWRAPPER_H
#define KOLDERUTILS_LOGGERWRAPPER_H

#include "Logger.h"

namespace HX
{
class LoggerWrapper
{
public:
    // The process's logger. Without one installed, creates a logger on "foo" (relative to the
    // working folder), stores it and loads its levels. Takes no lock: the logger must exist before
    // a second thread logs.
    static Logger* GetInstance()
    {
        if (m_pLogger)
            return m_pLogger;
        m_pLogger = new Logger("foo");
        m_pLogger->ReloadLogLevels();
        return m_pLogger;
    }

    // The one logger of the process, shared by every program and library linked with this one.
    static Logger* m_pLogger;
};

// The process's logger, for code that logs a lot: Log()->Write(level, ...).
inline Logger* Log()
{
    return LoggerWrapper::GetInstance();
}
}  // namespace HX

#endif
