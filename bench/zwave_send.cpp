// bench_zwave_send: the time from AddJob of a send-data job (a Binary Switch Set to node 2) to its
// Successful end, through the Z-Wave manager's job loop, the link and the frame dispatch of the
// engine's alarm thread, against the controller peer's mock controller and node; with 0, 100 and
// 500 other jobs queued (timed for later, so they are sorted and walked but not run). Beside it,
// in turn, round by round: the bare round trip of the same Send Data written on the pseudo-terminal
// by a minimal writer (the frame, then ACK, response and transmit callback read back and
// acknowledged). Prints milliseconds per send (min/median/max over the rounds) and the ratio of
// the medians.
//
// Runs under the controller peer:  tests/zwave/run.sh -- build/.../bench_zwave_send [rounds] [sends]
// Build without sanitizers (-DCMAKE_BUILD_TYPE=Release) for figures worth comparing.
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "Engine/JobHandler_Hubrix.h"
#include "Job.h"
#include "KolderClock.h"
#include "KolderLock.h"
#include "UserData/UserData.h"
#include "ZWave/Jobs/ZWJob_SendData.h"
#include "ZWave/ZWave.h"
#include "ZWave/Link/ZWaveCommand.h"
#include "ZWave/Manager/ZWaveJobHandler.h"
#include "ZWave/Node/ZWaveNode.h"
#include "ZWave/Link/ZWaveSerial_CSerial.h"
#include "bench_root.h"
#include "tests/PtyPair.h"

namespace
{
const char kUsage[] =
    "usage: tests/zwave/run.sh -- bench_zwave_send [rounds] [sends]\n"
    "  Milliseconds from AddJob of a Send Data job to its success through the Z-Wave manager and the\n"
    "  controller peer, with 0, 100 and 500 other jobs queued; beside the same Send Data written and\n"
    "  answered by plain read/write on the pseudo-terminal, in turn. Defaults: 5 rounds of 20 sends.\n";

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<uint8_t>;

// The manager's job loop alone: the benchmark connects the link itself.
class LoopManager : public HX::ZWaveJobHandler
{
public:
    using ZWaveJobHandler::ZWaveJobHandler;
    void Run() override { nsJobHandler::JobHandler::Run(); }
};

// A job that is queued for tomorrow and does nothing: the load of a busy queue.
class IdleJob : public nsJobHandler::Job
{
public:
    explicit IdleJob(nsJobHandler::JobHandler* pHandler) : Job(pHandler, "idle", "", nullptr)
    {
        m_cPriority_set(100);
        m_tNextRunAttempt = KolderClock::Now() + 86400;
    }
    void Run() override { m_eJobStatus_set(JOBSTATUS_SUCCESSFUL); }
};

uint8_t CheckSum(const Bytes& frame)
{
    uint8_t c = 0xFF;
    for (size_t i = 1; i < frame.size(); ++i)
        c ^= frame[i];
    return c;
}

// Reads one unit (a single ACK/NAK/CAN byte or a data frame) within 2 s; empty when none came.
Bytes ReadUnit(int fd)
{
    Bytes unit;
    size_t iWant = 1;
    const auto tEnd = Clock::now() + std::chrono::seconds(2);
    while (unit.size() < iWant && Clock::now() < tEnd)
    {
        pollfd pfd = {fd, POLLIN, 0};
        if (poll(&pfd, 1, 20) <= 0)
            continue;
        uint8_t c;
        if (read(fd, &c, 1) != 1)
            continue;
        unit.push_back(c);
        if (unit.size() == 1 && c != 0x01)
            return unit;
        if (unit.size() == 1)
            iWant = 2;  // SOF: the length follows
        else if (unit.size() == 2)
            iWant = size_t(c) + 2;
    }
    return unit.size() == iWant ? unit : Bytes();
}

// The Send Data of the job, answered by the peer with ACK, response and callback; ms per send.
double PlainSends(const std::string& sPath, int iCount)
{
    const int fd = OpenRawLine(sPath);
    if (fd < 0)
        return 0;
    static uint8_t s_cCallback = 0;
    const uint8_t ack = 0x06;
    const auto t0 = Clock::now();
    int iDone = 0;
    for (; iDone < iCount; ++iDone)
    {
        s_cCallback = uint8_t(s_cCallback % 255 + 1);
        Bytes frame = {0x01, 0x0A, 0x00, 0x13, 0x02, 0x03, 0x25, 0x01, uint8_t(iDone & 1 ? 0x00 : 0xFF), 0x05, s_cCallback};
        frame.push_back(CheckSum(frame));
        if (write(fd, frame.data(), frame.size()) < 0)
            break;
        bool bCallback = false;
        while (!bCallback)
        {
            const Bytes unit = ReadUnit(fd);
            if (unit.empty())
                break;
            if (unit[0] != 0x01)
                continue;
            if (write(fd, &ack, 1) < 0)
                break;
            bCallback = unit.size() >= 6 && unit[2] == 0x00 && unit[3] == 0x13 && unit[4] == s_cCallback;
        }
        if (!bCallback)
        {
            fprintf(stderr, "plain: send %d got no callback\n", iDone);
            break;
        }
    }
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    close(fd);
    return iDone ? ms / iDone : 0;
}

// iCount Send Data jobs, one after the other, through the manager; ms per send.
double ManagerSends(LoopManager& manager, HX::ZWaveNode* pNode, int iCount)
{
    if (manager.m_pZWaveSerial->Connect() != 1)
        return 0;
    double ms = 0;
    int iDone = 0;
    for (; iDone < iCount; ++iDone)
    {
        const uint8_t cValue = iDone & 1 ? 0x00 : 0xFF;
        auto* pCommand = new HX::ZWaveCommand(0x25, 0x01, "on", &cValue, 1, HX::ZWaveCommand::ppc_None, false);
        auto* pJob = new HX::ZWJob_SendData(pNode, pCommand, &manager, "sd", "", HX::ZWJob_SendData::sm_Ack, 0, 0,
                                            nullptr);
        const int iJobID = pJob->m_iJobID;
        const auto t0 = Clock::now();
        manager.AddJob(pJob);
        nsJobHandler::Job::JobStatus eStatus = nsJobHandler::Job::JOBSTATUS_QUEUED;
        const auto tEnd = t0 + std::chrono::seconds(30);
        while (manager.JobStatusByID(iJobID, &eStatus) && !nsJobHandler::Job::IsDone(eStatus) && Clock::now() < tEnd)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        ms += std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        if (eStatus != nsJobHandler::Job::JOBSTATUS_SUCCESSFUL)
        {
            fprintf(stderr, "manager: send %d ended with status %d\n", iDone, int(eStatus));
            break;
        }
    }
    manager.m_pZWaveSerial->Disconnect();
    return iDone ? ms / iDone : 0;
}
}  // namespace

int main(int argc, char** argv)
{
    int rounds = 5;
    int count = 20;
    if (int rc = bench::Args(argc, argv, kUsage).Number(&rounds, 1).Number(&count, 1).Read(); rc >= 0)
        return rc;
    bench::Cleanup::Install();
    const char* sPty = getenv("HX_ZWAVE_PTY");
    if (!sPty)
    {
        fputs(kUsage, stderr);
        return 2;
    }
#if defined(__SANITIZE_ADDRESS__)
    printf("note: built with AddressSanitizer; figures are not representative\n");
#endif
    std::vector<unsigned char> levels(100, 0);
    levels[1] = 1;
    const std::string sDir = bench::LogUnderTempRoot(levels);
    if (sDir.empty())
        return 1;
    std::filesystem::create_directories(sDir + "/dev");
    std::filesystem::create_directories(sDir + "/var/run");
    std::filesystem::create_directories(sDir + "/etc/vesk");
    std::filesystem::create_symlink(sPty, sDir + "/dev/ttyS0");
    int rc = 0;
    {
        // The engine's alarm thread runs the manager's frame dispatch.
        HX::JobHandler_Hubrix engine(false);
        engine.m_pUserData = new HX::UserData(&engine);
        engine.m_bUserDataReady = true;
        HX::ZWave zwave(&engine, nullptr);
        {
            LoopManager manager(&zwave);
            manager.m_pZWaveSerial = new HX::ZWaveSerial_CSerial(&manager, "/dev/ttyS0");
            auto* pNode = new HX::ZWaveNode(&manager, "", nullptr, 2, 0xD3, 0x1C, 0, 4, 0x10, 0x01, nullptr, nullptr);
            manager.m_mapZWaveNode_ByID[2] = pNode;  // the manager's from now on
            manager.StartThread();
            printf("%d rounds of %d Send Data jobs (Binary Switch Set to node 2, acknowledged); ms per send "
                   "(lower is better)\n",
                   rounds, count);
            int iQueued = 0;
            for (int iOthers : {0, 100, 500})
            {
                for (; iQueued < iOthers; ++iQueued)
                    manager.AddJob(new IdleJob(&manager));
                bench::Samples ours, plain;
                bench::Interleave(
                    rounds, ours, [&] { return ManagerSends(manager, pNode, count); }, plain,
                    [&] { return PlainSends(sDir + "/dev/ttyS0", count); });
                printf("with %d other jobs queued:\n", iOthers);
                bench::PrintPair("AddJob to Successful", ours, "plain write/read of the same frame", plain, "ms");
                if (ours.Empty() || ours.Min() == 0)
                    rc = 1;
            }
        }
    }
    bench::EndTempRoot(sDir);
    return rc;
}
