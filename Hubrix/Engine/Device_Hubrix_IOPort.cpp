// Device_Hubrix's side of its port: opening it, and delivering what it receives.
#include <string>
#include <vector>

#include "Devices/Device_Basic.h"
#include "Engine/Device_Hubrix.h"
#include "Engine/Device_Interface.h"
#include "Engine/IOPort.h"
#include "Engine/JobHandler_Hubrix.h"
#include "KolderLock.h"
#include "LoggerWrapper.h"
#include "Lua/HxImplementation.h"
#include "Lua/LuaInterface.h"
#include "Lua/Lua_Job.h"

namespace HX
{
bool Device_Hubrix::StartIOPort(int iDevice_Num, const char* sHost, int iPort)
{
    auto* pLog = LoggerWrapper::GetInstance();
    const int iOwn = m_pDevice_Basic ? m_pDevice_Basic->m_iDevice_Num : 0;
    const char* sShownHost = sHost ? sHost : "";
    pLog->Write(10, "Device_Hubrix::StartIOPort device %d %d %s:%d %p", iOwn, iDevice_Num, sShownHost, iPort,
                static_cast<void*>(m_pIOPort));
    // The port cannot end the thread it is running on (a Lua incoming function reopening it):
    // that port stays.
    if (m_pIOPort && m_pIOPort->IsOwnThread())
    {
        pLog->Write(1, "Device_Hubrix::StartIOPort device %d called on its port's own thread", iOwn);
        return false;
    }
    if (m_pIOPort)
    {
        pLog->Write(1, "Device_Hubrix::StartIOPort device %d already started %d %s:%d %p", iOwn, iDevice_Num,
                    sShownHost, iPort, static_cast<void*>(m_pIOPort));
        // Unpublished before it goes, so no Lua call finds a port that is being torn down; its
        // destructor joins the receive thread and closes the socket.
        IOPort* pOld = m_pIOPort;
        m_pIOPort = nullptr;
        delete pOld;
    }
    IOPort* pPort = new IOPort(this, iDevice_Num, sShownHost, iPort);
    m_pIOPort = pPort;
    pPort->StartThread();
    return pPort->ConfirmSocketHandle();
}

void Device_Hubrix::IncomingData(IOPort* pPort, const char* pData, int iLength)
{
    JobHandler_Hubrix* pEngine = m_pDevice_Basic ? m_pDevice_Basic->m_pJobHandler_Hubrix : nullptr;
    LuaInterface* pLua = m_pDevice_Interface ? m_pDevice_Interface->m_pLuaInterface : nullptr;
    if (!pEngine || !pLua)
        return;
    const int iPort = pPort ? pPort->m_iPort : 0;

    // The waiting Lua jobs of this device, in queue order. They are offered the data without the
    // job handler's lock: a job's Lua may queue a job itself, or wait for a thread that does.
    std::vector<std::pair<int, Lua_Job*>> jobs;
    {
        KolderLock lock(&pEngine->m_ThreadMutex, __FILE__, __LINE__);
        for (nsJobHandler::Job* pJob : pEngine->m_listJob)
        {
            if (!pJob || pJob->IsDone() || pJob->GetType() != "Lua_Job")
                continue;
            auto* pLuaJob = static_cast<Lua_Job*>(pJob);
            if (pLuaJob->m_pLuaInterface == pLua)
                jobs.emplace_back(pJob->m_iJobID, pLuaJob);
        }
    }
    for (const auto& job : jobs)
    {
        // A job stays in the handler's lists for minutes after it is done, so a job found there
        // now is not deleted while its _incoming function runs.
        if (!pEngine->JobIsValid(job.first, job.second))
            continue;
        if (job.second->IncomingData(iPort, pData, iLength))
            return;
    }

    int iCalls = 0;
    {
        KolderLock variable(&pEngine->m_mutexVariable, __FILE__, __LINE__);
        hxc& impls = m_pDevice_Interface->m_hxc_HxImplementation;
        for (int i = 0; i < impls.m_iCount; ++i)
        {
            auto* pImpl = static_cast<HxImplementation*>(impls.m_pPointers[i]);
            if (pImpl && pImpl->m_bHasIncoming)
                ++iCalls;
        }
    }
    // Each implementation with an incoming part gets the call, without "Variable", so the Lua
    // function may set variables or send on the port.
    for (int i = 0; i < iCalls; ++i)
        pLua->CallFunction(this, pData, iLength);
}
}  // namespace HX
