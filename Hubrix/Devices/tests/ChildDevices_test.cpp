// Child devices made to match a declared list, and the creation of devices at run time with the
// two gateway actions, on a real engine and user data. A reload only marks the engine as quitting
// here (no watchdog in a test process), so its reason is read from the log.
#include <gtest/gtest.h>
#include <json-c/json.h>
#include <upnp/ixml.h>
#include <upnp/upnp.h>

#include <memory>
#include <string>

#include "DeviceTestFixture.h"
#include "Devices/Child_Device.h"
#include "Devices/Child_Devices.h"
#include "Devices/UPnPActionWrapper.h"
#include "Devices/tests/ActionRequest.h"

// The test sources are compiled in batches: this file's own names stay in a namespace of its own.
namespace hxt_ChildDevices_test {

namespace
{
const char kLampType[] = "urn:schemas-upnp-org:device:BinaryLight:1";
const char kGateway[] = "urn:domovia-com:serviceId:HomeAutomationGateway1";

class ChildDevicesTest : public DeviceTest
{
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        Build("[{\"id\":1,\"name\":\"Hub\",\"id_parent\":0,\"room\":1}]");
    }

    struct Child
    {
        const char* sID;
        const char* sParentID;
        const char* sName;
        const char* sDeviceFile;
        const char* sImplFile;
        bool bEmbedded;
    };

    // Synchronises the hub's children with the list; true when anything changed.
    bool Sync(std::initializer_list<Child> children, bool bReload = true)
    {
        HX::Child_Devices collector(m_pEngine.get(), Device(1));
        for (const Child& c : children)
            collector.AddChild(c.sParentID, c.sID, c.sName, nullptr, kLampType, c.sDeviceFile, nullptr, c.sImplFile,
                               nullptr, 0, c.bEmbedded, false);
        return collector.Synchronize(bReload);
    }

    // The device below pParent (the hub when null) with that altid that is not deleted.
    HX::Device_Basic* ByID(const char* sID, HX::Device_Basic* pParent = nullptr)
    {
        return (pParent ? pParent : Device(1))->m_hxc_Device_Basic_children_ByID(sID);
    }

    // The reloads asked for since the last call, their reasons in order.
    std::string Reloads()
    {
        std::string s;
        for (const std::string& sLine : LinesWith("JobHandler_Hubrix::Reload: "))
        {
            const size_t i = sLine.find("Reload: ") + 8;
            s += (s.empty() ? "" : ",") + sLine.substr(i, sLine.find(' ', i) - i);
        }
        std::filesystem::resize_file(LogPath(), 0);
        m_pEngine->m_bQuit = false;
        return s;
    }
};

TEST_F(ChildDevicesTest, SameListTwiceChangesNothingTheSecondTime)
{
    EXPECT_TRUE(Sync({{"a", "", "Lamp A", "D_BinaryLight1.xml", "I_A.xml", false}, {"b", "", "Lamp B", nullptr, nullptr, true}}));
    EXPECT_EQ(Reloads(), "ChildDevices");
    ASSERT_NE(ByID("a"), nullptr);
    ASSERT_NE(ByID("b"), nullptr);
    EXPECT_EQ(ByID("a")->m_sDescription, "Lamp A");
    EXPECT_EQ(ByID("b")->m_bEmbedded, true);
    EXPECT_EQ(DeviceTest::Text(ByID("b")->m_pJson_UserData, "embedded"), "1");
    const int iA = ByID("a")->m_iDevice_Num;

    EXPECT_FALSE(Sync({{"a", "", "Lamp A", "D_BinaryLight1.xml", "I_A.xml", false}, {"b", "", "Lamp B", nullptr, nullptr, true}}));
    EXPECT_EQ(Reloads(), "");
    EXPECT_EQ(ByID("a")->m_iDevice_Num, iA);
}

TEST_F(ChildDevicesTest, ChangedDeviceFileRecreatesInTheOldRoomUnderTheUsersName)
{
    Sync({{"a", "", "_Lamp A", "D_BinaryLight1.xml", nullptr, false}, {"b", "", "_Lamp B", "D_BinaryLight1.xml", nullptr, false}});
    ByID("a")->m_iRoom_Num_set(1, true);
    ByID("b")->m_iRoom_Num_set(1, true);
    ByID("a")->m_sDescription_set("Reading lamp", true);  // the user's name; "b" keeps its "_" name
    const int iOldA = ByID("a")->m_iDevice_Num;
    Reloads();

    EXPECT_TRUE(Sync({{"a", "", "_Lamp A", "D_Other.xml", nullptr, false}, {"b", "", "Lamp B", "D_Other.xml", nullptr, false}}));
    EXPECT_EQ(Reloads(), "ChildDevices");
    HX::Device_Basic* pA = ByID("a");
    ASSERT_NE(pA, nullptr);
    EXPECT_NE(pA->m_iDevice_Num, iOldA);
    EXPECT_TRUE(Device(iOldA)->m_bDeleted);
    EXPECT_EQ(pA->m_sDescription, "Reading lamp");
    EXPECT_EQ(pA->m_iRoom_Num, 1);
    EXPECT_EQ(pA->m_sUpnpDevFilename, "D_Other.xml");
    EXPECT_EQ(ByID("b")->m_sDescription, "Lamp B");
    EXPECT_EQ(ByID("b")->m_iRoom_Num, 1);
}

TEST_F(ChildDevicesTest, ChangedImplementationKeepsTheNameAndReloadsAsAChange)
{
    Sync({{"a", "", "Lamp A", "D_BinaryLight1.xml", "I_Old.xml", false}});
    ByID("a")->m_sDescription_set("Desk", true);
    Reloads();
    EXPECT_TRUE(Sync({{"a", "", "Lamp A", "D_BinaryLight1.xml", "I_New.xml", false}}));
    EXPECT_EQ(Reloads(), "ChildDevices_Change");
    EXPECT_EQ(ByID("a")->m_sDescription, "Desk");
    EXPECT_EQ(DeviceTest::Text(ByID("a")->m_pJson_UserData, "impl_file"), "I_New.xml");
}

TEST_F(ChildDevicesTest, NestedDescriptionsAndRemoval)
{
    Sync({{"a", "", "Outer", nullptr, nullptr, false}, {"a1", "a", "Inner", nullptr, nullptr, false},
          {"c", "", "Keep", nullptr, nullptr, false}, {"x", "nobody", "Orphan", nullptr, nullptr, false}});
    HX::Device_Basic* pOuter = ByID("a");
    ASSERT_NE(pOuter, nullptr);
    HX::Device_Basic* pInner = ByID("a1", pOuter);
    ASSERT_NE(pInner, nullptr);
    EXPECT_EQ(ByID("a1"), nullptr);  // under "a", not under the hub
    EXPECT_EQ(ByID("x"), nullptr);   // its parent id names no description
    ByID("c")->m_bNoChildSync = true;
    Reloads();

    EXPECT_TRUE(Sync({}));
    EXPECT_EQ(Reloads(), "ChildDevices");
    EXPECT_TRUE(pOuter->m_bDeleted);
    EXPECT_TRUE(pInner->m_bDeleted);
    ASSERT_NE(ByID("c"), nullptr);  // "no_child_sync" survives
    EXPECT_FALSE(Device(1)->m_bDeleted);
}

TEST_F(ChildDevicesTest, ParentIdsThatLoopAreWalkedOnce)
{
    EXPECT_TRUE(Sync({{"a", "", "A", nullptr, nullptr, false}, {"b", "a", "B", nullptr, nullptr, false},
                      {"a", "b", "A again", nullptr, nullptr, false}}));
    ASSERT_NE(ByID("a"), nullptr);
    ASSERT_NE(ByID("b", ByID("a")), nullptr);
}

// A request of the UPnP library for a gateway action with these arguments.
class Request : public hxtest::ActionRequest
{
public:
    Request(const char* sAction, const std::string& sArguments)
        : ActionRequest(kGateway, sAction,
                        Document(sAction, "urn:schemas-domovia-com:service:HomeAutomationGateway:1", sArguments).c_str())
    {
    }
    std::string Result()
    {
        IXML_Document* p = UpnpActionRequest_get_ActionResult(m_pRequest);
        if (!p)
            return "";
        DOMString s = ixmlPrintNode(&p->n);
        std::string sOut = s ? s : "";
        ixmlFreeDOMString(s);
        return sOut;
    }
};

std::string Arg(const char* sName, const std::string& sValue)
{
    return std::string("<") + sName + ">" + sValue + "</" + sName + ">";
}

TEST_F(ChildDevicesTest, ProcessChildDevicesAction)
{
    {
        Request request("ProcessChildDevices", Arg("DeviceNumParent", "99"));
        HX::UPnPActionWrapper wrapper(request.m_pRequest, m_pEngine.get());
        m_pEngine->ProcessChildDevices(&wrapper);
        EXPECT_EQ(request.ErrCode(), 401);
        EXPECT_EQ(request.ErrStr(), "Invalid Device");
    }
    const std::string sList =
        "ID=a\tDescription=Lamp A\tDeviceType=" + std::string(kLampType) +
        "\tUpnpDevFilename=D_BinaryLight1.xml\tUpnpImplFilename=I_A.xml\tEmbedded=1\tInvisible=2\tRoomName=Den"
        "\tArgument,urn:x-com:serviceId:S1,Level=7\tArgument,,Empty=1\tArgument,s,One=1\tArgument,s,NoEquals"
        "\tBogus=1\n"
        "NotAnID=b\tDescription=Never\n"
        "ID=b\tParentID=a\tDescription=Inner\n"
        "\n";
    Request request("ProcessChildDevices", Arg("DeviceNumParent", "1") + Arg("DeviceList", sList));
    HX::UPnPActionWrapper wrapper(request.m_pRequest, m_pEngine.get());
    m_pEngine->ProcessChildDevices(&wrapper);
    EXPECT_EQ(request.ErrCode(), 0);
    EXPECT_EQ(Reloads(), "ChildDevices");
    HX::Device_Basic* pA = ByID("a");
    ASSERT_NE(pA, nullptr);
    EXPECT_EQ(pA->m_sDescription, "Lamp A");
    EXPECT_EQ(pA->m_sUpnpImplFilename, "I_A.xml");
    EXPECT_TRUE(pA->m_bEmbedded);
    EXPECT_FALSE(pA->m_bInvisible);  // exactly 1 sets it
    EXPECT_STREQ(pA->GetVariable("urn:x-com:serviceId:S1", "Level", false), "7");
    EXPECT_STREQ(pA->GetVariable("s", "One", false), "1");
    EXPECT_EQ(pA->GetVariable(nullptr, "Empty", false), nullptr);
    EXPECT_EQ(pA->GetVariable(nullptr, "NoEquals", false), nullptr);
    ASSERT_NE(ByID("b", pA), nullptr);
    EXPECT_EQ(ByID("b", pA)->m_sDescription, "Inner");

    // Without a list the parent keeps no child.
    Request empty("ProcessChildDevices", Arg("DeviceNumParent", "1"));
    HX::UPnPActionWrapper emptyWrapper(empty.m_pRequest, m_pEngine.get());
    m_pEngine->ProcessChildDevices(&emptyWrapper);
    EXPECT_EQ(Reloads(), "ChildDevices");
    EXPECT_TRUE(pA->m_bDeleted);
}

TEST_F(ChildDevicesTest, CreateDeviceFindsOrCreates)
{
    auto create = [this](const char* sName, const char* sIP, const char* sMac, bool bReload, bool bNoDupId,
                         const char* sAltID = nullptr, int iParent = 0) {
        return m_pEngine->CreateDevice(kLampType, sAltID, sName, "D_BinaryLight1.xml", nullptr, nullptr, sIP, sMac,
                                       "1", "0", iParent, 0, 0, nullptr, 0, "1", nullptr, bReload, bNoDupId);
    };
    HX::Device_Basic* pCam = create("Cam", "10.0.0.5:8080", "AA:BB:CC:DD:EE:FF", true, false);
    ASSERT_NE(pCam, nullptr);
    EXPECT_EQ(Reloads(), "CreateDevice");
    EXPECT_TRUE(pCam->m_bHidden);
    EXPECT_FALSE(pCam->m_bInvisible);
    EXPECT_TRUE(pCam->m_bNoChildSync);
    EXPECT_EQ(DeviceTest::Text(pCam->m_pJson_UserData, "hidden"), "1");
    EXPECT_EQ(DeviceTest::Text(pCam->m_pJson_UserData, "no_child_sync"), "1");

    // A lower-case MAC finds it; the same host keeps its address and restarts nothing.
    EXPECT_EQ(create("Cam 2", "10.0.0.5", "aa:bb:cc:dd:ee:ff", true, false), pCam);
    EXPECT_EQ(Reloads(), "");
    EXPECT_EQ(pCam->m_sDescription, "Cam 2");
    EXPECT_EQ(pCam->m_sIP, "10.0.0.5:8080");
    // A new host keeps the port only for a camera that asks for it.
    pCam->SetVariable("urn:domovia-com:serviceId:Camera1", "KeepPort", "1");
    EXPECT_EQ(create(nullptr, "10.0.0.6", "AA:BB:CC:DD:EE:FF", false, false), pCam);
    EXPECT_EQ(pCam->m_sIP, "10.0.0.6:8080");
    EXPECT_EQ(DeviceTest::Text(pCam->m_pJson_UserData, "ip"), "10.0.0.6:8080");
    pCam->SetVariable("urn:domovia-com:serviceId:Camera1", "KeepPort", "0");
    EXPECT_EQ(create(nullptr, "10.0.0.55", "AA:BB:CC:DD:EE:FF", false, false), pCam);
    EXPECT_EQ(pCam->m_sIP, "10.0.0.55");

    // An IP finds a device only with the no-duplicate flag.
    HX::Device_Basic* pSecond = create("Other", "10.0.0.55", nullptr, false, false);
    ASSERT_NE(pSecond, nullptr);
    EXPECT_NE(pSecond, pCam);
    EXPECT_EQ(create(nullptr, "10.0.0.55", nullptr, false, true), pCam);

    // The no-duplicate flag matches altid and parent.
    HX::Device_Basic* pChild = create("Child", nullptr, nullptr, false, true, "k1", 1);
    ASSERT_NE(pChild, nullptr);
    EXPECT_EQ(create("Child again", nullptr, nullptr, false, true, "k1", 1), pChild);
    EXPECT_NE(create("Elsewhere", nullptr, nullptr, false, true, "k1", 0), pChild);
    EXPECT_EQ(pChild->m_sDescription, "Child again");
}

TEST_F(ChildDevicesTest, CreateDeviceAction)
{
    Request request("CreateDevice", Arg("deviceType", kLampType) + Arg("Description", "Porch") +
                                        Arg("UpnpDevFilename", "D_BinaryLight1.xml") + Arg("MacAddress", "00:11:22:33:44:55") +
                                        Arg("Username", "admin") + Arg("Password", "pa55word") + Arg("Reload", "0"));
    HX::UPnPActionWrapper wrapper(request.m_pRequest, m_pEngine.get());
    m_pEngine->CreateDevice(&wrapper);
    EXPECT_EQ(request.ErrCode(), 0);
    HX::Device_Basic* p = m_pUserData->m_hxc_Device_Basic_FindByMac("00:11:22:33:44:55");
    ASSERT_NE(p, nullptr);
    EXPECT_NE(request.Result().find("<DeviceNum>" + std::to_string(p->m_iDevice_Num) + "</DeviceNum>"), std::string::npos)
        << request.Result();
    EXPECT_EQ(p->m_sUsername, "admin");
    EXPECT_EQ(DeviceTest::Text(p->m_pJson_UserData, "password"), "pa55word");
    EXPECT_TRUE(LinesWith("pa55word").empty());
    EXPECT_EQ(Reloads(), "");
}
}  // namespace

}  // namespace hxt_ChildDevices_test
