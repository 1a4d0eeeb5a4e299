// The fixture of the learn-mode and memory backup tests against the controller peer (run under
// tests/zwave/run.sh; skipped otherwise): a manager connected to the peer under a test root, the
// network device 1 with the devices 102-104 of the peer's nodes, and helpers over the peer's
// memory, its frame log and the engine's messages. Every test leaves the peer as it found it (no
// memory faults, the mock's own ids, zeroed memory).
#ifndef ZWAVE_TESTS_ZWAVEMODULEPEERFIXTURE_H
#define ZWAVE_TESTS_ZWAVEMODULEPEERFIXTURE_H

#include <gtest/gtest.h>
#include <json-c/json.h>
#include <openssl/evp.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "Devices/System_Message.h"
#include "KolderClock.h"
#include "KolderLock.h"
#include "KolderUtils/tests/WaitFor.h"
#include "ZWave/tests/ZWaveManagerFixture.h"
#include "ZWave/tests/ZWavePeerLine.h"

namespace zwtest
{
namespace
{
class ZWaveModulePeerTest : public ZWaveManagerTest
{
protected:
    void SetUp() override
    {
        ZWaveManagerTest::SetUp();
        if (!LinkPeerLine(m_sDir))
            GTEST_SKIP() << "no Z-Wave peer (run under tests/zwave/run.sh)";
        m_bPeer = true;
    }

    // Starts with hardware model iModel (35: a unit whose receiver is switched off for transfers).
    void Start(int iModel = 12)
    {
        KolderClock::Reset();
        std::string sOthers;
        for (int iNode : {2, 3, 4})
            sOthers += ",{\"id\":" + std::to_string(100 + iNode) + ",\"name\":\"N" + std::to_string(iNode) +
                       "\",\"id_parent\":1,\"altid\":\"" + std::to_string(iNode) +
                       "\",\"device_file\":\"D_BinaryLight1.xml\"}";
        Make({State(kNetwork, "ComPort", "/dev/ttyS0")}, iModel, sOthers);
        ASSERT_FALSE(HasFatalFailure());
        m_pManagerRun = Manage();
        ASSERT_TRUE(m_pManagerRun->StartThread());
        ASSERT_TRUE(WaitFor([&] { return m_pManagerRun->m_bConnected; }));
    }

    void TearDown() override
    {
        if (m_bPeer)
        {
            PeerControl("{\"cmd\":\"memfault\"}");
            PeerControl("{\"cmd\":\"ids\"}");
        }
        ZWaveManagerTest::TearDown();
        if (m_bPeer)
            PeerControl("{\"cmd\":\"memfill\",\"seed\":0}");
    }

    // Waits for pred, meanwhile handing the received frames to the jobs, as the alarm thread does.
    template <typename F>
    bool WaitFor(F pred, int iMs = hxtest::kWaitForMs)
    {
        return hxtest::WaitFor(pred, iMs, [&] {
            while (Fire(52) > 0)
            {
            }
        });
    }

    // Queues pJob and waits until it is done; its final status.
    nsJobHandler::Job::JobStatus RunJob(nsJobHandler::Job* pJob, int iMs = 120000)
    {
        const int iJobID = pJob->m_iJobID;
        EXPECT_TRUE(m_pManagerRun->AddJob(pJob));
        nsJobHandler::Job::JobStatus eStatus = nsJobHandler::Job::JOBSTATUS_QUEUED;
        EXPECT_TRUE(WaitFor([&] { return StatusOf(iJobID, eStatus) && nsJobHandler::Job::IsDone(eStatus); }, iMs));
        return eStatus;
    }
    bool StatusOf(int iJobID, nsJobHandler::Job::JobStatus& eStatus)
    {
        return m_pManagerRun->JobStatusByID(iJobID, &eStatus);
    }

    static bool PeerOk(const std::string& sRequest)
    {
        return PeerControl(sRequest).find("\"ok\":true") != std::string::npos;
    }

    // The values of the array sKey of the peer's answer to sRequest.
    static json_object* Answer(const std::string& sRequest, const char* sKey)
    {
        json_object* pAnswer = json_tokener_parse(PeerControl(sRequest).c_str());
        json_object* pArray = nullptr;
        if (!pAnswer || !json_object_object_get_ex(pAnswer, sKey, &pArray))
        {
            json_object_put(pAnswer);
            return nullptr;
        }
        json_object_get(pArray);
        json_object_put(pAnswer);
        return pArray;
    }

    // The first iLength bytes of the peer's module memory.
    static std::string Memory(int iLength)
    {
        json_object* pBytes = Answer("{\"cmd\":\"memory\",\"address\":0,\"length\":" + std::to_string(iLength) + "}",
                                     "bytes");
        std::string s;
        for (size_t i = 0; pBytes && i < json_object_array_length(pBytes); ++i)
            s += char(json_object_get_int(json_object_array_get_idx(pBytes, i)));
        json_object_put(pBytes);
        return s;
    }

    // The function ids of the host's requests in the frame log since log, each with its first two
    // parameter bytes as a number (an offset for the memory functions), in order.
    static std::vector<std::pair<int, int>> Requests(const PeerFrameLog& log)
    {
        std::vector<std::pair<int, int>> out;
        for (const std::string& sLine : log.Lines("H>C 01 "))
        {
            const std::vector<uint8_t> bytes = PeerFrameLog::Bytes(sLine);
            if (bytes.size() >= 5 && bytes[2] == 0x00)
                out.emplace_back(bytes[3], bytes.size() >= 7 ? (bytes[4] << 8) | bytes[5] : -1);
        }
        return out;
    }
    static std::vector<int> Functions(const PeerFrameLog& log)
    {
        std::vector<int> out;
        for (const auto& request : Requests(log))
            out.push_back(request.first);
        return out;
    }

    // "status|text" of the engine's message with tag sTag; "" without one.
    std::string Message(const char* sTag)
    {
        KolderLock lock(&m_pEngine->m_mutexVariable, __FILE__, __LINE__);
        HX::hxc& list = m_pEngine->m_hxc_System_Message;
        for (int i = 0; i < list.m_iCount; ++i)
        {
            auto* p = static_cast<HX::System_Message*>(list.m_pPointers[i]);
            if (p && p->m_szTag && std::string(p->m_szTag) == sTag)
                return std::to_string(p->m_iJobStatus) + "|" + (p->m_szText ? p->m_szText : "");
        }
        return std::string();
    }

    // The reasons of the pending delayed-reload alarms with the whole seconds (rounded) until each
    // is due.
    std::vector<std::string> Reloads()
    {
        std::vector<std::string> out;
        KolderLock lock(&m_pEngine->m_pAlarmManager->m_AlarmMutex);
        const int64_t iNowMs = int64_t(KolderClock::Milliseconds());
        for (const HX::AlarmInfo& info : m_pEngine->m_pAlarmManager->m_listAlarmInfo)
            if (info.m_iType == HX::JobHandler_Hubrix::ALARM_DELAYED_RELOAD)
            {
                const int64_t iLeftMs =
                    info.m_bRelative ? int64_t(info.m_iDueMs) - iNowMs : int64_t(info.m_tTime - KolderClock::Now()) * 1000;
                out.push_back(std::string(static_cast<const char*>(info.m_pData)) + " " +
                              std::to_string((std::max<int64_t>(iLeftMs, 0) + 500) / 1000));
            }
        return out;
    }

    static std::string Sha256Hex(const std::string& s)
    {
        unsigned char cDigest[EVP_MAX_MD_SIZE];
        unsigned int iDigest = 0;
        EVP_Digest(s.data(), s.size(), cDigest, &iDigest, EVP_sha256(), nullptr);
        std::string sHex;
        char sByte[3];
        for (unsigned int i = 0; i < iDigest; ++i)
        {
            snprintf(sByte, sizeof(sByte), "%02x", cDigest[i]);
            sHex += sByte;
        }
        return sHex;
    }

    HX::ZWaveJobHandler* m_pManagerRun = nullptr;
    bool m_bPeer = false;
};
}  // namespace
}  // namespace zwtest

#endif
