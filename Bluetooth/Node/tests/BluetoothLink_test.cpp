// A node against the simulated peripheral over real ATT PDUs: connect and hang-up, discovery of
// the whole database, reads, writes, notifications and indications, and commands that go while
// their answer is still on its way.
#include <gtest/gtest.h>

#include <thread>

#include "Bluetooth/Jobs/BLEJob_Base.h"
#include "Bluetooth/Gatt/BluetoothCharacteristic.h"
#include "Bluetooth/Node/BluetoothCommand.h"
#include "Bluetooth/BluetoothJobHandler.h"
#include "Bluetooth/Gatt/BluetoothService.h"
#include "Bluetooth/tests/BluetoothLinkFixture.h"
#include "gatt.h"

namespace
{
using HX::Bluetooth;
using HX::BluetoothCharacteristic;
using HX::BluetoothCommand;
using HX::BluetoothService;

const char kBattery[] = "0000180F-0000-1000-8000-00805F9B34FB";
const char kCustom[] = "5F2E0001-6C3B-4A1E-9D27-1B8E3C4A7D10";

// Runs one command waiting up to iTimeout seconds and deletes it; its outcome.
bool RunCommand(BluetoothCommand* pCommand, int iTimeout = 5)
{
    HX::BluetoothNode* pNode = pCommand->m_pNode;
    const bool bResult = pCommand->Execute(true, iTimeout);
    BluetoothCommand::DeleteCommand(pNode, pCommand, false);
    return bResult;
}

// A job of the node that takes the notifications of one handle.
class NotifiedJob : public HX::BLEJob_Base
{
public:
    NotifiedJob(HX::BluetoothJobHandler* pHandler, HX::BluetoothNode* pNode, unsigned short iTake)
        : BLEJob_Base(pHandler, "notified", "", nullptr), m_iTake(iTake)
    {
        m_pBluetoothNode = pNode;
        m_bHandleNotifications = true;
    }
    bool HandleNotification(unsigned short iHandle, unsigned short iLength, unsigned char*) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_vectSeen.push_back(iLength);
        return iHandle == m_iTake;
    }
    std::vector<unsigned short> Seen()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_vectSeen;
    }

private:
    unsigned short m_iTake;
    std::mutex m_mutex;
    std::vector<unsigned short> m_vectSeen;
};
}  // namespace

TEST_F(BluetoothLinkTest, ConnectTellsCallbacksAndHangUpForgetsThem)
{
    Link();
    EXPECT_EQ(m_told.Get(), std::vector<bool>{true});
    EXPECT_EQ(ChannelsMapped(), 1u);
    size_t iMtu = 0;
    g_attrib_get_buffer(Node()->m_pAttrib, &iMtu);
    EXPECT_EQ(iMtu, 23u);

    // Connected already: no new link, the callback kept for the next change.
    Told second;
    HX::BluetoothConnectCallbackPair pair{&Told::Record, &second};
    EXPECT_TRUE(Node()->Connect(&pair));
    EXPECT_NE(m_sim.Control("{\"cmd\":\"links\"}").find("1"), std::string::npos);
    EXPECT_FALSE(LinesWith("BluetoothNode::Connect already connected").empty());

    m_sim.Control("{\"cmd\":\"close\"}");
    ASSERT_TRUE(hxtest::WaitFor([&] { return !Connected() && m_told.Get().size() == 2; }));
    EXPECT_EQ(m_told.Get(), (std::vector<bool>{true, false}));
    EXPECT_EQ(second.Get(), std::vector<bool>{false});
    EXPECT_TRUE(Node()->m_setConnectCallbacks.empty());
    EXPECT_EQ(ChannelsMapped(), 0u);
    EXPECT_EQ(Node()->m_pChannel, nullptr);

    // Operations on a node without a link send nothing.
    m_sim.Control("{\"cmd\":\"clear\"}");
    BluetoothCommand* pRead = BluetoothCommand::CreateCommandCharacteristicReadByHandler(Node(), 0x0003);
    EXPECT_FALSE(RunCommand(pRead));
    EXPECT_FALSE(LinesWith("BluetoothNode::CharacteristicReadByHandler 2 (C4:7C:8D:6A:0B:01) not connected").empty());
    EXPECT_EQ(m_sim.Control("{\"cmd\":\"log\"}").find("\"in "), std::string::npos);
}

TEST_F(BluetoothLinkTest, RefusedConnectLeavesNoTrace)
{
    ASSERT_TRUE(m_sim.Start(m_sDir, kAddress));
    m_sim.Control("{\"cmd\":\"refuse\",\"count\":1}");
    ASSERT_TRUE(Node()->Connect(&m_pair));
    ASSERT_TRUE(hxtest::WaitFor([&] { return m_told.Get().size() == 1; }));
    EXPECT_EQ(m_told.Get(), std::vector<bool>{false});
    {
        KolderLock lock(Node()->JobMutex(), __FILE__, __LINE__);
        EXPECT_FALSE(Node()->m_bConnected);
        EXPECT_FALSE(Node()->m_bConnecting);
        EXPECT_EQ(Node()->m_pChannel, nullptr);
    }
    EXPECT_EQ(ChannelsMapped(), 0u);
    // The next attempt works.
    ASSERT_TRUE(Node()->Connect(&m_pair));
    ASSERT_TRUE(hxtest::WaitFor([&] { return Connected(); }));
    EXPECT_EQ(m_told.Get(), (std::vector<bool>{false, true}));
    // Deleting the node takes its channel out of the map.
    m_pNode.reset();
    EXPECT_EQ(ChannelsMapped(), 0u);
}

TEST_F(BluetoothLinkTest, LargerMtuOutsideTheAttributeChannel)
{
    Link({"--mtu", "400", "--cid", "5"});
    size_t iMtu = 0;
    g_attrib_get_buffer(Node()->m_pAttrib, &iMtu);
    EXPECT_EQ(iMtu, 400u);
}

TEST_F(BluetoothLinkTest, TwoNodesConnectAtOnce)
{
    hxtest::BleSim other;
    ASSERT_TRUE(m_sim.Start(m_sDir, kAddress));
    ASSERT_TRUE(other.Start(m_sDir, "C4:7C:8D:6A:0B:02"));
    HX::BluetoothNode second(m_pBluetooth, "C4:7C:8D:6A:0B:02", false);
    Told told2;
    HX::BluetoothConnectCallbackPair pair2{&Told::Record, &told2};
    std::thread t([&] { second.Connect(&pair2); });
    Node()->Connect(&m_pair);
    t.join();
    ASSERT_TRUE(hxtest::WaitFor([&] { return m_told.Get().size() == 1 && told2.Get().size() == 1; }));
    EXPECT_EQ(m_told.Get(), std::vector<bool>{true});
    EXPECT_EQ(told2.Get(), std::vector<bool>{true});
    EXPECT_EQ(ChannelsMapped(), 2u);
    other.Stop();
}

TEST_F(BluetoothLinkTest, DiscoveryKeepsTheWholeDatabaseAcrossRestarts)
{
    Link();
    ASSERT_TRUE(RunCommand(BluetoothCommand::CreateCommandGetPrimaryServices(Node(), "")));
    std::vector<BluetoothService*> vectServices;
    Node()->m_vSupportedServices_get(vectServices);
    ASSERT_EQ(vectServices.size(), 4u);
    for (BluetoothService* p : vectServices)
        EXPECT_TRUE(p->ReadCharacteristics(5)) << p->m_sUUID;
    const std::string sServices = List("ServiceList");
    EXPECT_NE(sServices.find("0000180F-0000-1000-8000-00805F9B34FB,000c,000f,1,0"), std::string::npos) << sServices;
    const std::string sChars = List("CharacteristicList");
    // End handles from the find-information walk; the last characteristic of each range has none.
    for (const char* s : {"00002A00-0000-1000-8000-00805F9B34FB,0002,02,0003,0003",
                          "00002A29-0000-1000-8000-00805F9B34FB,0007,02,0008,0008",
                          "5F2E0002-6C3B-4A1E-9D27-1B8E3C4A7D10,0022,10,0023,0024",
                          "5F2E0003-6C3B-4A1E-9D27-1B8E3C4A7D10,0025,20,0026,0028"})
        EXPECT_NE(sChars.find(s), std::string::npos) << s << " in " << sChars;
    BluetoothCharacteristic* pNotify = Node()->FindCharacteristicByHandler(0x0023);
    ASSERT_NE(pNotify, nullptr);
    EXPECT_EQ(pNotify->m_iClientConfigurationHandle, 0x0024);

    // A restart: the same lists, without a discovery.
    m_pNode.reset();
    m_sim.Control("{\"cmd\":\"clear\"}");
    Node();
    EXPECT_EQ(List("ServiceList"), sServices);
    EXPECT_EQ(List("CharacteristicList"), sChars);
    BluetoothCharacteristic* pBattery = Node()->FindCharacteristicByHandler(0x000e);
    ASSERT_NE(pBattery, nullptr);
    EXPECT_EQ(pBattery->m_sUUID, "00002A19-0000-1000-8000-00805F9B34FB");
    EXPECT_EQ(m_sim.Control("{\"cmd\":\"log\"}").find("\"in "), std::string::npos);

    // Primary services by UUID: stored once from the first range, a second answer saves nothing.
    m_pNode.reset();
    SetList("ServiceList", "");
    SetList("CharacteristicList", "");
    m_told.Get();
    Link();
    ASSERT_TRUE(RunCommand(BluetoothCommand::CreateCommandGetPrimaryServices(Node(), "180f")));
    EXPECT_EQ(List("ServiceList"), std::string(kBattery) + ",000c,000f,0,0");
    SetList("ServiceList", "changed");
    ASSERT_TRUE(RunCommand(BluetoothCommand::CreateCommandGetPrimaryServices(Node(), "0000180f-0000-1000-8000-00805f9b34fb")));
    EXPECT_EQ(List("ServiceList"), "changed");
    // Included services: found and logged, nothing stored; none in a range is still a success.
    EXPECT_TRUE(RunCommand(BluetoothCommand::CreateCommandFindIncludeServices(Node(), 0x0020, 0x002b)));
    EXPECT_FALSE(LinesWith("BLE In IncludedServices 2 (C4:7C:8D:6A:0B:01) handle: 0x0021").empty());
    EXPECT_TRUE(RunCommand(BluetoothCommand::CreateCommandFindIncludeServices(Node(), 0x0001, 0x0005)));
    (void)kCustom;
}

TEST_F(BluetoothLinkTest, ReadsReachTheirCharacteristics)
{
    SetList("ServiceList", std::string(kBattery) + ",000c,000f,1,0;0000180A-0000-1000-8000-00805F9B34FB,0006,000b,1,0");
    SetList("CharacteristicList",
            "00002A19-0000-1000-8000-00805F9B34FB,000d,12,000e,000f;"
            "00002A25-0000-1000-8000-00805F9B34FB,0009,02,000a,000b");
    Link();
    // A read by handle reaches the device information handler and the node's "SerialNumber".
    ASSERT_TRUE(RunCommand(BluetoothCommand::CreateCommandCharacteristicReadByHandler(Node(), 0x000a)));
    EXPECT_EQ(List("SerialNumber"), "SN-0001");
    BluetoothCharacteristic* pBattery = Node()->FindCharacteristicByHandler(0x000e);
    ASSERT_NE(pBattery, nullptr);
    ASSERT_TRUE(RunCommand(BluetoothCommand::CreateCommandCharacteristicReadByHandler(Node(), 0x000e)));
    ASSERT_EQ(pBattery->m_iValueSize, 1u);
    EXPECT_EQ(pBattery->m_pValue[0], 0x64);
    // An error answer leaves the old value.
    m_sim.Control("{\"cmd\":\"fault\",\"handle\":14,\"fault\":\"error0A\"}");
    EXPECT_FALSE(RunCommand(BluetoothCommand::CreateCommandCharacteristicReadByHandler(Node(), 0x000e)));
    EXPECT_EQ(pBattery->m_pValue[0], 0x64);
    m_sim.Control("{\"cmd\":\"fault\",\"handle\":14,\"fault\":null}");

    // Read by UUID: each entry to the characteristic that holds its handle, in entry order.
    m_sim.Control("{\"cmd\":\"fault\",\"handle\":12,\"fault\":{\"raw\":\"09030e00410a00420f0043\"}}");
    BluetoothCommand* pByUUID = BluetoothCommand::CreateCommandCharacteristicReadByUUID(Node(), "2a19", 0x000c, 0x000f);
    EXPECT_TRUE(pByUUID->Execute(true, 5));
    EXPECT_EQ(pByUUID->m_iLastHandle, 0x000f);
    BluetoothCommand::DeleteCommand(Node(), pByUUID, false);
    EXPECT_EQ(pBattery->m_pValue[0], 0x41);
    EXPECT_EQ(Node()->FindCharacteristicByHandler(0x000a)->m_pValue[0], 0x42);
    EXPECT_EQ(pBattery->m_pClientConfiguration, nullptr);  // no descriptors without discovery
    // An answer that decodes to nothing finishes successfully with a warning.
    m_sim.Control("{\"cmd\":\"fault\",\"handle\":12,\"fault\":{\"raw\":\"0903\"}}");
    EXPECT_TRUE(RunCommand(BluetoothCommand::CreateCommandCharacteristicReadByUUID(Node(), "2a19", 0x000c, 0x000f)));
    EXPECT_FALSE(LinesWith("no charactersitc with uuid 2a19").empty());
    EXPECT_FALSE(RunCommand(BluetoothCommand::CreateCommandCharacteristicReadByUUID(Node(), "", 0x000c, 0x000f)));

    // Writes: a request answered, a command sent at once.
    unsigned char value[] = {0x07};
    EXPECT_TRUE(RunCommand(BluetoothCommand::CreateCommandCharacteristicWriteRequest(Node(), 0x002a, value, 1)));
    EXPECT_TRUE(m_sim.Saw("122a0007"));
    BluetoothCommand* pWrite = BluetoothCommand::CreateCommandCharacteristicWriteCommand(Node(), 0x002a, value, 1);
    EXPECT_TRUE(pWrite->Execute(false, 5));
    EXPECT_TRUE(pWrite->m_bDone);
    BluetoothCommand::DeleteCommand(Node(), pWrite, false);
    EXPECT_TRUE(hxtest::WaitFor([&] { return m_sim.Saw("522a0007"); }));
}

TEST_F(BluetoothLinkTest, NotificationSwitchWritesTheClientConfiguration)
{
    Link();
    BluetoothService* pService = new BluetoothService(Node(), kCustom, 0x0020, 0x002b, true, nullptr);
    {
        KolderLock lock(Node()->JobMutex(), __FILE__, __LINE__);
        Node()->m_mapServices[kCustom] = pService;
    }
    ASSERT_TRUE(pService->ReadCharacteristics(5));
    struct Case
    {
        unsigned short iValueHandle;
        bool bEnable;
        const char* sWrite;
    } cases[] = {{0x0023, true, "1224000100"}, {0x0026, true, "1227000200"}, {0x0023, false, "1224000000"}};
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.sWrite);
        BluetoothCharacteristic* p = Node()->FindCharacteristicByHandler(k.iValueHandle);
        ASSERT_NE(p, nullptr);
        bool bSent = false;
        EXPECT_TRUE(p->ConfigureNotification(k.bEnable, bSent));
        EXPECT_TRUE(bSent);
        EXPECT_TRUE(m_sim.Saw(k.sWrite));
        EXPECT_EQ(p->m_bNotificationsEnabled, k.bEnable);
        EXPECT_EQ(p->m_pClientConfiguration->m_iValue, k.bEnable ? (p->m_cProperties & 0x10 ? 1 : 2) : 0);
    }
}

TEST_F(BluetoothLinkTest, NotificationsAndIndicationsReachCharacteristicAndJobs)
{
    SetList("ServiceList", std::string(kCustom) + ",0020,002b,1,0");
    SetList("CharacteristicList", "5F2E0002-6C3B-4A1E-9D27-1B8E3C4A7D10,0022,10,0023,0024;"
                                  "5F2E0003-6C3B-4A1E-9D27-1B8E3C4A7D10,0025,20,0026,0027");
    Link({"--mtu", "400", "--cid", "5"});
    HX::BluetoothJobHandler* pHandler = m_pBluetooth->m_pBluetoothJobHandler;
    NotifiedJob first(pHandler, Node(), 0x0026);
    NotifiedJob second(pHandler, Node(), 0x0023);
    {
        KolderLock lock(Node()->JobMutex(), __FILE__, __LINE__);
        pHandler->m_listJob_get().push_back(&first);
        pHandler->m_listJob_get().push_back(&second);
    }
    // A notification of 300 bytes, whole, to the characteristic and to both jobs (the first
    // declines it); not confirmed.
    const std::string sLong(600, 'a');
    m_sim.Control("{\"cmd\":\"notify\",\"handle\":35,\"value\":\"" + sLong + "\"}");
    ASSERT_TRUE(hxtest::WaitFor([&] { return second.Seen().size() == 1; }));
    EXPECT_EQ(first.Seen(), std::vector<unsigned short>{300});
    EXPECT_EQ(second.Seen(), std::vector<unsigned short>{300});
    EXPECT_EQ(Node()->FindCharacteristicByHandler(0x0023)->m_iValueSize, 300u);
    EXPECT_FALSE(m_sim.Saw("1e"));
    // An indication: confirmed, and the first job takes it, so the second is not offered it.
    m_sim.Control("{\"cmd\":\"indicate\",\"handle\":38,\"value\":\"0102\"}");
    ASSERT_TRUE(hxtest::WaitFor([&] { return first.Seen().size() == 2; }));
    EXPECT_TRUE(hxtest::WaitFor([&] { return m_sim.Saw("1e"); }));
    EXPECT_EQ(second.Seen().size(), 1u);
    EXPECT_EQ(Node()->FindCharacteristicByHandler(0x0026)->m_iValueSize, 2u);
    {
        KolderLock lock(Node()->JobMutex(), __FILE__, __LINE__);
        pHandler->m_listJob_get().clear();
    }
}

TEST_F(BluetoothLinkTest, AnswerForADeletedCommandIsDropped)
{
    Link();
    m_sim.Control("{\"cmd\":\"fault\",\"handle\":3,\"fault\":{\"late\":300}}");
    struct Calls
    {
        std::atomic<int> iCalls{0};
    } calls;
    BluetoothCommand* pRead = BluetoothCommand::CreateCommandCharacteristicReadByHandler(Node(), 0x0003);
    pRead->m_pCallback = [](bool, HX::BluetoothNode*, BluetoothCommand*, void* p, void*) {
        static_cast<Calls*>(p)->iCalls++;
        return true;
    };
    pRead->m_pCallbackData = &calls;
    ASSERT_TRUE(pRead->Execute(false, 5));
    BluetoothCommand::DeleteCommand(Node(), pRead, false);
    EXPECT_EQ(calls.iCalls, 1);  // told false once, as it was waiting
    // The late answer comes and goes without touching the deleted command.
    EXPECT_TRUE(hxtest::WaitFor([&] { return m_sim.Saw("0b426c6573696d", "out"); }));
    // A while for the answer to reach the link: what must not happen has no event to wait for, and
    // on a slow machine this can only pass falsely, never fail falsely.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(calls.iCalls, 1);
    // The link still works for the next one.
    EXPECT_TRUE(RunCommand(BluetoothCommand::CreateCommandCharacteristicReadByHandler(Node(), 0x0005)));
}

namespace
{
// What a command's completion saw: each status and whether it ran on the calling thread.
struct Completion
{
    static bool Record(bool bSuccess, HX::BluetoothNode*, BluetoothCommand*, void* pData, void*)
    {
        auto* p = static_cast<Completion*>(pData);
        std::lock_guard<std::mutex> lock(p->mutex);
        p->vectStatus.push_back(bSuccess);
        p->bOnCaller = std::this_thread::get_id() == p->caller;
        return true;
    }
    std::vector<bool> Status()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return vectStatus;
    }
    std::mutex mutex;
    std::vector<bool> vectStatus;
    std::thread::id caller = std::this_thread::get_id();
    bool bOnCaller = false;
};
}  // namespace

TEST_F(BluetoothLinkTest, CommandLifeCycleOnTheLink)
{
    Link();
    m_sim.Control("{\"cmd\":\"fault\",\"handle\":3,\"fault\":\"silent\"}");
    struct Case
    {
        const char* sName;
        BluetoothCommand::BLECommandType eType;
        unsigned short iHandle;
        bool bWait;
        int iTimeout;
        bool bDropLink;       // the peer closes the link while the command waits
        bool bResult;         // what Execute answers
        std::vector<bool> status;  // what the completion is told, once the dust settles
        bool bOnCaller;       // the completion ran inside Execute, on the calling thread
    } cases[] = {
        {"not waiting: true at once, told later", BluetoothCommand::bct_CharacteristicReadByHandler, 0x0005, false, 5,
         false, true, {true}, false},
        {"write command: told before Execute returns", BluetoothCommand::bct_CharacteristicWriteCommand, 0x002a,
         false, 5, false, true, {true}, true},
        // A silent peer holds the bearer (one request at a time) until the link goes.
        {"silent handle times out", BluetoothCommand::bct_CharacteristicReadByHandler, 0x0003, true, 1, false, false,
         {false}, true},
        {"link drops while waiting", BluetoothCommand::bct_CharacteristicReadByHandler, 0x0003, true, 5, true, false,
         {false}, false},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.sName);
        if (!Connected())
            Link();
        Completion completion;
        unsigned char value[] = {0x01};
        BluetoothCommand* pCommand =
            k.eType == BluetoothCommand::bct_CharacteristicWriteCommand
                ? BluetoothCommand::CreateCommandCharacteristicWriteCommand(Node(), k.iHandle, value, 1)
                : BluetoothCommand::CreateCommandCharacteristicReadByHandler(Node(), k.iHandle);
        pCommand->m_pCallback = &Completion::Record;
        pCommand->m_pCallbackData = &completion;
        std::thread dropper;
        if (k.bDropLink)
            dropper = std::thread([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                m_sim.Control("{\"cmd\":\"close\"}");
            });
        const auto tStart = std::chrono::steady_clock::now();
        EXPECT_EQ(pCommand->Execute(k.bWait, k.iTimeout), k.bResult);
        if (dropper.joinable())
            dropper.join();
        if (k.bDropLink)
        {
            EXPECT_LT(std::chrono::steady_clock::now() - tStart, std::chrono::seconds(k.iTimeout)) << "ended by its time-out";
        }
        EXPECT_TRUE(hxtest::WaitFor([&] { return completion.Status().size() == k.status.size(); }));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(completion.Status(), k.status);
        EXPECT_EQ(completion.bOnCaller, k.bOnCaller);
        bool bWaiting = true;
        EXPECT_TRUE(Node()->ExistCommand(pCommand, bWaiting));  // registered until its owner deletes it
        EXPECT_FALSE(bWaiting);
        BluetoothCommand::DeleteCommand(Node(), pCommand, false);
        EXPECT_EQ(completion.Status(), k.status);  // finished commands are not told again
    }
    EXPECT_FALSE(LinesWith("BluetoothCommand::Execute cmd").empty());
    EXPECT_FALSE(LinesWith("timeout").empty());
}
