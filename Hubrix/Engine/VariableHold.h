// HX::VariableHold: "Variable", the engine's device-model mutex, held for a scope when there is an
// engine; nothing without one (the objects of a unit test).
#ifndef HUBRIX_ENGINE_VARIABLEHOLD_H
#define HUBRIX_ENGINE_VARIABLEHOLD_H

#include <memory>

#include "Engine/NetworkHost.h"
#include "KolderLock.h"

namespace HX
{
class VariableHold
{
public:
    explicit VariableHold(NetworkHost* pEngine)
    {
        if (pEngine)
            m_pLock.reset(new KolderLock(pEngine->m_mutexVariable_get(), __FILE__, __LINE__));
    }
    // The same for the engine pointer that the model's objects carry.
    explicit VariableHold(JobHandler_Hubrix* pEngine) : VariableHold(NetworkHost::Of(pEngine)) {}
    VariableHold(const VariableHold&) = delete;
    VariableHold& operator=(const VariableHold&) = delete;

private:
    std::unique_ptr<KolderLock> m_pLock;
};

// The same hold for a caller that gives it back early (reset) or takes it again: null without an
// engine. sFile and iLine name the taker in the lock registry; by default this helper.
inline std::unique_ptr<KolderLock> LockVariable(NetworkHost* pEngine, const char* sFile = __FILE__,
                                                int iLine = __LINE__)
{
    if (!pEngine)
        return nullptr;
    return std::unique_ptr<KolderLock>(new KolderLock(pEngine->m_mutexVariable_get(), sFile, iLine));
}
inline std::unique_ptr<KolderLock> LockVariable(JobHandler_Hubrix* pEngine, const char* sFile = __FILE__,
                                                int iLine = __LINE__)
{
    return LockVariable(NetworkHost::Of(pEngine), sFile, iLine);
}
}  // namespace HX

#endif
