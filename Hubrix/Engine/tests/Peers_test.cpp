// The master side of peer controllers on a real engine object with a moved clock, for what no peer
// on the network can show: a slave without an address is registered again 180 s later, and a
// status fetch for a slave whose fetch is still running sends nothing.
#include <gtest/gtest.h>
#include <json-c/json.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "Devices/Device_Basic.h"
#include "Devices/UPnPDevice.h"
#include "Engine/EngineGlobals.h"
#include "Engine/JobHandler_Hubrix.h"
#include "FileUtils.h"
#include "KolderClock.h"
#include "KolderUtils/tests/TempLog.h"
#include "UserData/ForeignQuelo.h"
#include "UserData/UserData.h"

// The test sources are compiled in batches: this file's own names stay in a namespace of its own.
namespace hxt_Peers_test {

namespace
{
// A test process is not shutting down: it counts as having a watchdog, so that no engine
// destructor starts one.
const bool g_bNoWatchDog = (g_WatchDogFlag = true);

using HX::JobHandler_Hubrix;

// The slave controller (device 10) is known without an address, so nothing leaves the process.
const char kDoc[] =
    "{\"devices\":[{\"id\":10,\"name\":\"Slave\",\"id_parent\":0,"
    "\"device_type\":\"urn:schemas-domovia-com:device:HomeAutomationGateway:1\",\"udn\":\"uuid:slave\"},"
    "{\"id\":11,\"name\":\"Mirror\",\"id_parent\":10,\"altid\":\"5\"}],"
    "\"scenes\":[],\"rooms\":[],\"sections\":[]}";

class PeersTest : public TempLogTest
{
protected:
    void SetUp() override
    {
        TempLogTest::SetUp();
        KolderClock::Freeze(1700000000);
        FileUtils::MakeDir("/etc/vesk");
        ASSERT_TRUE(FileUtils::WriteCompressedBufferIntoFile("/etc/vesk/user_data.json.lzo", kDoc, sizeof(kDoc) - 1));
        m_pEngine = new JobHandler_Hubrix(false);
        m_pEngine->m_pUserData = new HX::UserData(m_pEngine);
        ASSERT_TRUE(m_pEngine->m_pUserData->Load());
        if (!m_pEngine->m_pUserData->m_hxc_ForeignQuelo.GetInt(10))
            m_pEngine->m_pUserData->CleanupDevices();
        HX::Device_Basic* pSlave = m_pEngine->m_pUserData->m_hxc_Device_Basic_Find(10);
        ASSERT_NE(pSlave, nullptr);
        m_pPeer = pSlave->m_pUPnPDevice;
        ASSERT_NE(m_pPeer, nullptr);
        m_pForeignQuelo = static_cast<HX::ForeignQuelo*>(m_pEngine->m_pUserData->m_hxc_ForeignQuelo.GetInt(10));
        ASSERT_NE(m_pForeignQuelo, nullptr);
    }

    void TearDown() override
    {
        delete m_pEngine;
        TempLogTest::TearDown();
    }

    // The due second of the pending registration, 0 when none is pending.
    long RegistrationDue(int* piCount)
    {
        int iId = m_pEngine->m_pAlarmManager->FindAlarmByType(JobHandler_Hubrix::ALARM_REGISTER_PEER, piCount);
        long tWhen = 0;
        if (iId < 0 || !m_pEngine->m_pAlarmManager->GetAlarmInfo(iId, &tWhen, nullptr, nullptr))
            return 0;
        return tWhen;
    }

    JobHandler_Hubrix* m_pEngine = nullptr;
    HX::UPnPDevice* m_pPeer = nullptr;
    HX::ForeignQuelo* m_pForeignQuelo = nullptr;
};

TEST_F(PeersTest, ASlaveThatDoesNotAnswerIsRegisteredAgain180sLater)
{
    m_pEngine->AlarmRegisterWithPeer(m_pPeer);
    EXPECT_FALSE(m_pPeer->m_bRegistered);
    EXPECT_EQ(LinesWith("REGISTER_WITH_FOREIGN_QUELO_SLAVE no response").size(), 1u);
    int iCount = 0;
    EXPECT_EQ(RegistrationDue(&iCount), 1700000000 + 180);
    EXPECT_EQ(iCount, 1);

    // When it comes due the alarm thread tries again, and arms the next try another 180 s on.
    KolderClock::Advance(181 * 1000);
    for (int i = 0; i < 150 && LinesWith("REGISTER_WITH_FOREIGN_QUELO_SLAVE no response").size() < 2; ++i)
        usleep(100 * 1000);
    EXPECT_EQ(LinesWith("REGISTER_WITH_FOREIGN_QUELO_SLAVE no response").size(), 2u);
    EXPECT_EQ(RegistrationDue(&iCount), 1700000000 + 181 + 180);
    EXPECT_EQ(iCount, 1);
}

TEST_F(PeersTest, OnlyPeersNotYetRegisteredAreSubscribed)
{
    m_pPeer->m_bRegistered = true;
    m_pEngine->SubscribeUpnp();
    m_pEngine->AlarmRegisterWithPeer(m_pPeer);
    EXPECT_TRUE(LinesWith("SubscribeUpnp dev").empty());
    EXPECT_TRUE(LinesWith("REGISTER_WITH_FOREIGN_QUELO_SLAVE").empty());

    m_pPeer->m_bRegistered = false;
    m_pEngine->SubscribeUpnp();
    EXPECT_EQ(LinesWith("JobHandler_Hubrix::SubscribeUpnp dev 10").size(), 1u);
}

TEST_F(PeersTest, AFetchWhileOneRunsSendsNothing)
{
    m_pForeignQuelo->m_bFetching = true;
    m_pEngine->FetchForeignSlaveStatus(m_pPeer);
    EXPECT_EQ(LinesWith("JobHandler_Hubrix::FetchForeignSlaveStatus activeFetch").size(), 1u);
    EXPECT_TRUE(LinesWith("FetchForeignSlaveStatus start device 10").empty());
    EXPECT_TRUE(m_pForeignQuelo->m_bFetching);

    // Once it is over, the next fetch runs (the slave has no address: no answer, the version rises).
    m_pForeignQuelo->m_bFetching = false;
    const int iVersion = m_pEngine->m_pUserData->m_iDataVersion_Variables;
    m_pEngine->FetchForeignSlaveStatus(m_pPeer);
    EXPECT_EQ(LinesWith("FetchForeignSlaveStatus start device 10").size(), 1u);
    EXPECT_EQ(LinesWith("XXXX-B2 JobHandler_Hubrix::FetchForeignSlaveStatus stop buffer (nil)/0").size(), 1u);
    EXPECT_EQ(m_pEngine->m_pUserData->m_iDataVersion_Variables, iVersion + 1);
    EXPECT_FALSE(m_pForeignQuelo->m_bFetching);
}

TEST_F(PeersTest, MastersAreNotifiedOnlyOnceOneIsListed)
{
    m_pEngine->NotifyForeignMasters();
    EXPECT_FALSE(m_pEngine->m_bNotifyForeignMasters);

    json_object* pMasters = json_object_new_object();
    json_object_object_add(pMasters, "AP_5", json_object_new_string(""));
    json_object_object_add(m_pEngine->m_pUserData->m_pJson_Root, "foreign_master", pMasters);
    m_pEngine->NotifyForeignMasters();
    EXPECT_TRUE(m_pEngine->m_bNotifyForeignMasters);
    EXPECT_EQ(LinesWith("NotifyForeignMasters no response from http://:3480/data_request?id=slave_data_changed").size(),
              1u);
}
}  // namespace

namespace
{
// The two request paths no client on port 3480 can take: a registration without a web connection
// (as through the UPnP server) and "resync" while event reporting is not permitted.
std::string Request(JobHandler_Hubrix& engine, const char* sId, std::vector<std::pair<const char*, const char*>> params)
{
    HX::hxc parameters(nullptr, false, 5);
    for (auto& [sName, sValue] : params)
        parameters.Assign(const_cast<char*>(sValue), -1, sName, false, -1);
    std::string sRequest = sId, sType;
    char* pAnswer = nullptr;
    int iLength = 0;
    engine.HandleRequest(sRequest, "", &parameters, "", pAnswer, iLength, sType, nullptr, nullptr);
    std::string sAnswer = pAnswer ? std::string(pAnswer, size_t(iLength)) : "(none)";
    free(pAnswer);
    parameters.Free(false);
    return sAnswer;
}

TEST_F(PeersTest, RegistrationWithoutAConnectionAndResyncWithoutPermission)
{
    EXPECT_EQ(Request(*m_pEngine, "master_registering", {{"PK_AccessPoint", "5"}}), "ERR");
    m_pEngine->m_bPermissions_Event = false;
    EXPECT_EQ(Request(*m_pEngine, "resync", {}), "OK");
    EXPECT_EQ(LinesWith("JobHandler_Hubrix::REQ_ReSync 0 dev:0 sec:0 room:0").size(), 1u);
}
}  // namespace

}  // namespace hxt_Peers_test
