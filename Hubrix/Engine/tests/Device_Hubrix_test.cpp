// Described devices: their description and service files in a temporary root, the companions the
// start-up makes for them, their services and static data, their saved states and the device tree.
#include <gtest/gtest.h>
#include <json-c/json.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include <ixml.h>

#include "Devices/Device_Service.h"
#include "Devices/System_Message.h"
#include "Devices/UPnPService.h"
#include "Engine/Device_Hubrix.h"
#include "Engine/Device_Interface.h"
#include "Hubrix/Devices/tests/DeviceTestFixture.h"

namespace
{
const char kSwitchId[] = "urn:upnp-org:serviceId:SwitchPower1";
const char kSwitchType[] = "urn:schemas-upnp-org:service:SwitchPower:1";

// A device description: sBody goes inside <device>, under <root> unless bNoRoot.
std::string D(const std::string& sBody, bool bNoRoot = false)
{
    const std::string sDevice = "<device>" + sBody + "</device>";
    if (bNoRoot)
        return "<?xml version=\"1.0\"?>" + sDevice;
    return "<?xml version=\"1.0\"?><root xmlns=\"urn:schemas-upnp-org:device-1-0\">" + sDevice + "</root>";
}

std::string Service(const std::string& sType, const std::string& sId, const std::string& sUrl)
{
    return "<service><serviceType>" + sType + "</serviceType><serviceId>" + sId + "</serviceId><SCPDURL>" + sUrl +
           "</SCPDURL></service>";
}

std::string SwitchService(const std::string& sUrl = "S_SwitchPower1.xml")
{
    return Service(kSwitchType, kSwitchId, sUrl);
}

const char kSwitchScpd[] =
    "<?xml version=\"1.0\"?><scpd><serviceStateTable><stateVariable><name>Status</name><dataType>boolean</dataType>"
    "</stateVariable></serviceStateTable><actionList><action><name>SetTarget</name></action></actionList></scpd>";

struct DescriptionCase;

class DescribedDeviceTest : public DeviceTest
{
public:
    // Runs each case from an empty root and a fresh engine.
    void RunCases(const std::vector<DescriptionCase>& cases);

    // The table's checks reach the fixture through a reference.
    using DeviceTest::Device;
    using DeviceTest::m_pEngine;
    using DeviceTest::Text;
    using TempLogTest::LinesWith;

    // A file under the root; names ending in ".lzo" are written in the compressed container.
    void Put(const std::string& sFixedPath, const std::string& sContent)
    {
        std::filesystem::create_directories(std::filesystem::path(m_sDir + sFixedPath).parent_path());
        if (sFixedPath.size() > 4 && sFixedPath.compare(sFixedPath.size() - 4, 4, ".lzo") == 0)
            ASSERT_TRUE(FileUtils::WriteCompressedBufferIntoFile(sFixedPath, sContent.data(), unsigned(sContent.size())));
        else
            std::ofstream(m_sDir + sFixedPath) << sContent;
    }
    // A file of the built-in folder.
    void Builtin(const std::string& sName, const std::string& sContent) { Put("/etc/vesk-hx/" + sName, sContent); }

    // The start-up steps up to the parsed services.
    void StartUp()
    {
        m_pEngine->CreateDevice_Hubrix();
        m_pEngine->CreateAllServices();
        m_pEngine->ParseAllServices();
    }

    HX::Device_Hubrix* Companion(int iNum) { return m_pEngine->m_hxc_Device_Hubrix_Find(iNum); }

    // The published description element of a device still holding its document.
    IXML_Element* DeviceElement(int iNum)
    {
        HX::Device_Hubrix* p = Companion(iNum);
        if (!p || !p->m_pDeviceDoc)
            return nullptr;
        return HX::JobHandler_Hubrix::GetChildNodeByName(reinterpret_cast<IXML_Node*>(p->m_pDeviceDoc), "device", true);
    }
    // The text of a child of the device element, "(missing)" when there is none.
    std::string DocText(int iNum, const char* sName)
    {
        IXML_Element* pDevice = DeviceElement(iNum);
        IXML_Element* p =
            pDevice ? HX::JobHandler_Hubrix::GetChildNodeByName(reinterpret_cast<IXML_Node*>(pDevice), sName, true)
                    : nullptr;
        if (!p)
            return "(missing)";
        const char* s = HX::UPnPService::ElementText(p);
        return s ? s : "";
    }
    // The texts of every element sName below the device's description, in document order.
    std::vector<std::string> DocTexts(int iNum, const char* sName)
    {
        std::vector<std::string> out;
        HX::Device_Hubrix* p = Companion(iNum);
        if (!p || !p->m_pDeviceDoc)
            return out;
        IXML_NodeList* pList = ixmlDocument_getElementsByTagName(p->m_pDeviceDoc, sName);
        for (unsigned long i = 0, n = ixmlNodeList_length(pList); i < n; ++i)
        {
            const char* s = HX::UPnPService::ElementText(reinterpret_cast<IXML_Element*>(ixmlNodeList_item(pList, i)));
            out.push_back(s ? s : "");
        }
        ixmlNodeList_free(pList);
        return out;
    }
    std::string Attribute(int iNum, const char* sKey) { return Text(Device(iNum)->m_pJson_UserData, sKey); }
    json_object* StaticData() { return m_pUserData->m_pJson_StaticData; }
};

// One edge case of a described device: the user data's devices, the files under the root, and
// what the start-up (companions, services, states) must leave behind.
struct DescriptionCase
{
    const char* sName;
    std::string sDevices;
    std::map<std::string, std::string> mapFiles;  // fixed path -> content
    std::function<void(DescribedDeviceTest&)> check;
};

void DescribedDeviceTest::RunCases(const std::vector<DescriptionCase>& cases)
{
    for (const DescriptionCase& c : cases)
    {
        SCOPED_TRACE(c.sName);
        Build(c.sDevices);
        for (const auto& file : c.mapFiles)
            Put(file.first, file.second);
        StartUp();
        c.check(*this);
        DrainAlarms();
        m_pEngine.reset();
        std::filesystem::remove_all(m_sDir + "/etc");
        m_pLog->Flush();
        std::ofstream(LogPath(), std::ios::trunc);
    }
}

TEST_F(DescribedDeviceTest, EdgeCasesOfDescriptions)
{
    const std::string kHx = "/etc/vesk-hx/";
    const std::string kDl = "/etc/vesk-hxdl/";
    const std::vector<DescriptionCase> cases = {
        {"an empty device_file gives no companion and records nothing",
         R"([{"id":1,"name":"A","device_file":""}])",
         {},
         [](DescribedDeviceTest& t) {
             EXPECT_EQ(t.Companion(1), nullptr);
             HX::Device_Hubrix companion(t.Device(1));
             EXPECT_FALSE(companion.LoadDeviceDoc());
             EXPECT_EQ(t.LinesWith("Device_Hubrix::LoadDeviceDoc no device doc for 1").size(), 1u);
             EXPECT_EQ(t.m_pEngine->m_sMissingFile, "");
         }},
        {"a description that is not XML fails and frees nothing twice",
         R"([{"id":1,"name":"A","device_file":"D_Bad.xml"}])",
         {{kHx + "D_Bad.xml", "this is <not xml"}},
         [](DescribedDeviceTest& t) {
             ASSERT_NE(t.Companion(1), nullptr);
             EXPECT_EQ(t.Companion(1)->m_pDeviceDoc, nullptr);
             EXPECT_EQ(t.LinesWith("Device_Hubrix::LoadDeviceDoc ixmlParseBufferEx D_Bad.xml").size(), 1u);
             EXPECT_TRUE(t.Companion(1)->m_pDevice_Interface->m_bFailedToLoad);
         }},
        {"a file only in the built-in folder loads",
         R"([{"id":1,"name":"A","device_file":"D_A.xml"}])",
         {{kHx + "D_A.xml", D("<deviceType>urn:x:device:A:1</deviceType>")}},
         [](DescribedDeviceTest& t) {
             EXPECT_EQ(t.DocText(1, "UpnpDevFilename"), "D_A.xml");
             EXPECT_EQ(t.Companion(1)->m_sUDN, "uuid:52485a51-4b54-574d-0001-000000000000");
             EXPECT_EQ(t.Attribute(1, "local_udn"), t.Companion(1)->m_sUDN);
             EXPECT_EQ(t.Device(1)->m_sDeviceType, "urn:x:device:A:1");
         }},
        {"a file only as the compressed twin in the download folder loads",
         R"([{"id":1,"name":"A","device_file":"D_A.xml"}])",
         {{kDl + "D_A.xml.lzo", D("<modelDescription>z</modelDescription>")}},
         [](DescribedDeviceTest& t) { EXPECT_EQ(t.DocText(1, "modelDescription"), "z"); }},
        {"the download folder wins over the built-in one",
         R"([{"id":1,"name":"A","device_file":"D_A.xml"}])",
         {{kDl + "D_A.xml", D("<modelDescription>new</modelDescription>")},
          {kHx + "D_A.xml", D("<modelDescription>old</modelDescription>")}},
         [](DescribedDeviceTest& t) { EXPECT_EQ(t.DocText(1, "modelDescription"), "new"); }},
        {"a description without root is searched from the document",
         R"([{"id":1,"name":"A","device_file":"D_A.xml"}])",
         {{kHx + "D_A.xml", D("<modelDescription>bare</modelDescription>", true)}},
         [](DescribedDeviceTest& t) {
             EXPECT_EQ(t.DocText(1, "modelDescription"), "bare");
             EXPECT_EQ(t.DocText(1, "Device_Num"), "1");
         }},
        {"a file name with a folder or '..' is treated as missing and never read",
         R"([{"id":1,"name":"A","device_file":"../vesk/D_A.xml"},{"id":2,"name":"B","device_file":"sub/D_A.xml"}])",
         {{"/etc/vesk/D_A.xml", D("")}, {kHx + "sub/D_A.xml", D("")}},
         [](DescribedDeviceTest& t) {
             EXPECT_EQ(t.Companion(1)->m_pDeviceDoc, nullptr);
             EXPECT_EQ(t.Companion(2)->m_pDeviceDoc, nullptr);
             EXPECT_EQ(t.LinesWith("Device_Hubrix::LoadDeviceDoc can't load").size(), 2u);
             EXPECT_EQ(t.m_pEngine->m_sMissingFile, "");
         }},
        {"category 0 takes Category_Num and SubCategory_Num from the file",
         R"([{"id":1,"name":"A","device_file":"D_A.xml"}])",
         {{kHx + "D_A.xml", D("<Category_Num>4</Category_Num><SubCategory_Num>3</SubCategory_Num>")}},
         [](DescribedDeviceTest& t) {
             EXPECT_EQ(t.Device(1)->m_iCategory_Num, 4);
             EXPECT_EQ(t.Device(1)->m_iSubCategory_Num, 3);
             EXPECT_EQ(t.Attribute(1, "category_num"), "4");
             EXPECT_EQ(t.Attribute(1, "subcategory_num"), "3");
             EXPECT_EQ(t.DocText(1, "SubCategory_Num"), "3");
             EXPECT_EQ(t.DocText(1, "Subcategory_Num"), "3");
         }},
        {"a set category keeps its subcategory 0 and reads nothing",
         R"([{"id":1,"name":"A","device_file":"D_A.xml","category_num":2,"subcategory_num":0}])",
         {{kHx + "D_A.xml", D("<Category_Num>4</Category_Num><SubCategory_Num>3</SubCategory_Num>")}},
         [](DescribedDeviceTest& t) {
             EXPECT_EQ(t.Device(1)->m_iCategory_Num, 2);
             EXPECT_EQ(t.Device(1)->m_iSubCategory_Num, 0);
             EXPECT_EQ(t.DocText(1, "Category_Num"), "2");
             EXPECT_EQ(t.DocText(1, "Subcategory_Num"), "0");
         }},
        {"the published name keeps letters and digits and adds the number",
         R"([{"id":17,"name":"Hall Lamp #2","device_file":"D_A.xml","altid":"x9"}])",
         {{kHx + "D_A.xml", D("<friendlyName>Lamp</friendlyName><sceneList/><eventList2/>")}},
         [](DescribedDeviceTest& t) {
             EXPECT_EQ(t.DocText(17, "friendlyName"), "HallLamp2 [17]");
             EXPECT_EQ(t.Device(17)->m_sDescription, "Hall Lamp #2");
             EXPECT_EQ(t.DocText(17, "ID"), "x9");
             EXPECT_EQ(t.DocText(17, "invisible"), "0");
             EXPECT_EQ(t.DocText(17, "sceneList"), "(missing)");
             EXPECT_EQ(t.DocText(17, "eventList2"), "(missing)");
         }},
        {"a device without name takes the friendlyName, else the type's default name",
         R"([{"id":1,"device_file":"D_A.xml"},{"id":2,"device_file":"D_B.xml"}])",
         {{kHx + "D_A.xml", D("<friendlyName>Porch Light</friendlyName>")},
          {kHx + "D_B.xml", D("<deviceType>urn:schemas-upnp-org:device:DimmableLight:1</deviceType>")}},
         [](DescribedDeviceTest& t) {
             EXPECT_EQ(t.Device(1)->m_sDescription, "Porch Light");
             EXPECT_EQ(t.Attribute(1, "name"), "Porch Light");
             EXPECT_EQ(t.Device(2)->m_sDescription, "_Dimmable Light");
             EXPECT_EQ(t.Attribute(2, "name"), "_Dimmable Light");
         }},
    };
    RunCases(cases);
}

TEST_F(DescribedDeviceTest, EdgeCasesOfServicesAndStaticData)
{
    const std::string kHx = "/etc/vesk-hx/";
    const std::string kDl = "/etc/vesk-hxdl/";
    const std::vector<DescriptionCase> cases = {
        {"an empty or missing serviceList gets the HaDevice1 element",
         R"([{"id":1,"name":"A","device_file":"D_A.xml"},{"id":2,"name":"B","device_file":"D_B.xml"}])",
         {{kHx + "D_A.xml", D("<serviceList></serviceList>")}, {kHx + "D_B.xml", D("")}},
         [](DescribedDeviceTest& t) {
             for (int i : {1, 2})
             {
                 EXPECT_EQ(t.DocTexts(i, "serviceId"), std::vector<std::string>{"urn:domovia-com:serviceId:HaDevice1"});
                 EXPECT_EQ(t.DocTexts(i, "SCPDURL"), std::vector<std::string>{"S_HaDevice1.xml"});
                 EXPECT_EQ(t.DocTexts(i, "controlURL").size(), 1u);
             }
             EXPECT_EQ(t.DocTexts(1, "controlURL")[0], "/upnp/control/dev_1");
             EXPECT_EQ(t.DocTexts(2, "eventSubURL")[0], "/upnp/event/dev_2");
         }},
        {"one service id is shared; another SCPD URL for it is refused and removed",
         R"([{"id":1,"name":"A","device_file":"D_A.xml"},{"id":2,"name":"B","device_file":"D_A.xml"},
             {"id":3,"name":"C","device_file":"D_C.xml"}])",
         {{kHx + "D_A.xml", D("<serviceList>" + SwitchService() + "</serviceList>")},
          {kHx + "D_C.xml", D("<serviceList>" + SwitchService("S_Other.xml") + "</serviceList>")},
          {kHx + "S_SwitchPower1.xml", kSwitchScpd},
          {kHx + "S_Other.xml", kSwitchScpd}},
         [](DescribedDeviceTest& t) {
             EXPECT_EQ(t.m_pEngine->m_hxc_UPnPService.m_iCount, 1);
             auto* p1 = t.Device(1)->GetDevice_Service(kSwitchId, false);
             auto* p2 = t.Device(2)->GetDevice_Service(kSwitchId, false);
             ASSERT_TRUE(p1 && p2);
             EXPECT_EQ(p1->m_pUPnPService, p2->m_pUPnPService);
             EXPECT_NE(p1->m_pUPnPService->m_hxc_UPnPVariable.GetString("Status"), nullptr);
             EXPECT_EQ(t.Device(3)->GetDevice_Service(kSwitchId, false), nullptr);
             EXPECT_EQ(t.LinesWith("service type/url don't match for " + std::string(kSwitchId)).size(), 1u);
             // The refused element is gone and the list, now empty, carries HaDevice1 instead.
             EXPECT_EQ(t.DocTexts(3, "serviceId"), std::vector<std::string>{"urn:domovia-com:serviceId:HaDevice1"});
         }},
        {"services are numbered across the controller and recorded in the user data",
         R"([{"id":1,"name":"A","device_file":"D_A.xml"}])",
         {{kHx + "D_A.xml",
           D("<serviceList>" + SwitchService() + Service("urn:x:service:B:1", "urn:x:serviceId:B1", "S_B.xml") +
             Service("urn:x:service:C:1", "urn:x:serviceId:C1", "/sub/dir/S_C.xml") + "</serviceList>")},
          {kHx + "S_SwitchPower1.xml", kSwitchScpd},
          {kHx + "S_B.xml", kSwitchScpd},
          {kDl + "S_C.xml", kSwitchScpd}},
         [](DescribedDeviceTest& t) {
             EXPECT_EQ(t.DocTexts(1, "controlURL"),
                       (std::vector<std::string>{"/upnp/control/dev_1", "/upnp/control/dev_2", "/upnp/control/dev_3"}));
             EXPECT_EQ(t.DocTexts(1, "eventSubURL")[2], "/upnp/event/dev_3");
             json_object* pURLs = nullptr;
             ASSERT_TRUE(json_object_object_get_ex(t.Device(1)->m_pJson_UserData, "ControlURLs", &pURLs));
             json_object* pThird = nullptr;
             ASSERT_TRUE(json_object_object_get_ex(pURLs, "service_3", &pThird));
             EXPECT_EQ(t.Text(pThird, "ControlURL"), "/upnp/control/dev_3");
             EXPECT_EQ(t.Text(pThird, "service"), "urn:x:serviceId:C1");
             EXPECT_EQ(t.m_pEngine->m_iNextServiceNum, 4);
         }},
        {"incomplete services and missing or broken service files are removed, the rest kept",
         R"([{"id":1,"name":"A","device_file":"D_A.xml"}])",
         {{kHx + "D_A.xml",
           D("<serviceList>" + Service("urn:x:service:B:1", "", "S_B.xml") +
             Service("urn:x:service:M:1", "urn:x:serviceId:M1", "S_Missing.xml") +
             Service("urn:x:service:N:1", "urn:x:serviceId:N1", "S_NotXml.xml") + SwitchService() + "</serviceList>")},
          {kHx + "S_SwitchPower1.xml", kSwitchScpd},
          {kHx + "S_NotXml.xml", "<<<"}},
         [](DescribedDeviceTest& t) {
             EXPECT_EQ(t.DocTexts(1, "serviceId"), std::vector<std::string>{kSwitchId});
             EXPECT_EQ(t.DocTexts(1, "controlURL"), std::vector<std::string>{"/upnp/control/dev_1"});
             EXPECT_EQ(t.LinesWith("Device_Hubrix::CreateServices removing incomplete service from 1").size(), 3u);
             EXPECT_EQ(t.LinesWith("incomplete service urn:x:service:B:1//S_B.xml").size(), 1u);
             EXPECT_EQ(t.LinesWith("can't parse xml /etc/vesk-hx//S_NotXml.xml for 1/A").size(), 1u);
             EXPECT_EQ(t.m_pEngine->m_sMissingFile, "/etc/vesk-hx//S_Missing.xml");
         }},
        {"a static JSON array used by two devices is published once, both get its scene templates",
         R"([{"id":1,"name":"A","device_file":"D_A.xml"},{"id":2,"name":"B","device_file":"D_B.xml"}])",
         {{kHx + "D_A.xml", D("<deviceType>urn:x:device:A:1</deviceType><staticJson>J_Pair.json</staticJson>")},
          {kHx + "D_B.xml", D("<deviceType>urn:x:device:B:1</deviceType><staticJson>J_Pair.json</staticJson>")},
          {kHx + "J_Pair.json", R"([{"flashicon":"a"},{"sceneList":{"group_1":{}},"eventList2":[1]}])"}},
         [](DescribedDeviceTest& t) {
             ASSERT_EQ(json_object_array_length(t.StaticData()), 2u);
             for (size_t i = 0; i < 2; ++i)
                 EXPECT_EQ(t.Text(json_object_array_get_idx(t.StaticData(), i), "device_type"), "urn:x:device:A:1");
             EXPECT_EQ(t.Attribute(1, "device_json"), "J_Pair.json");
             EXPECT_EQ(t.Attribute(2, "device_json"), "J_Pair.json");
             ASSERT_NE(t.Device(2)->m_pJson_SceneList, nullptr);
             EXPECT_EQ(t.Device(1)->m_pJson_SceneList, t.Device(2)->m_pJson_SceneList);
             EXPECT_NE(t.Device(2)->m_pJson_EventList, nullptr);
         }},
        {"a single static object is published with its file name; a broken one is skipped",
         R"([{"id":1,"name":"A","device_file":"D_A.xml","device_json":"J_One.json"},
             {"id":2,"name":"B","device_file":"D_A.xml","device_json":"J_Bad.json"},
             {"id":3,"name":"C","device_file":"D_A.xml","device_json":"../J_One.json"}])",
         {{kHx + "D_A.xml", D("")}, {kHx + "J_One.json", R"({"flashicon":"x"})"}, {kHx + "J_Bad.json", "{"},
          {"/etc/J_One.json", R"({"outside":1})"}},
         [](DescribedDeviceTest& t) {
             ASSERT_EQ(json_object_array_length(t.StaticData()), 1u);
             EXPECT_EQ(t.Text(json_object_array_get_idx(t.StaticData(), 0), "device_json"), "J_One.json");
             EXPECT_EQ(t.LinesWith("Device_Hubrix::CreateStaticData failed to parse J_Bad.json for 2/B").size(), 1u);
             EXPECT_EQ(t.LinesWith("Device_Hubrix::CreateStaticData can't load ../J_One.json for 3/C").size(), 1u);
         }},
    };
    RunCases(cases);
}

TEST_F(DescribedDeviceTest, MissingDescriptionIsAnnouncedUnlessItIsBeingDownloaded)
{
    Build(R"([{"id":1,"name":"A","device_file":"D_Gone.xml"},{"id":2,"name":"B","device_file":"D_Later.xml"}])");
    m_pEngine->m_setFilesToDownload.insert("D_Later.xml");
    m_pEngine->CreateDevice_Hubrix();

    ASSERT_EQ(m_pEngine->m_hxc_Device_Hubrix.m_iCount, 2);
    for (int i = 0; i < 2; ++i)
        EXPECT_STREQ(m_pEngine->m_hxc_Device_Hubrix.m_pszNames[i], "");
    std::vector<std::string> texts;
    for (int i = 0; i < m_pEngine->m_hxc_System_Message.m_iCount; ++i)
        if (auto* p = static_cast<HX::System_Message*>(m_pEngine->m_hxc_System_Message.m_pPointers[i]))
        {
            texts.push_back(p->m_szText);
            EXPECT_EQ(p->m_iJobStatus, 2);
            EXPECT_STREQ(p->m_szTag, "GET_LANG(system_error,System error)");
        }
    EXPECT_EQ(texts, std::vector<std::string>{"Device: 1. Fail to load implementation file D_Gone.xml"});
    EXPECT_FALSE(Companion(1)->m_pDevice_Interface->m_bWaitingForDownload);
    EXPECT_TRUE(Companion(2)->m_pDevice_Interface->m_bFailedToLoad);
    EXPECT_TRUE(Companion(2)->m_pDevice_Interface->m_bWaitingForDownload);

    m_pEngine->CreateAllServices();
    EXPECT_EQ(LinesWith("Aborting device 1 because the topmost device has no interface").size(), 1u);
    EXPECT_EQ(LinesWith("Aborting device 2 because the topmost device interface hasn't been downloaded yet").size(), 1u);
}

TEST_F(DescribedDeviceTest, ChildrenShareTheLuaSideAndNestInTheRootDescription)
{
    Build(R"([{"id":1,"name":"Net","device_file":"D_Net.xml"},
              {"id":2,"name":"Leaf","id_parent":1,"device_file":"D_Leaf.xml"},
              {"id":4,"name":"Plain","id_parent":0},
              {"id":3,"name":"Orphan","id_parent":4,"device_file":"D_Leaf.xml"}])");
    Builtin("D_Net.xml", D("<deviceType>urn:x:device:Net:1</deviceType>"));
    Builtin("D_Leaf.xml", D("<deviceType>urn:x:device:Leaf:1</deviceType>"));
    Builtin("tovan.xml", "<?xml version=\"1.0\"?><root><device><friendlyName>x</friendlyName></device></root>");
    StartUp();

    EXPECT_EQ(Companion(2)->m_pDevice_Interface, Companion(1)->m_pDevice_Interface);
    EXPECT_EQ(LinesWith("CreateServices device 2 doesn't have interface, using topmost device interface").size(), 1u);
    // Device 4 is described by no file, so its child 3 has no Lua side and no services but the one
    // that holds its configuration state.
    EXPECT_EQ(Companion(4), nullptr);
    EXPECT_EQ(LinesWith("Aborting device 3 because the topmost device has no interface").size(), 1u);
    EXPECT_EQ(Device(3)->m_hxc_Device_Service.m_iCount, 1);
    EXPECT_STREQ(Device(3)->GetVariable("urn:domovia-com:serviceId:HaDevice1", "Configured", false), "0");

    IXML_Document* pRoot = m_pEngine->BuildDeviceSpecification();
    ASSERT_NE(pRoot, nullptr);
    DOMString sXml = ixmlDocumenttoString(pRoot);
    const std::string sText = sXml;
    ixmlFreeDOMString(sXml);
    ixmlDocument_free(pRoot);
    const size_t iNet = sText.find("<friendlyName>Net [1]</friendlyName>");
    const size_t iLeaf = sText.find("<friendlyName>Leaf [2]</friendlyName>");
    ASSERT_NE(iNet, std::string::npos) << sText;
    ASSERT_NE(iLeaf, std::string::npos) << sText;
    // The leaf's element sits in a deviceList inside the network's device element.
    const size_t iNetList = sText.find("<deviceList>", iNet);
    EXPECT_LT(iNetList, iLeaf);
    EXPECT_EQ(sText.find("Orphan"), std::string::npos);
    EXPECT_EQ(Companion(1)->m_pDeviceDoc, nullptr);
    EXPECT_EQ(Companion(2)->m_pDeviceDoc, nullptr);
}

TEST_F(DescribedDeviceTest, SavedStatesAreRestoredAndNewDevicesGetACreationTime)
{
    Build(R"([{"id":1,"name":"A","device_file":"D_A.xml",
               "states":[{"id":1,"service":"urn:upnp-org:serviceId:SwitchPower1","variable":"Status","value":"1"}]},
              {"id":2,"name":"B","device_file":"D_A.xml","time_created":1500000000}])");
    Builtin("D_A.xml", D("<serviceList>" + SwitchService() + "</serviceList>"));
    Builtin("S_SwitchPower1.xml", kSwitchScpd);
    StartUp();

    EXPECT_STREQ(Device(1)->GetVariable(kSwitchId, "Status", true), "1");
    EXPECT_NE(Device(1)->GetDevice_Service(kSwitchId, false)->m_pUPnPService, nullptr);
    EXPECT_NEAR(double(Device(1)->m_tCreated), double(KolderClock::Now()), 5) << "a device without creation time gets one";
    EXPECT_EQ(Attribute(1, "time_created"), std::to_string(Device(1)->m_tCreated));
    EXPECT_EQ(Device(2)->m_tCreated, 1500000000);
}

TEST_F(DescribedDeviceTest, GenericDeviceDefinitionsJoinTheStaticData)
{
    struct Case
    {
        const char* sFile;     // fixed path, "" for none
        const char* sContent;
        size_t iAdded;
    };
    const Case cases[] = {
        {"/etc/vesk-hx/generic_device.json", R"({"a":1})", 1},
        {"/etc/vesk-hxdl/generic_device.json", R"([{"a":1},{"b":2},{"c":3}])", 3},
        {"/etc/vesk-hx/generic_device.json.lzo", R"([{"a":1},{"b":2}])", 2},
        {"/etc/vesk-hx/generic_device.json", "[{", 0},
        {"", "", 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.sFile);
        Build("[]");
        if (*c.sFile)
            Put(c.sFile, c.sContent);
        m_pEngine->CreateAllServices();
        EXPECT_EQ(json_object_array_length(StaticData()), c.iAdded);
        m_pEngine.reset();
        std::filesystem::remove_all(m_sDir + "/etc");
    }
    EXPECT_EQ(LinesWith("Device_Hubrix::CreateAllServices failed to parse /etc/vesk-hx//generic_device.json").size(), 1u);
    EXPECT_EQ(LinesWith("Device_Hubrix::CreateAllServices can't load /etc/vesk-hx//generic_device.json").size(), 1u);
}
}  // namespace
