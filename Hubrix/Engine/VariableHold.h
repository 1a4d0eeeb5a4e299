// HX::VariableHold: "Variable", the engine's device-model mutex, held for a scope when there is an
// engine; nothing without one (the objects of a unit test).
#ifndef HUBRIX_ENGINE_VARIABLEHOLD_H
#define HUBRIX_ENGINE_VARIABLEHOLD_H

#include <memory>

#include "Engine/JobHandler_Hubrix.h"
#include "KolderLock.h"

namespace HX
{
class VariableHold
{
public:
    explicit VariableHold(JobHandler_Hubrix* pEngine)
    {
        if (pEngine)
            m_pLock.reset(new KolderLock(&pEngine->m_mutexVariable, __FILE__, __LINE__));
    }
    VariableHold(const VariableHold&) = delete;
    VariableHold& operator=(const VariableHold&) = delete;

private:
    std::unique_ptr<KolderLock> m_pLock;
};

// The same hold for a caller that gives it back early (reset) or takes it again: null without an
// engine. sFile and iLine name the taker in the lock registry; by default this helper.
inline std::unique_ptr<KolderLock> LockVariable(JobHandler_Hubrix* pEngine, const char* sFile = __FILE__,
                                                int iLine = __LINE__)
{
    if (!pEngine)
        return nullptr;
    return std::unique_ptr<KolderLock>(new KolderLock(&pEngine->m_mutexVariable, sFile, iLine));
}
}  // namespace HX

#endif
