// The manager's kit table, node table, start-up checks, route profiles and maker names, on a real
// engine and user data in a temporary root.
#include <gtest/gtest.h>

#include <functional>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "UserData/UserData.h"
#include "Hubrix/UserData/tests/ScopedTZ.h"
#include "ZWave/Manager/CustomDeviceType.h"
#include "ZWave/Link/ZW_Capability.h"
#include "ZWave/Link/ZW_Transport.h"
#include "ZWave/Node/ZWaveNode.h"
#include "ZWave/tests/ZWaveManagerFixture.h"
#include "ZWave/tests/ZWaveScriptedModule.h"

namespace zwtest
{
namespace
{
const char kKit[] = "/www/vesk/kit/KitDevice.json";
const char kKitVariables[] = "/www/vesk/kit/KitDevice_Variable.json";

class ZWaveNodeTableTest : public ZWaveManagerTest
{
protected:
    HX::CustomDeviceType* Kit(int iId)
    {
        return static_cast<HX::CustomDeviceType*>(m_pManager->m_hxc_CustomDeviceType.GetInt(iId));
    }
    int KitId(HX::CustomDeviceType* pType) { return pType ? pType->m_iPK_KitDevice : 0; }
};

TEST_F(ZWaveNodeTableTest, KitFilesKeepOnlyUsableZWaveEntriesAndTheLaterEntryWins)
{
    WriteRootFile(kKit, R"({"KitDevice":[
        {"PK_KitDevice":1,"Protocol":2,"MfrId":134},
        {"PK_KitDevice":0,"Protocol":1,"MfrId":134},
        {"PK_KitDevice":3,"Protocol":1,"MfrId":0},
        {"PK_KitDevice":4,"Protocol":1,"MfrId":134,"ProductID":"1-5,!3","DeviceFile":"D_A.xml","ZWaveClass":"ZWaveNode"},
        {"PK_KitDevice":5,"Protocol":1,"MfrId":134,"ProductID":"1-5,!3","DeviceFile":"../x.xml","JsonFile":"a/b.json",
         "Name":{"text":"Later"},"Invisible":1,"Category":3},
        {"PK_KitDevice":6,"Protocol":1,"MfrId":271,"FK_KitDevice_Clone":4},
        {"PK_KitDevice":7,"Protocol":1,"MfrId":271,"ProductType":"9","FK_KitDevice_Clone":99},
        {"PK_KitDevice":8,"Protocol":1,"GenericType":16}]})");
    WriteRootFile(kKitVariables, R"({"KitDevice_Variable":[
        {"PK_KitDevice":5,"Service":"s1","Variable":"a","Value":"1"},
        {"PK_KitDevice":1,"Service":"zb","Variable":"z","Value":"0"},
        {"PK_KitDevice":5,"Service":"s1","Variable":"bad","Value":"x\ty"},
        {"PK_KitDevice":5,"Service":"s2","Variable":"b","Value":"2"}]})");
    Make({});
    HX::ZWaveJobHandler* pManager = Manage();
    pManager->ParseCustomDeviceType();

    ASSERT_EQ(pManager->m_hxc_CustomDeviceType.m_iCount, 5);
    std::vector<int> ids;
    for (int i = 0; i < pManager->m_hxc_CustomDeviceType.m_iCount; ++i)
        ids.push_back(pManager->m_hxc_CustomDeviceType.m_piKeys[i]);
    EXPECT_EQ(ids, (std::vector<int>{4, 5, 6, 7, 8}));
    HX::CustomDeviceType* p5 = Kit(5);
    ASSERT_NE(p5, nullptr);
    EXPECT_EQ(p5->m_sDeviceFile, "") << "a path is no kit file name";
    EXPECT_EQ(p5->m_sJsonFile, "");
    EXPECT_EQ(p5->m_sName, "Later");
    EXPECT_TRUE(p5->m_bInvisible);
    EXPECT_EQ(p5->m_sVariables, "s1,a=1\ts2,b=2\t");
    EXPECT_EQ(Kit(4)->m_sVariables, "");
    EXPECT_EQ(LinesWith("ZWaveJobHandler::ParseCustomDeviceType 5 DeviceFile is not a bare name").size(), 1u);

    struct Case
    {
        int iMfr, iType, iProduct, cGeneric, iWanted;
    };
    const Case cases[] = {
        {134, 1, 3, 0, 5},    // the range holds 3
        {134, 1, 7, 0, 5},    // the negated item holds 7
        {271, 1, 1, 0, 4},    // clone of an existing entry
        {271, 9, 1, 0, 0},    // clone of a missing entry: no match
        {999, 1, 1, 16, 8},   // any maker, by generic class
        {999, 1, 1, 17, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.iMfr) + "/" + std::to_string(c.iType) + "/" + std::to_string(c.iProduct));
        EXPECT_EQ(KitId(pManager->FindCustomDeviceType(2, c.iMfr, c.iType, c.iProduct, 4, uint8_t(c.cGeneric), 1, "")),
                  c.iWanted);
    }
}

TEST_F(ZWaveNodeTableTest, BadKitFilesLeaveTheTableEmpty)
{
    struct Case
    {
        const char* sKit;
        const char* sLine;
    };
    const Case cases[] = {
        {nullptr, "ZWaveJobHandler::ParseCustomDeviceType no json"},
        {"{\"KitDevice\":[", "ZWaveJobHandler::ParseCustomDeviceType invalid json"},
        {"{\"KitDevice\":{\"PK_KitDevice\":4}}", nullptr},
    };
    Make({});
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.sKit ? c.sKit : "(none)");
        std::filesystem::remove(m_sDir + kKit);
        if (c.sKit)
            WriteRootFile(kKit, c.sKit);
        HX::ZWaveJobHandler* pManager = Manage();
        const size_t iBefore = c.sLine ? LinesWith(c.sLine).size() : 0;
        pManager->ParseCustomDeviceType();
        EXPECT_EQ(pManager->m_hxc_CustomDeviceType.m_iCount, 0);
        if (c.sLine)
        {
            EXPECT_EQ(LinesWith(c.sLine).size(), iBefore + 1);
        }
    }
}

TEST_F(ZWaveNodeTableTest, ANewDeviceTakesItsKitEntryAndGetsTheEmbeddedChildrenItNames)
{
    WriteRootFile(kKit, R"({"KitDevice":[
        {"PK_KitDevice":11,"Protocol":1,"MfrId":134,"Manufacturer":"Maker","Model":"M1","Category":4,
         "DeviceFile":"D_Kit.xml","Name":{"text":"Kit device"}},
        {"PK_KitDevice":12,"Protocol":1,"MfrId":134,"Child":"e1","Name":{"text":"One"},"DeviceFile":"D_One.xml"},
        {"PK_KitDevice":13,"Protocol":1,"MfrId":134,"Child":"e2","Name":{"text":"Two"}}]})");
    WriteRootFile(kKitVariables, R"({"KitDevice_Variable":[
        {"PK_KitDevice":11,"Service":"urn:domovia-com:serviceId:HaDevice1","Variable":"Children","Value":"12,0,13"}]})");
    Make({}, 12,
         ",{\"id\":2,\"name\":\"Node 5\",\"id_parent\":1,\"altid\":\"5\",\"device_file\":\"D_BinaryLight1.xml\","
         "\"states\":[]}");
    HX::ZWaveJobHandler* pManager = Manage();
    pManager->ParseCustomDeviceType();
    HX::Device_Basic* pDevice = Device(2);
    ASSERT_NE(pDevice, nullptr);
    ASSERT_NE(pDevice->m_pDevice_Hubrix, nullptr);
    std::unique_ptr<HX::ZWaveNode> pNode(
        HX::ZWaveNode::GetZWaveNode(pManager, nullptr, 5, 0xD3, 0x1C, 0, 4, 0x10, 1, nullptr));
    Kit(11)->SetupNewDevice(pManager, pDevice->m_pDevice_Hubrix, pNode.get());

    EXPECT_EQ(pDevice->m_iPnpID, 11);
    EXPECT_EQ(pDevice->m_sManufacturer, "Maker");
    EXPECT_EQ(std::string(m_pUserData->GetDeviceAttributeInDB(pDevice, "manufacturer")), "Maker");
    EXPECT_EQ(std::string(m_pUserData->GetDeviceAttributeInDB(pDevice, "model")), "M1");
    EXPECT_EQ(std::string(m_pUserData->GetDeviceAttributeInDB(pDevice, "device_file")), "D_Kit.xml");
    EXPECT_EQ(pDevice->m_iCategory_Num, 4);
    EXPECT_EQ(pDevice->m_sDescription, "Kit device");
    ASSERT_EQ(pNode->m_mapChildren.size(), 2u);
    for (const char* sChild : {"e1", "e2"})
    {
        SCOPED_TRACE(sChild);
        HX::ZWaveNode* pChildNode = pNode->m_mapChildren[sChild];
        ASSERT_NE(pChildNode, nullptr);
        ASSERT_NE(pChildNode->m_pDevice_Hubrix, nullptr);
        HX::Device_Basic* pChild = pChildNode->m_pDevice_Hubrix->m_pDevice_Basic;
        EXPECT_EQ(pChild->m_sID, sChild);
        EXPECT_TRUE(pChild->m_bEmbedded);
        EXPECT_EQ(std::string(m_pUserData->GetDeviceAttributeInDB(pChild, "embedded")), "1");
        EXPECT_EQ(pChild->m_pDevice_Basic_Parent, pDevice);
        EXPECT_EQ(pChild->m_iPnpID, std::string(sChild) == "e1" ? 12 : 13);
        EXPECT_EQ(pChildNode->m_cNodeID, 5);
    }
    EXPECT_EQ(pNode->m_mapChildren["e1"]->m_pDevice_Hubrix->m_pDevice_Basic->m_sUpnpDevFilename, "D_One.xml");
}

// A protocol record of one node as the enumeration hands it over.
HX::ZWaveFrame* Info(HX::ZWaveJobHandler* pManager, uint8_t cNodeID, uint8_t cCapability, uint8_t cGeneric)
{
    auto* pInfo = new HX::ZW_Get_Node_Protocol_Info(pManager, "info", cNodeID);
    pInfo->m_cCapability = cCapability;
    pInfo->m_cSecurity = 0;
    pInfo->m_cBasic = 2;
    pInfo->m_cGeneric = cGeneric;
    pInfo->m_cSpecific = 1;
    return pInfo;
}

TEST_F(ZWaveNodeTableTest, TheNodeTableHoldsTheListedNodesTestGroupsAndSleepingNodesStates)
{
    auto Child = [](int iId, const char* sAltID, const std::string& sStates) {
        return ",{\"id\":" + std::to_string(iId) + ",\"name\":\"N" + sAltID + "\",\"id_parent\":1,\"altid\":\"" +
               sAltID + "\",\"device_file\":\"D_GenericIO1.xml\",\"states\":[" + sStates + "]}";
    };
    Make({}, 12,
         Child(2, "1", State("test", "extra", "2")) + Child(3, "5", "") +
             Child(4, "6", State("urn:domovia-com:serviceId:ZWaveDevice1", "Capabilities", "83,0,0,2,1,1|45,")) +
             Child(5, "9", ""));
    HX::ZWaveJobHandler* pManager = Manage();
    pManager->m_cNodeID = 1;

    std::list<HX::ZWaveFrame*> listEmpty;
    EXPECT_FALSE(pManager->UpdateNodes(&listEmpty));
    EXPECT_EQ(LinesWith("ZWaveJobHandler::UpdateNodes no nodes").size(), 1u);

    std::list<HX::ZWaveFrame*> listInfo = {Info(pManager, 1, 0xD3, 0x02), Info(pManager, 5, 0x53, 0x01),
                                           Info(pManager, 6, 0x53, 0x01), Info(pManager, 9, 0x53, 0x10)};
    ASSERT_TRUE(pManager->UpdateNodes(&listInfo));
    for (HX::ZWaveFrame* pFrame : listInfo)
        delete pFrame;

    std::vector<int> ids;
    for (const auto& entry : pManager->m_mapZWaveNode_ByID)
        ids.push_back(entry.first);
    std::vector<int> wanted = {1, 5, 6, 9};
    for (int i = 10; i <= 21; ++i)
        wanted.push_back(i);
    EXPECT_EQ(ids, wanted);
    for (int i = 10; i <= 21; ++i)
    {
        SCOPED_TRACE(i);
        HX::ZWaveNode* pNode = pManager->m_mapZWaveNode_ByID[uint8_t(i)];
        const int iOffset = (i - 10) % 6;
        const uint8_t kGeneric[] = {0x08, 0x10, 0x11, 0x02, 0x40, 0x21};
        EXPECT_EQ(pNode->m_cGeneric, kGeneric[iOffset]);
        EXPECT_EQ(pNode->m_bAutoConfigure, 0);
        for (const auto& entry : pManager->m_mapZWaveNode_ByDevice)
            EXPECT_NE(entry.second, pNode) << "test nodes stay out of the device map";
    }
    EXPECT_STREQ(pManager->m_mapZWaveNode_ByID[10]->GetClassName(), "ZWaveThermostat");
    EXPECT_STREQ(pManager->m_mapZWaveNode_ByID[16]->GetClassName(), "ZWaveThermostat");
    EXPECT_STREQ(pManager->m_mapZWaveNode_ByID[14]->GetClassName(), "ZWaveDoorlock");
    EXPECT_STREQ(pManager->m_mapZWaveNode_ByID[20]->GetClassName(), "ZWaveDoorlock");
    EXPECT_EQ(pManager->m_mapZWaveNode_ByID[21]->m_iManufacturer, 30);

    EXPECT_EQ(int(Device(3)->m_eConfigured), 1) << "a sleeping controller without wake-up is done";
    EXPECT_EQ(int(Device(4)->m_eConfigured), -1);
    EXPECT_EQ(int(Device(5)->m_eConfigured), -1);
    EXPECT_TRUE(Device(2)->m_bInvisible) << "the controller's own device is hidden";
    EXPECT_EQ(std::string(m_pUserData->GetDeviceAttributeInDB(Device(2), "invisible")), "1");
    EXPECT_EQ(Var("IgnoreRoom", kHaDevice1), "(missing)") << "only on the controller";
    EXPECT_STREQ(Device(2)->GetVariable(kHaDevice1, "IgnoreRoom", false), "1");
    EXPECT_EQ(pManager->m_eZWaveStatus, HX::ZWaveJobHandler::ZWaveStatus_Configuring);
    EXPECT_EQ(Pending(55), 1);
}

TEST_F(ZWaveNodeTableTest, MakerNamesComeFromTheTableAndAnEndpointAsksItsRoot)
{
    Make({});
    HX::ZWaveJobHandler* pManager = Manage();
    struct Case
    {
        int iId;
        const char* sName;
    };
    const Case cases[] = {{0, "Zensys"},        {0x0086, "Aeon"},       {0x010F, "Fibar"}, {0x008E, "Domovia"},
                          {0x0015, ""},         {0x0060, "Everspring"}, {0x006F, "Everspring"},
                          {0x5254, "Remotec"}, {0x5255, ""}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.iId);
        std::unique_ptr<HX::ZWaveNode> pRoot(
            HX::ZWaveNode::GetZWaveNode(pManager, nullptr, 5, 0xD3, 0x1C, 0, 4, 0x10, 1, nullptr));
        pRoot->m_iManufacturer = c.iId;
        std::unique_ptr<HX::ZWaveNode> pEndpoint(
            HX::ZWaveNode::GetZWaveNode(pManager, nullptr, 5, 0xD3, 0x1C, 0, 4, 0x10, 1, pRoot.get()));
        EXPECT_EQ(pRoot->GetManufacturerDescription(), c.sName);
        EXPECT_EQ(pEndpoint->GetManufacturerDescription(), c.sName);
    }
}

TEST_F(ZWaveNodeTableTest, StartupSchedulesTheBackupAtThreeAndResumesAnInterruptedHealAtMostThreeTimes)
{
    ScopedTZ utc("UTC");
    struct Case
    {
        time_t tNow;
        const char* sProgress;  // null: no file
        long iBackupIn;         // seconds to the backup alarm; -1 none
        const char* sResume;    // the queued job's name; null none
    };
    // 2023-11-14 01:30 and 02:10 UTC.
    const time_t t0130 = 1699925400, t0210 = 1699927800;
    const Case cases[] = {
        {t0130, nullptr, 5400, nullptr},
        {t0210, nullptr, 86400 + 3000, nullptr},
        {t0130, "0 5 2 1 1 2 0 7", -1, "heal network resume"},
        {t0130, "0 5 2 1 1 3 0 7", -1, nullptr},
        {t0130, "7 5 x", 5400, nullptr},
        {t0130, "300 5 2 1 1 0 0 7", 5400, nullptr},
        // Values no heal writes, and a node the network does not have: refused and removed.
        {t0130, "7 5 2 1 1 0 0 7", 5400, nullptr},
        {t0130, "0 5 2 1 1 0 0 9", 5400, nullptr},
        {t0130, "0 1441 2 1 1 0 0 7", 5400, nullptr},
        {t0130, "0 5 11 1 1 0 0 7", 5400, nullptr},
        {t0130, "0 5 2 2 1 0 0 7", 5400, nullptr},
        {t0130, "0 5 2 1 1 0 8 7", 5400, nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.sProgress ? c.sProgress : "(none)");
        Fresh();
        KolderClock::Freeze(c.tNow);
        std::filesystem::remove(m_sDir + "/etc/vesk/heal.in.progress");
        if (c.sProgress)
            WriteRootFile("/etc/vesk/heal.in.progress", std::string(c.sProgress) + "\n");
        WriteRootFile("/etc/vesk/zwave.fixup", "");
        Make({});
        HX::ZWaveJobHandler* pManager = Manage();
        pManager->m_eZWaveStatus_set(HX::ZWaveJobHandler::ZWaveStatus_Configuring);
        pManager->CheckReportChildDevices();
        EXPECT_EQ(pManager->m_eZWaveStatus, HX::ZWaveJobHandler::ZWaveStatus_OK);
        EXPECT_EQ(ReadRootFile("/etc/vesk/zwave.fixup"), "(none)");
        const std::vector<long> due = Due(63);
        EXPECT_EQ(due, c.iBackupIn < 0 ? std::vector<long>{} : std::vector<long>{c.iBackupIn});
        {
            KolderLock lock(&pManager->m_ThreadMutex, __FILE__, __LINE__);
            EXPECT_EQ(pManager->ContainsJobName("heal network resume"), c.sResume != nullptr);
        }
        if (c.sResume)
        {
            EXPECT_EQ(LinesWith("heal in progress min:5 stress:2 conf:1 mr:1 0-7 retry 2 node 0").size(), 1u);
        }
        if (c.sProgress && c.iBackupIn >= 0)
        {
            EXPECT_EQ(ReadRootFile("/etc/vesk/heal.in.progress"), "(none)") << "a refused file is removed";
        }
        DrainAlarms();
    }
}

// The daily heal after route failures (alarm 69) is armed for 03:00 at the end of the start-up when
// the network uses explicit routes (UseMR, which needs Use45), and not otherwise.
TEST_F(ZWaveNodeTableTest, TheDailyHealIsArmedAtThreeWhenTheNetworkUsesExplicitRoutes)
{
    ScopedTZ utc("UTC");
    const struct
    {
        const char* sName;
        const char* sUse45;
        const char* sUseMR;
        bool bArmed;
    } cases[] = {
        {"explicit routes", "1", "1", true},
        {"UseMR without Use45", "0", "1", false},
        {"no explicit routes", "1", "0", false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.sName);
        Fresh();
        KolderClock::Freeze(1699925400);  // 2023-11-14 01:30 UTC
        std::filesystem::remove(m_sDir + "/etc/vesk/heal.in.progress");
        Make({State(kNetwork, "Use45", c.sUse45), State(kNetwork, "UseMR", c.sUseMR)});
        HX::ZWaveJobHandler* pManager = Manage();
        EXPECT_EQ(pManager->m_bAutoHeal, c.bArmed);
        pManager->CheckReportChildDevices();
        EXPECT_EQ(Due(69), c.bArmed ? std::vector<long>{5400} : std::vector<long>{});
        DrainAlarms();
    }
}

// A link whose sends take a chosen time on the frozen clock and end with a chosen transmit status.
class TimedLink : public HX::ZWaveSerial
{
public:
    struct Answer
    {
        int iMs;
        int iResult;
        int cTxStatus;
    };
    explicit TimedLink(std::vector<Answer> answers) : ZWaveSerial(nullptr), m_answers(std::move(answers)) {}
    int Connect() override { return 1; }
    void Disconnect() override {}
    int Send(const uint8_t*, unsigned int iLength) override { return int(iLength); }
    int Send(HX::ZWaveFrame* pFrame) override
    {
        if (!dynamic_cast<HX::ZW_Send_Data*>(pFrame))
        {
            // The abort is counted; unanswered, it waits for no stop report.
            ++m_iAborts;
            return sr_NoAck;
        }
        auto* pSend = static_cast<HX::ZW_Send_Data*>(pFrame);
        m_vectRoutes.push_back(std::to_string(pSend->m_cRoute[0]) + "." + std::to_string(pSend->m_cRoute[3]) + "/" +
                               std::to_string(pSend->m_cTxOptions));
        const Answer a = m_iSends < m_answers.size() ? m_answers[m_iSends] : Answer{1, sr_NoAck, 1};
        ++m_iSends;
        KolderClock::Advance(a.iMs);
        if (a.iResult == sr_OK)
        {
            const uint8_t data[] = {pSend->m_cCallbackID, uint8_t(a.cTxStatus)};
            auto* pCallback = new HX::ZW_Send_Data(nullptr, "cb", 0x00, 0x19, data, sizeof(data));
            pCallback->m_cTxStatus = uint8_t(a.cTxStatus);
            delete pFrame->m_pReq;
            pFrame->m_pReq = pCallback;
        }
        return a.iResult;
    }
    std::vector<Answer> m_answers;
    size_t m_iSends = 0;
    int m_iAborts = 0;
    std::vector<std::string> m_vectRoutes;
};

TEST_F(ZWaveNodeTableTest, ARouteProfileScoresTimesFailuresAndHopsAndGivesUpEarly)
{
    EXPECT_EQ(HX::ZWaveJobHandler::RouteHops((const uint8_t[]){5, 0, 0, 0}), 1);
    EXPECT_EQ(HX::ZWaveJobHandler::RouteHops((const uint8_t[]){5, 7, 255, 9}), 2);
    EXPECT_EQ(HX::ZWaveJobHandler::RouteHops((const uint8_t[]){0, 7, 8, 9}), 0);
    EXPECT_EQ(HX::ZWaveJobHandler::RouteHops((const uint8_t[]){1, 2, 3, 4}), 4);

    Make({});
    HX::ZWaveJobHandler* pManager = Manage();
    std::unique_ptr<HX::ZWaveNode> pNode(
        HX::ZWaveNode::GetZWaveNode(pManager, nullptr, 5, 0xD3, 0x1C, 0, 4, 0x10, 1, nullptr));
    uint8_t route[4] = {5, 7, 255, 9};
    int iTotal, iMax, iSuccesses, iMade, iFailedTime, iScore;
    struct Case
    {
        const char* sName;
        std::vector<TimedLink::Answer> answers;
        int iWanted;
        bool bResult;
        int iTotal, iMax, iSuccesses, iMade, iFailedTime, iScore, iAborts;
    };
    const std::vector<TimedLink::Answer> tenGood(10, TimedLink::Answer{100, 1, 0});
    std::vector<TimedLink::Answer> mixed(10, TimedLink::Answer{100, 1, 0});
    mixed[1] = {300, 1, 1};    // delivered status 1: a failure without abort
    mixed[4] = {250, 2, 0};    // no ACK: a failure with abort
    const Case cases[] = {
        {"ten good", tenGood, 10, true, 999, 100, 10, 10, 0, 999 / 10 / 40 + 100 / 60 + 10, 0},
        {"three failures", std::vector<TimedLink::Answer>(3, TimedLink::Answer{50, 2, 0}), 10, false, -1, -1, 0, 2,
         150, 0, 3},
        {"mixed", mixed, 10, true, 799, 100, 8, 10, 550, 2 * 20 + 799 / 8 / 40 + 100 / 60 + 10, 1},
        {"two wanted", tenGood, 2, false, -1, -1, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.sName);
        TimedLink link(c.answers);
        pManager->m_pZWaveSerial = &link;
        const bool bResult =
            pManager->ProfileRoute(route, pNode.get(), c.iWanted, iTotal, iMax, iSuccesses, iMade, iFailedTime, iScore);
        pManager->m_pZWaveSerial = nullptr;
        EXPECT_EQ(bResult, c.bResult);
        EXPECT_EQ(iTotal, c.iTotal);
        EXPECT_EQ(iMax, c.iMax);
        EXPECT_EQ(iSuccesses, c.iSuccesses);
        EXPECT_EQ(iMade, c.iMade);
        EXPECT_EQ(iFailedTime, c.iFailedTime);
        if (c.bResult)
        {
            EXPECT_EQ(iScore, c.iScore);
        }
        EXPECT_EQ(link.m_iAborts, c.iAborts);
        if (!link.m_vectRoutes.empty())
        {
            EXPECT_EQ(link.m_vectRoutes[0], "5.9/1");
        }
    }
}
}  // namespace
}  // namespace zwtest
