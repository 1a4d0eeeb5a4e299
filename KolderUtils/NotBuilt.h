// HX_NOT_BUILT("what"): marks a body whose behaviour is not built yet.
//
// Logs "what: not built yet" at level 2, once per call site, and evaluates to nothing; the caller
// returns its neutral value itself. `grep -rn HX_NOT_BUILT` lists what the system does not do yet.
#ifndef KOLDERUTILS_NOTBUILT_H
#define KOLDERUTILS_NOTBUILT_H

#include <atomic>

#include "LoggerWrapper.h"

#define HX_NOT_BUILT(what)                                                      \
    do                                                                          \
    {                                                                           \
        static std::atomic<bool> s_bHxNotBuiltLogged{false};                    \
        if (!s_bHxNotBuiltLogged.exchange(true))                                \
            HX::LoggerWrapper::GetInstance()->Write(2, "%s: not built yet", what); \
    } while (0)

#endif
