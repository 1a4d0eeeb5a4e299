// The root description's scenes and event list: the template "tovan.xml" and "D_Scene1.xml" in a
// temporary root, scenes from the user data, and the printed document read back.
#include <gtest/gtest.h>
#include <json-c/json.h>

#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <ixml.h>
#include <upnp.h>

#include "Devices/UPnPService.h"
#include "Hubrix/Devices/tests/DeviceTestFixture.h"

namespace
{
const char kSerial[] = "35007001";  // PK_AccessPoint of the fixture: 0x2162a19

std::string Template(const std::string& sInside)
{
    return "<?xml version=\"1.0\"?><root xmlns=\"urn:schemas-upnp-org:device-1-0\"><device>"
           "<deviceType>urn:x:device:Gateway:1</deviceType>" + sInside + "</device></root>";
}

const char kSceneFile[] =
    "<?xml version=\"1.0\"?><root><device><deviceType>urn:x:device:Scene:1</deviceType>"
    "<serviceList><service><serviceType>urn:x:service:SceneControl:1</serviceType>"
    "<serviceId>urn:x:serviceId:SceneControl1</serviceId><SCPDURL>S_SceneControl1.xml</SCPDURL></service>"
    "<service><serviceType>urn:x:service:Other:1</serviceType><serviceId>urn:x:serviceId:Other1</serviceId>"
    "<SCPDURL>/elsewhere/S_Other1.xml</SCPDURL></service></serviceList></device></root>";

const char kEventList[] =
    "<eventList2>{\"event_1\":{\"argumentList\":{\"argument_1\":{\"allowedValueList\":{\"Old\":\"9\"}}}}}</eventList2>";

// What the published document says of one embedded device.
struct Published
{
    std::string sName, sHidden, sControl, sEvent;
    std::vector<std::string> vectScpd;
};

class RootDescriptionTest : public DeviceTest
{
public:
    using TempLogTest::LinesWith;

    void Put(const std::string& sFixedPath, const std::string& sContent)
    {
        std::filesystem::create_directories(std::filesystem::path(m_sDir + sFixedPath).parent_path());
        std::ofstream(m_sDir + sFixedPath) << sContent;
    }

    // Builds the description with these scenes; the printed text, and each device by UDN.
    std::string BuildWith(const std::string& sScenes)
    {
        std::filesystem::create_directories(m_sDir + "/etc/vesk");
        Put("/etc/vesk/PK_AccessPoint", kSerial);
        LoadDocument("{\"rooms\":[],\"sections\":[],\"devices\":[],\"scenes\":" + sScenes + "}");
        m_pUserData->ParseScenes2();
        IXML_Document* pDocument = m_pEngine->BuildDeviceSpecification();
        if (!pDocument)
            return "";
        m_mapDevices.clear();
        IXML_NodeList* pList = ixmlDocument_getElementsByTagName(pDocument, "device");
        for (unsigned long i = 0, n = ixmlNodeList_length(pList); i < n; ++i)
        {
            IXML_Node* pDevice = ixmlNodeList_item(pList, i);
            Published p;
            p.sName = Child(pDevice, "friendlyName");
            p.sHidden = Child(pDevice, "hidden");
            p.sControl = Child(pDevice, "controlURL");
            p.sEvent = Child(pDevice, "eventSubURL");
            IXML_NodeList* pScpd = ixmlElement_getElementsByTagName(reinterpret_cast<IXML_Element*>(pDevice), "SCPDURL");
            for (unsigned long j = 0, m = ixmlNodeList_length(pScpd); j < m; ++j)
                p.vectScpd.push_back(Text(ixmlNodeList_item(pScpd, j)));
            ixmlNodeList_free(pScpd);
            m_mapDevices[Child(pDevice, "UDN")] = p;
        }
        ixmlNodeList_free(pList);
        DOMString s = ixmlPrintDocument(pDocument);
        const std::string sText = s;
        ixmlFreeDOMString(s);
        ixmlDocument_free(pDocument);
        return sText;
    }

    static std::string Text(IXML_Node* pElement)
    {
        const char* s = pElement ? HX::UPnPService::ElementText(reinterpret_cast<IXML_Element*>(pElement)) : nullptr;
        return s ? s : "";
    }
    // The text of the first element sName below pNode, "(missing)" when there is none.
    static std::string Child(IXML_Node* pNode, const char* sName)
    {
        IXML_Element* p = HX::JobHandler_Hubrix::GetChildNodeByName(pNode, sName, true);
        return p ? Text(reinterpret_cast<IXML_Node*>(p)) : "(missing)";
    }

    // The allowedValueList the user data received, as text, or "(none)".
    std::string AllowedValues()
    {
        json_object* pList = m_pUserData->m_pJson_Root;
        for (const char* sKey : {"eventList2", "event_1", "argumentList", "argument_1", "allowedValueList"})
            if (!pList || !json_object_object_get_ex(pList, sKey, &pList))
                return "(none)";
        return json_object_to_json_string_ext(pList, JSON_C_TO_STRING_PLAIN);
    }

    std::map<std::string, Published> m_mapDevices;
};

const std::string kScene5 = "uuid:52485a51-4b54-574e-0005-000002162a19";

TEST_F(RootDescriptionTest, ScenesAreEmbeddedDevicesAndNameTheEventValues)
{
    struct Case
    {
        const char* sName;
        std::string sTemplate;
        const char* sSceneFolder;  // "" for no scene file
        const char* sScenes;
        std::function<void(RootDescriptionTest&, const std::string&)> check;
    };
    const Case cases[] = {
        {"a name that begins with a digit; the event list goes to the user data, not the document",
         Template("<deviceList/>" + std::string(kEventList)), "/etc/vesk-hx/",
         R"([{"id":5,"name":"12 Night"}])",
         [](RootDescriptionTest& t, const std::string& sText) {
             ASSERT_EQ(t.m_mapDevices.count(kScene5), 1u) << sText;
             const Published& p = t.m_mapDevices[kScene5];
             EXPECT_EQ(p.sName, "12Night [5]");
             EXPECT_EQ(p.sHidden, "0");
             EXPECT_EQ(p.sControl, "/upnp/control/sc_5");
             EXPECT_EQ(p.sEvent, "/upnp/event/sc_5");
             EXPECT_EQ(p.vectScpd, (std::vector<std::string>{"/hxvd/S_SceneControl1.xml", "/elsewhere/S_Other1.xml"}));
             EXPECT_EQ(t.AllowedValues(), R"({"Old":"9","_12Night":"5"})");
             EXPECT_EQ(sText.find("eventList2"), std::string::npos);
         }},
        {"two names that reduce alike keep the later number; a hidden scene; number 26 in hexadecimal",
         Template(kEventList), "/etc/vesk-hxdl/",
         R"([{"id":3,"name":"Good Night!"},{"id":26,"name":"Good-Night","hidden":1}])",
         [](RootDescriptionTest& t, const std::string& sText) {
             EXPECT_EQ(t.AllowedValues(), R"({"Old":"9","GoodNight":"26"})");
             const std::string sUdn26 = "uuid:52485a51-4b54-574e-001a-000002162a19";
             ASSERT_EQ(t.m_mapDevices.count(sUdn26), 1u) << sText;
             EXPECT_EQ(t.m_mapDevices[sUdn26].sHidden, "1");
             EXPECT_EQ(t.m_mapDevices[sUdn26].sName, "GoodNight [26]");
             EXPECT_EQ(t.m_mapDevices[sUdn26].sControl, "/upnp/control/sc_26");
             // The template had no deviceList: one was made for the scenes.
             EXPECT_NE(sText.find("<deviceList>"), std::string::npos);
         }},
        {"an event list that is not JSON is logged and removed",
         Template("<eventList2>{not json</eventList2>"), "/etc/vesk-hx/", R"([{"id":5,"name":"A"}])",
         [](RootDescriptionTest& t, const std::string& sText) {
             EXPECT_EQ(t.LinesWith("JobHandler_Hubrix::BuildDeviceSpecification can't parse: {not json").size(), 1u);
             EXPECT_EQ(sText.find("eventList2"), std::string::npos);
             EXPECT_EQ(t.AllowedValues(), "(none)");
             EXPECT_EQ(t.m_mapDevices.count(kScene5), 1u);
         }},
        {"without the scene file each scene is left out with its own line",
         Template(""), "", R"([{"id":5,"name":"A"},{"id":6,"name":"B"}])",
         [](RootDescriptionTest& t, const std::string& sText) {
             EXPECT_EQ(t.LinesWith("JobHandler_Hubrix::GetSceneDocument can't load /etc/vesk-hx//D_Scene1.xml").size(), 2u);
             EXPECT_EQ(t.LinesWith("JobHandler_Hubrix::AddScenesToTree no doc for #5").size(), 1u);
             EXPECT_EQ(t.LinesWith("JobHandler_Hubrix::AddScenesToTree no doc for #6").size(), 1u);
             EXPECT_EQ(t.m_mapDevices.size(), 1u) << sText;  // the controller alone
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.sName);
        Put("/etc/vesk-hx/tovan.xml", c.sTemplate);
        if (*c.sSceneFolder)
            Put(std::string(c.sSceneFolder) + "D_Scene1.xml", kSceneFile);
        const std::string sText = BuildWith(c.sScenes);
        ASSERT_FALSE(sText.empty());
        c.check(*this, sText);
        DrainAlarms();
        m_pEngine.reset();
        std::filesystem::remove_all(m_sDir + "/etc");
        m_pLog->Flush();
        std::ofstream(LogPath(), std::ios::trunc);
    }
}

TEST_F(RootDescriptionTest, SubscriptionForAnUnknownUdnIsNotAccepted)
{
    Put("/etc/vesk-hx/tovan.xml", Template(""));
    BuildWith("[]");
    UpnpSubscriptionRequest* pRequest = UpnpSubscriptionRequest_new();
    UpnpSubscriptionRequest_strcpy_UDN(pRequest, kScene5.c_str());
    UpnpSubscriptionRequest_strcpy_ServiceId(pRequest, "urn:x:serviceId:SceneControl1");
    UpnpSubscriptionRequest_strcpy_SID(pRequest, "uuid:sid");
    m_pEngine->HandleSubscriptionRequest(pRequest);
    UpnpSubscriptionRequest_delete(pRequest);
    EXPECT_EQ(LinesWith("JobHandler_Hubrix::HandleSubscriptionRequest no " + kScene5).size(), 1u);
}
}  // namespace
