// The device model on a real engine and user data: attributes in the document, names, deletion,
// the variables string, and the change path with its data version, hooks and alarms.
#include <gtest/gtest.h>
#include <json-c/json.h>
#include <upnp.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Devices/DelayedActionRequest.h"
#include "Devices/PendingSubscription.h"
#include "Devices/Device_Basic.h"
#include "Devices/Device_Service.h"
#include "Devices/Device_Variable.h"
#include "Devices/VVCallback.h"
#include "Engine/Device_Hubrix.h"
#include "Engine/JobHandler_Hubrix.h"
#include "FileUtils.h"
#include "KolderClock.h"
#include "KolderLock.h"
#include "KolderUtils/tests/TempLog.h"
#include "UserData/Alert.h"
#include "UserData/UserData.h"
#include "ZWave/ZWave.h"
#include "ZWave/Node/ZWaveNode.h"

#include "Hubrix/Devices/tests/DeviceTestFixture.h"

namespace
{
TEST_F(DeviceTest, SameValueTwiceRaisesTheDataVersionOnce)
{
    Build(kThreeDevices);
    HX::Device_Basic* pLamp = Device(3);
    const int iBefore = m_pUserData->m_iDataVersion_Variables;
    pLamp->SetVariable(kSwitchPower, "Status", "1");
    pLamp->SetVariable(kSwitchPower, "Status", "1");
    EXPECT_EQ(m_pUserData->m_iDataVersion_Variables, iBefore + 1);
    HX::Device_Variable* pStatus = pLamp->GetDevice_Variable(kSwitchPower, "Status", false);
    ASSERT_NE(pStatus, nullptr);
    EXPECT_EQ(pStatus->m_iDataVersion, iBefore + 1);
    pLamp->SetVariable(kSwitchPower, "Status", "0");
    EXPECT_EQ(m_pUserData->m_iDataVersion_Variables, iBefore + 2);
    EXPECT_STREQ(pLamp->GetVariable(kSwitchPower, "Status", false), "0");
}

TEST_F(DeviceTest, NullValueIsStoredAsEmptyAndMissingVariableStaysMissing)
{
    Build(kThreeDevices);
    HX::Device_Basic* pLamp = Device(3);
    pLamp->SetVariable(kService, "Gone", nullptr);
    EXPECT_EQ(pLamp->GetDevice_Variable(kService, "Gone", false), nullptr);
    pLamp->SetVariable(kService, "Text", "x");
    pLamp->GetDevice_Variable(kService, "Text", false)->m_szValue_set(nullptr, false, false);
    EXPECT_STREQ(pLamp->GetVariable(kService, "Text", false), "");
}

struct Recorder
{
    std::vector<std::string> vectCalls;
};

void Record(HX::VVCallback* pRecord, HX::Device_Variable* pVariable, const char* sOld, const char* sNew)
{
    auto* pRecorder = static_cast<Recorder*>(pRecord->m_pContext);
    pRecorder->vectCalls.push_back(std::to_string(reinterpret_cast<uintptr_t>(pRecord)) + ":" +
                                   (sOld ? sOld : "null") + ">" + sNew);
}

TEST_F(DeviceTest, HooksRunInRegistrationOrderWithOldAndNewValue)
{
    Build(kThreeDevices);
    HX::Device_Variable* pVariable = Device(1)->GetDevice_Variable(kService, "Level", true);
    Recorder recorder;
    HX::VVCallback aCallbacks[3];
    std::vector<std::string> vectExpected;
    for (int i : {2, 0, 1})
    {
        aCallbacks[i].m_pContext = &recorder;
        aCallbacks[i].m_pFunction = Record;
        pVariable->m_hxc_Hooks.Assign(&aCallbacks[i], HX::VVTYPE_CALLBACK, nullptr, false, 0);
        vectExpected.push_back(std::to_string(reinterpret_cast<uintptr_t>(&aCallbacks[i])) + ":null>5");
    }
    pVariable->m_szValue_set("5", false, false);
    EXPECT_EQ(recorder.vectCalls, vectExpected);

    // Silent changes and repeats call no hook.
    recorder.vectCalls.clear();
    pVariable->m_szValue_set("5", false, false);
    pVariable->m_szValue_set("6", true, false);
    EXPECT_TRUE(recorder.vectCalls.empty());
    EXPECT_STREQ(pVariable->m_szValue_get(), "6");
}

TEST_F(DeviceTest, UpnpEventIsPostedOnlyOnceTheServiceHasSubscriptions)
{
    Build(kThreeDevices);
    HX::Device_Basic* pDevice = Device(3);
    HX::Device_Hubrix companion(pDevice);
    companion.m_sUDN = "uuid:test-3";
    pDevice->SetVariable(kService, "Level", "1");
    EXPECT_EQ(Pending(HX::UserData::ALARM_UPNP_NOTIFY), 0);

    pDevice->GetDevice_Service(kService, false)->m_bHasSubscriptions_set(true);
    pDevice->SetVariable(kService, "Level", "2");
    ASSERT_EQ(Pending(HX::UserData::ALARM_UPNP_NOTIFY), 1);
    void* pData = nullptr;
    m_pEngine->m_pAlarmManager->GetAlarmInfo(m_pEngine->m_pAlarmManager->FindAlarmByType(156, nullptr), nullptr,
                                             nullptr, &pData);
    auto* pRequest = static_cast<HX::VariableNotifyRequest*>(pData);
    EXPECT_EQ(pRequest->m_sUDN, "uuid:test-3");
    EXPECT_EQ(pRequest->m_sServiceID, kService);
    EXPECT_EQ(pRequest->m_sVariable, "Level");
    EXPECT_STREQ(pRequest->m_pValue, "2");

    // Before the devices are ready a change is stored without an event.
    m_pEngine->m_bUserDataReady = false;
    pDevice->SetVariable(kService, "Level", "3");
    EXPECT_EQ(Pending(HX::UserData::ALARM_UPNP_NOTIFY), 1);
    DrainAlarms();
}

TEST_F(DeviceTest, SubscriptionIsAcceptedOnTheAlarmThreadAfterItsAnswerHadTimeToArrive)
{
    Build(kThreeDevices);
    KolderClock::Freeze(1700000000);
    HX::Device_Basic* pDevice = Device(3);
    auto* pCompanion = new HX::Device_Hubrix(pDevice);  // the engine's from here on
    pCompanion->m_sUDN = "uuid:test-3";
    m_pEngine->m_hxc_Device_Hubrix.Assign(pCompanion, 3, "uuid:test-3", false, 0);
    pDevice->SetVariable(kService, "Level", "1");

    UpnpSubscriptionRequest* pRequest = UpnpSubscriptionRequest_new();
    UpnpSubscriptionRequest_strcpy_UDN(pRequest, "uuid:test-3");
    UpnpSubscriptionRequest_strcpy_ServiceId(pRequest, kService);
    UpnpSubscriptionRequest_strcpy_SID(pRequest, "uuid:sid-1");
    m_pEngine->HandleSubscriptionRequest(pRequest);
    UpnpSubscriptionRequest_delete(pRequest);

    // Changes from now on are evented; the accept waits half a second on the alarm thread.
    EXPECT_TRUE(pDevice->GetDevice_Service(kService, false)->m_bHasSubscriptions);
    HX::AlarmManager* pManager = m_pEngine->m_pAlarmManager;
    const int iAlarm = pManager->FindAlarmByType(HX::JobHandler_Hubrix::ALARM_ACCEPT_SUBSCRIPTION, nullptr);
    ASSERT_GT(iAlarm, 0);
    void* pData = nullptr;
    {
        KolderLock lock(&pManager->m_AlarmMutex);
        for (const HX::AlarmInfo& info : pManager->m_listAlarmInfo)
            if (info.m_iID == iAlarm)
            {
                EXPECT_EQ(int64_t(info.m_iDueMs - KolderClock::Milliseconds()), 500);
                pData = info.m_pData;
            }
    }
    ASSERT_TRUE(pManager->CancelAlarm(iAlarm));
    auto* pPending = static_cast<HX::PendingSubscription*>(pData);
    EXPECT_EQ(pPending->m_sUDN, "uuid:test-3");
    EXPECT_EQ(pPending->m_sServiceId, kService);
    EXPECT_EQ(pPending->m_sSID, "uuid:sid-1");
    EXPECT_TRUE(LinesWith("HandleSubscriptionRequest Device").empty());

    // The device may be gone by then: nothing is accepted for it.
    pPending->m_sUDN = "uuid:gone";
    m_pEngine->AlarmCallback(HX::JobHandler_Hubrix::ALARM_ACCEPT_SUBSCRIPTION, pPending);
    EXPECT_EQ(LinesWith("JobHandler_Hubrix::HandleSubscriptionRequest no uuid:gone").size(), 1u);
}

TEST_F(DeviceTest, AutoTurnoffPostsTheTurnOffAfterItsDelay)
{
    Build(kThreeDevices);
    KolderClock::Freeze(1700000000);
    HX::Device_Basic* pLamp = Device(3);
    pLamp->SetVariable(kHaDevice, "AutoTurnoff", "30");
    pLamp->SetVariable(kSwitchPower, "Status", "1");
    ASSERT_EQ(Pending(39), 1);
    const int iId = m_pEngine->m_pAlarmManager->FindAlarmByType(39, nullptr);
    long tWhen = 0;
    void* pData = nullptr;
    ASSERT_NE(m_pEngine->m_pAlarmManager->GetAlarmInfo(iId, &tWhen, nullptr, &pData), 0);
    EXPECT_EQ(tWhen, 1700000000 + 30);
    auto* pRequest = static_cast<HX::DelayedActionRequest*>(pData);
    EXPECT_EQ(pRequest->m_pDevice, pLamp);
    EXPECT_EQ(pRequest->m_sServiceId, kSwitchPower);
    EXPECT_EQ(pRequest->m_sAction, "SetTarget");
    EXPECT_STREQ(static_cast<char*>(pRequest->m_hxc_Arguments.GetString("newTargetValue")), "0");

    // Ten seconds later the same value again (a repeat) posts a second turn-off; the first stays.
    KolderClock::Advance(10000);
    pLamp->SetVariable(kSwitchPower, "Status", "1");
    EXPECT_EQ(Pending(39), 2);
    EXPECT_EQ(m_pEngine->m_pAlarmManager->FindAlarmByType(39, nullptr), iId);
    // Switching off posts nothing.
    pLamp->SetVariable(kSwitchPower, "Status", "0");
    EXPECT_EQ(Pending(39), 2);
}

TEST_F(DeviceTest, RenamingToATakenNameGivesTheNextFreeOne)
{
    Build(kThreeDevices);
    HX::Device_Basic* pNet = Device(1);
    pNet->m_sDescription_set("Lamp", true);
    EXPECT_EQ(pNet->m_sDescription, "Lamp 3");
    EXPECT_EQ(Text(pNet->m_pJson_UserData, "name"), "Lamp 3");
    EXPECT_EQ(Text(pNet->m_pJson_ShortData, "name"), "Lamp 3");

    // Its own name again changes nothing; a free name is taken as it is.
    Device(3)->m_sDescription_set("Lamp 2", true);
    EXPECT_EQ(Device(3)->m_sDescription, "Lamp 2");
    Device(3)->m_sDescription_set("Porch", true);
    EXPECT_EQ(Text(Device(3)->m_pJson_UserData, "name"), "Porch");
}

// A purge of a device that has no network node deletes it as a plain deletion does.
TEST_F(DeviceTest, DeletingAParentRemovesItsSubtreeAndKeepsTheOthersInOrder)
{
    for (bool bPurge : {false, true})
    {
        SCOPED_TRACE(bPurge ? "purge" : "plain");
        Build("[{\"id\":1,\"name\":\"A\"},{\"id\":2,\"name\":\"Net\"},{\"id\":3,\"name\":\"Child\",\"id_parent\":2},"
              "{\"id\":4,\"name\":\"Grandchild\",\"id_parent\":3},{\"id\":5,\"name\":\"B\"}]");
        // Owned by the engine's list from here on.
        m_pEngine->m_hxc_Device_Hubrix.Assign(new HX::Device_Hubrix(Device(2)), 2, nullptr, false, -1);
        const int iVersion = m_pUserData->m_iDataVersion_UserData;
        EXPECT_TRUE(Device(2)->Delete(bPurge));
        std::vector<int> vectLeft;
        for (size_t i = 0; i < json_object_array_length(m_pUserData->m_pJson_Devices); ++i)
            vectLeft.push_back(Int(json_object_array_get_idx(m_pUserData->m_pJson_Devices, i), "id"));
        EXPECT_EQ(vectLeft, (std::vector<int>{1, 5}));
        json_object* pShort = nullptr;
        ASSERT_TRUE(json_object_object_get_ex(m_pUserData->m_pJson_Short, "devices", &pShort));
        EXPECT_EQ(json_object_array_length(pShort), 2u);
        for (int i : {2, 3, 4})
        {
            EXPECT_TRUE(Device(i)->m_bDeleted) << i;
            EXPECT_EQ(Device(i)->m_pJson_UserData, nullptr) << i;
        }
        EXPECT_FALSE(Device(1)->m_bDeleted);
        EXPECT_GT(m_pUserData->m_iDataVersion_UserData, iVersion);
        EXPECT_EQ(Device(2)->m_hxc_Device_Basic_children_ByID(""), nullptr);

        // A setter on a deleted device changes only the field.
        Device(2)->m_sModel_set("X", true);
        EXPECT_EQ(Device(2)->m_sModel, "X");
        DrainAlarms();
        m_pEngine.reset();
    }
}

// A purge goes to the Z-Wave node only when the network runs, is the device's top-most ancestor
// and the device has a node; the node's answer (false so far) is then Delete's answer.
TEST_F(DeviceTest, PurgeHandsTheRemovalToTheNetworkOfTheTopMostAncestor)
{
    struct Case
    {
        const char* sName;
        bool bRunning;
        int iNetworkDevice;  // the device the network stands for
        bool bNode;
        bool bHandedOver;
    };
    const Case cases[] = {
        {"network not running", false, 1, true, false},
        {"another network device", true, 5, true, false},
        {"no node", true, 1, false, false},
        {"own network with node", true, 1, true, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.sName);
        Build("[{\"id\":1,\"name\":\"ZWave\"},{\"id\":2,\"name\":\"Node\",\"id_parent\":1},"
              "{\"id\":3,\"name\":\"Sub\",\"id_parent\":2},{\"id\":5,\"name\":\"Other\"}]");
        auto* pNetworkCompanion = new HX::Device_Hubrix(Device(c.iNetworkDevice));
        auto* pCompanion = new HX::Device_Hubrix(Device(2));
        m_pEngine->m_hxc_Device_Hubrix.Assign(pNetworkCompanion, c.iNetworkDevice, nullptr, false, -1);
        m_pEngine->m_hxc_Device_Hubrix.Assign(pCompanion, 2, nullptr, false, -1);
        if (c.bRunning)
            m_pEngine->m_pZWave = new HX::ZWave(m_pEngine.get(), pNetworkCompanion);
        HX::ZWaveNode node(nullptr, "", nullptr, 2, 0, 0, 0, 0, 0, 0, nullptr, nullptr);
        if (c.bNode)
            pCompanion->m_pZWaveNode = &node;

        EXPECT_EQ(Device(2)->Delete(true), !c.bHandedOver);
        EXPECT_EQ(Device(2)->m_bDeleted, !c.bHandedOver);
        EXPECT_EQ(Device(3)->m_bDeleted, !c.bHandedOver);
        EXPECT_EQ(Device(2)->m_pJson_UserData == nullptr, !c.bHandedOver);
        DrainAlarms();
        m_pEngine.reset();
    }
}

TEST_F(DeviceTest, VariablesStringSetsVariablesAndAttributes)
{
    Build(kThreeDevices);
    HX::Device_Basic* pDevice = Device(1);
    pDevice->SetVariable(kService, "Kept", "old");
    pDevice->SetVariables((",manufacturer=Acme\n" + std::string(kService) +
                              ",Target=a=b,c\tno comma here\n,noequals\n" + kService + ",Kept=new\n,password=hunter2")
                              .c_str(),
                          false, false);
    EXPECT_EQ(Text(pDevice->m_pJson_UserData, "manufacturer"), "Acme");
    EXPECT_EQ(Text(pDevice->m_pJson_UserData, "password"), "hunter2");
    EXPECT_EQ(pDevice->m_sPassword, "hunter2");
    EXPECT_STREQ(pDevice->GetVariable(kService, "Target", false), "a=b,c");
    EXPECT_STREQ(pDevice->GetVariable(kService, "Kept", false), "old");
    EXPECT_EQ(pDevice->GetDevice_Variable(kService, "noequals", false), nullptr);

    pDevice->SetVariables((std::string(kService) + ",Kept=new").c_str(), true, false);
    EXPECT_STREQ(pDevice->GetVariable(kService, "Kept", false), "new");

    EXPECT_FALSE(LinesWith("SetDeviceAttributeInDB").empty());
    EXPECT_TRUE(LinesWith("hunter2").empty());
}

TEST_F(DeviceTest, AttributeSetters)
{
    Build(kThreeDevices);
    HX::Device_Basic* pDevice = Device(2);
    pDevice->m_sMacAddress_set("aa:bb:cc:00:11:22", true);
    EXPECT_EQ(pDevice->m_sMacAddress, "AA:BB:CC:00:11:22");
    EXPECT_EQ(Text(pDevice->m_pJson_UserData, "mac"), "AA:BB:CC:00:11:22");
    pDevice->m_sDevJsonFilename_set("D_Lamp.json", true);
    pDevice->m_sDevJsonFilename_set("", true);
    EXPECT_EQ(pDevice->m_sDevJsonFilename, "D_Lamp.json");
    pDevice->m_iRoom_Num_set(1, true);
    EXPECT_EQ(Text(pDevice->m_pJson_UserData, "room"), "1");
    EXPECT_EQ(Int(pDevice->m_pJson_ShortData, "room"), 1);
    EXPECT_STREQ(m_pUserData->GetDeviceAttributeInDB(pDevice, "room"), "1");
    EXPECT_STREQ(m_pUserData->GetDeviceAttributeInDB(pDevice, "nothing"), "");

    // The IP is inherited up the tree.
    Device(1)->m_sIP_set("10.0.0.5", true);
    EXPECT_EQ(pDevice->m_sIP_get(true), "10.0.0.5");
    EXPECT_EQ(pDevice->m_sIP_get(false), "");
}

TEST_F(DeviceTest, NumericReadsOfVariables)
{
    Build(kThreeDevices);
    HX::Device_Basic* pDevice = Device(1);
    struct Case
    {
        const char* sValue;
        int iExpected;
    };
    const Case cases[] = {{"", 7}, {"12abc", 12}, {"abc", 0}, {"-3", -3}};
    for (const Case& c : cases)
    {
        pDevice->SetVariable(kService, "N", c.sValue);
        EXPECT_EQ(pDevice->GetVariable_int(kService, "N", 7), c.iExpected) << c.sValue;
    }
    EXPECT_EQ(pDevice->GetVariable_int(kService, "Missing", 7), 7);
    EXPECT_EQ(pDevice->GetVariable(kService, "Missing", false), nullptr);
    EXPECT_STREQ(pDevice->GetVariable(kService, "Missing", true), "");
    EXPECT_EQ(pDevice->GetDevice_Variable(nullptr, "N", false), pDevice->GetDevice_Variable(kService, "N", false));
}

std::atomic<int> g_iHookCalls{0};

void Count(HX::VVCallback*, HX::Device_Variable*, const char*, const char*)
{
    ++g_iHookCalls;
}

TEST_F(DeviceTest, ManyThreadsSettingVariablesAtOnce)
{
    Build(kThreeDevices);
    HX::Device_Basic* pDevice = Device(3);
    HX::VVCallback callback;
    callback.m_pFunction = Count;
    for (int v = 0; v < 4; ++v)
        pDevice->GetDevice_Variable(kService, ("V" + std::to_string(v)).c_str(), true)
            ->m_hxc_Hooks.Assign(&callback, HX::VVTYPE_CALLBACK, nullptr, false, 0);
    g_iHookCalls = 0;
    const int iBefore = m_pUserData->m_iDataVersion_Variables;

    std::vector<std::thread> vectThreads;
    for (int t = 0; t < 8; ++t)
    {
        vectThreads.emplace_back([pDevice, t] {
            for (int i = 0; i < 300; ++i)
            {
                std::string sVariable = "V" + std::to_string(i % 6);  // V4 and V5 are created meanwhile
                pDevice->SetVariable(kService, sVariable.c_str(), std::to_string((i * 7 + t) % 5).c_str());
                pDevice->GetVariable_int(kService, "V0", 0);
            }
        });
    }
    for (std::thread& t : vectThreads)
        t.join();

    // Every change that was not a repeat raised the version once; the hooked ones called the hook.
    const int iRaised = m_pUserData->m_iDataVersion_Variables - iBefore;
    EXPECT_GT(iRaised, 0);
    EXPECT_LE(g_iHookCalls.load(), iRaised);
    for (int v = 0; v < 6; ++v)
        EXPECT_NE(pDevice->GetDevice_Variable(kService, ("V" + std::to_string(v)).c_str(), false), nullptr);
    EXPECT_EQ(pDevice->GetDevice_Service(kService, false)->m_hxc_Device_Variable.m_iCount, 6);
}
}  // namespace

// A device's pointers into the user data hold references of their own: the document may drop or
// replace a node, and the device's pointer still names a live object until the device lets go.
TEST(DeviceJsonReferences, PointersKeepTheirObjectsAlive)
{
    json_object* pEntry = json_object_new_object();
    json_object* pStates = json_object_new_array();
    json_object_object_add(pEntry, "states", pStates);
    auto* pDevice = new HX::Device_Basic(nullptr, 7, pEntry);
    HX::Device_Basic::HoldJson(pDevice->m_pJson_States, pStates);

    // The document lets go of the node and the node of its list (json_object_put answers 1 only
    // when it freed the object): both stay usable through the device.
    json_object_object_del(pEntry, "states");
    EXPECT_EQ(json_object_put(pEntry), 0);
    json_object_array_add(pDevice->m_pJson_States, json_object_new_int(1));
    EXPECT_EQ(json_object_array_length(pDevice->m_pJson_States), 1u);
    EXPECT_EQ(json_object_object_length(pDevice->m_pJson_UserData), 0);

    // Pointing elsewhere gives back the old reference, which here was the last one.
    json_object* pOther = json_object_new_array();
    json_object_get(pStates);
    HX::Device_Basic::HoldJson(pDevice->m_pJson_States, pOther);
    EXPECT_EQ(json_object_put(pStates), 1);
    json_object_put(pOther);
    EXPECT_EQ(json_object_array_length(pDevice->m_pJson_States), 0u);
    delete pDevice;  // gives back the rest; the leak check sees anything left
}
