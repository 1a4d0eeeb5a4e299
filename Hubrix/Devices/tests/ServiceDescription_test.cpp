// Service descriptions parsed from small S_*.xml files, and the document utilities they use.
#include <gtest/gtest.h>
#include <json-c/json.h>
#include <upnp/ixml.h>

#include <algorithm>
#include <memory>
#include <string>

#include "Devices/UPnPAction.h"
#include "Devices/UPnPService.h"
#include "Devices/UPnPVariable.h"
#include "Engine/JobHandler_Hubrix.h"
#include "KolderUtils/tests/TempLog.h"

namespace
{
using HX::JobHandler_Hubrix;

IXML_Node* AsNode(void* p)
{
    return static_cast<IXML_Node*>(p);
}

struct DocFree
{
    void operator()(IXML_Document* p) const { ixmlDocument_free(p); }
};
using DocPtr = std::unique_ptr<IXML_Document, DocFree>;

DocPtr Parse(const char* sXml)
{
    IXML_Document* p = nullptr;
    EXPECT_EQ(ixmlParseBufferEx(sXml, &p), IXML_SUCCESS) << sXml;
    return DocPtr(p);
}

// A description as the engine makes it: service elements of a device description and the SCPD.
std::unique_ptr<HX::UPnPService> LoadService(const char* sFile, const char* sServiceId)
{
    std::string sXml = std::string("<service><serviceType>urn:schemas-domovia-com:service:Fixture:1</serviceType>"
                                   "<serviceId>") + sServiceId + "</serviceId><SCPDURL>" + sFile + "</SCPDURL></service>";
    DocPtr pService = Parse(sXml.c_str());
    IXML_Node* pRoot = ixmlNode_getFirstChild(AsNode(pService.get()));
    IXML_Document* pScpd = ixmlLoadDocument((std::string(HX_TEST_DATA_DIR) + "/" + sFile).c_str());
    EXPECT_NE(pScpd, nullptr);
    auto p = std::make_unique<HX::UPnPService>(nullptr, JobHandler_Hubrix::GetChildNodeByName(pRoot, "serviceType", false),
                                               JobHandler_Hubrix::GetChildNodeByName(pRoot, "serviceId", false),
                                               JobHandler_Hubrix::GetChildNodeByName(pRoot, "SCPDURL", false), pScpd);
    EXPECT_EQ(p->Parse(), 1);
    p->FreeDoc();
    p->FreeDoc();
    return p;
}

HX::UPnPVariable* Variable(HX::UPnPService& service, const char* sName)
{
    return static_cast<HX::UPnPVariable*>(service.m_hxc_UPnPVariable.GetString(sName));
}

// Log lines of the parser go to a temporary log, not into the working folder.
using UPnPService = TempLogTest;
using DocumentUtilities = TempLogTest;

TEST_F(UPnPService, LuaPrefixFromScpdUrlAndServiceId)
{
    struct Row
    {
        const char* sUrl;
        const char* sId;
        const char* sPrefix;
    } rows[] = {
        {"S_HaDevice1.xml", "urn:domovia-com:serviceId:HaDevice1", "SHaDevice1_HaDevice1"},
        {"2Gig.xml", "urn:upnp-org:serviceId:SwitchPower1", "s2Gig_SwitchPower1"},
        {"S_X.xml", "NoColon", "SX_NoColon"},
        {"S_X.xml", "ends:", "SX"},
        {"", "urn:upnp-org:serviceId:SwitchPower1", ""},
    };
    for (const Row& r : rows)
        EXPECT_EQ(HX::UPnPService::MakeLuaPrefix(r.sUrl, r.sId), r.sPrefix) << r.sUrl << " " << r.sId;

    auto pService = LoadService("S_Fixture1.xml", "urn:domovia-com:serviceId:Fixture1");
    EXPECT_EQ(pService->m_sLuaPrefix, "SFixture1_Fixture1");
    EXPECT_EQ(pService->m_sServiceType, "urn:schemas-domovia-com:service:Fixture:1");
}

TEST_F(UPnPService, VariableDefaultsSeverityRepeatsAndBrokenEntry)
{
    auto pService = LoadService("S_Fixture1.xml", "urn:domovia-com:serviceId:Fixture1");
    HX::UPnPService& s = *pService;
    // Defaults count only with setDefaultValue, whatever its content.
    EXPECT_FALSE(Variable(s, "NoSet")->m_sDefaultValue.has_value());
    EXPECT_EQ(Variable(s, "EmptySet")->m_sDefaultValue.value_or("none"), "1");
    EXPECT_FALSE(Variable(s, "SetNoDefault")->m_sDefaultValue.has_value());
    // allowRepeats is "yes" exactly.
    EXPECT_TRUE(Variable(s, "NoSet")->m_bAllowRepeats);
    EXPECT_FALSE(Variable(s, "SetNoDefault")->m_bAllowRepeats);
    // logSeverity keeps the low 8 bits of atoi.
    EXPECT_EQ(Variable(s, "Sev300")->m_cLogSeverity, 44);
    EXPECT_EQ(Variable(s, "SevAbc")->m_cLogSeverity, 0);
    EXPECT_EQ(Variable(s, "NoSet")->m_cLogSeverity, 0);
    EXPECT_EQ(Variable(s, "Sev300")->m_sLogCode, "LC");
    EXPECT_EQ(Variable(s, "Sev300")->m_sLogIcon, "x.png");
    EXPECT_EQ(Variable(s, "Sev300")->m_sShortCode, "sc");
    EXPECT_EQ(Variable(s, "Sev300")->m_sDataType, "i4");
    // A variable without dataType ends the table: the ones after it do not exist.
    EXPECT_EQ(Variable(s, "NoType"), nullptr);
    EXPECT_EQ(Variable(s, "AfterBroken"), nullptr);
    EXPECT_EQ(s.m_hxc_UPnPVariable.m_iCount, 5);
    // Every value of a type is "0", even with a default of "1".
    EXPECT_STREQ(s.GetVariableValue("EmptySet"), "0");
    EXPECT_STREQ(s.GetVariableValue("Missing"), "0");
}

TEST_F(UPnPService, ActionArgumentsAndDirections)
{
    auto pService = LoadService("S_Fixture1.xml", "urn:domovia-com:serviceId:Fixture1");
    auto* pAction = static_cast<HX::UPnPAction*>(pService->m_hxc_UPnPAction.GetString("SetTarget"));
    ASSERT_NE(pAction, nullptr);
    EXPECT_EQ(pAction->m_pUPnPService, pService.get());
    HX::hxc& args = pAction->m_hxc_Arguments;
    ASSERT_EQ(args.m_iCount, 3);  // the argument without relatedStateVariable is left out
    struct Row
    {
        const char* sName;
        int iKey;
        const char* sRelated;
    } rows[] = {{"newTargetValue", 0, "Target"}, {"Upper", 0, "Target"}, {"Result", 1, "Status"}};
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_STREQ(args.m_pszNames[i], rows[i].sName);
        EXPECT_EQ(args.m_piKeys[i], rows[i].iKey) << rows[i].sName;
        EXPECT_STREQ(static_cast<char*>(args.m_pPointers[i]), rows[i].sRelated);
    }
    auto* pToggle = static_cast<HX::UPnPAction*>(pService->m_hxc_UPnPAction.GetString("Toggle"));
    ASSERT_NE(pToggle, nullptr);
    EXPECT_EQ(pToggle->m_hxc_Arguments.m_iCount, 0);
}

TEST_F(UPnPService, MissingListsAndNamelessActionStopParsing)
{
    DocPtr pDoc = Parse("<scpd><actionList><action><name>A</name></action><action><name/></action>"
                        "<action><name>C</name></action></actionList></scpd>");
    HX::UPnPService service(nullptr, nullptr, nullptr, nullptr, pDoc.release());
    EXPECT_EQ(service.ParseActionList(), 0);
    EXPECT_EQ(service.ParseStateTable(), 0);
    EXPECT_EQ(service.Parse(), 1);
    EXPECT_NE(service.m_hxc_UPnPAction.GetString("A"), nullptr);
    EXPECT_EQ(service.m_hxc_UPnPAction.GetString("C"), nullptr);
    EXPECT_EQ(service.m_sLuaPrefix, "");
}

TEST_F(DocumentUtilities, GetChildNodeByNameFinishesTheFirstChildsSubtreeFirst)
{
    DocPtr pDoc = Parse("<root><a><b><want id=\"deep\"/></b></a><c><want id=\"shallow\"/></c></root>");
    IXML_Node* pRoot = ixmlNode_getFirstChild(AsNode(pDoc.get()));
    IXML_Element* pFound = JobHandler_Hubrix::GetChildNodeByName(pRoot, "want", true);
    ASSERT_NE(pFound, nullptr);
    EXPECT_STREQ(ixmlElement_getAttribute(pFound, "id"), "deep");
    EXPECT_EQ(JobHandler_Hubrix::GetChildNodeByName(pRoot, "want", false), nullptr);
    // A direct child wins over anything deeper.
    DocPtr pDoc2 = Parse("<root><a><want id=\"deep\"/></a><want id=\"direct\"/></root>");
    pFound = JobHandler_Hubrix::GetChildNodeByName(ixmlNode_getFirstChild(AsNode(pDoc2.get())), "want", false);
    ASSERT_NE(pFound, nullptr);
    EXPECT_STREQ(ixmlElement_getAttribute(pFound, "id"), "direct");

    IXML_Node* pAttr = JobHandler_Hubrix::GetChildAttrByName(AsNode(pFound), "id", true);
    ASSERT_NE(pAttr, nullptr);
    EXPECT_STREQ(ixmlNode_getNodeValue(pAttr), "direct");
    EXPECT_EQ(JobHandler_Hubrix::GetChildAttrByName(AsNode(pFound), "none", true), nullptr);
}

TEST_F(DocumentUtilities, GetChildNodeWithNameAndFindDeviceByUdn)
{
    DocPtr pDoc = Parse("<root><device><UDN>uuid:1</UDN><name>one</name><deviceList>"
                        "<device><UDN>uuid:2</UDN><x><name>two</name></x></device>"
                        "<device><UDN/></device></deviceList></device></root>");
    IXML_Node* pRoot = ixmlNode_getFirstChild(AsNode(pDoc.get()));
    auto* pTop = JobHandler_Hubrix::GetChildNodeByName(pRoot, "device", false);
    EXPECT_EQ(JobHandler_Hubrix::FindDeviceByUdn(pTop, "uuid:1"), pTop);
    IXML_Element* pTwo = JobHandler_Hubrix::FindDeviceByUdn(pTop, "uuid:2");
    ASSERT_NE(pTwo, nullptr);
    EXPECT_NE(pTwo, pTop);
    EXPECT_EQ(JobHandler_Hubrix::FindDeviceByUdn(pTop, "UUID:2"), nullptr);
    EXPECT_EQ(JobHandler_Hubrix::FindDeviceByUdn(pTop, ""), nullptr);  // a UDN without text matches nothing

    // "two" sits under the top device's own subtree, which the first "name" found there hides.
    EXPECT_EQ(JobHandler_Hubrix::GetChildNodeWithName(pRoot, "one", false), pTop);
    EXPECT_EQ(JobHandler_Hubrix::GetChildNodeWithName(pRoot, "two", false), nullptr);
    auto* pList = JobHandler_Hubrix::GetChildNodeByName(AsNode(pTop), "deviceList", false);
    EXPECT_EQ(JobHandler_Hubrix::GetChildNodeWithName(AsNode(pList), "two", false), pTwo);
    // Searching, the first child of the top device that holds a "name" of "two" is its list.
    EXPECT_EQ(JobHandler_Hubrix::GetChildNodeWithName(pRoot, "two", true), pList);
}

TEST_F(DocumentUtilities, SetChildNodeCreatesOrReplaces)
{
    DocPtr pDoc = Parse("<root><has>old</has><empty></empty></root>");
    auto* pRoot = reinterpret_cast<IXML_Element*>(ixmlNode_getFirstChild(AsNode(pDoc.get())));
    EXPECT_TRUE(JobHandler_Hubrix::SetChildNode(pRoot, "has", "new"));
    EXPECT_TRUE(JobHandler_Hubrix::SetChildNode(pRoot, "empty", "filled"));
    EXPECT_TRUE(JobHandler_Hubrix::SetChildNode(pRoot, "added", "x"));
    EXPECT_FALSE(JobHandler_Hubrix::SetChildNode(pRoot, nullptr, "x"));
    EXPECT_FALSE(JobHandler_Hubrix::SetChildNode(pRoot, "y", nullptr));
    char* sText = ixmlNodetoString(AsNode(pRoot));
    std::string sPrinted(sText);
    ixmlFreeDOMString(sText);
    // The printer puts line breaks after elements; they are not part of the document.
    sPrinted.erase(std::remove_if(sPrinted.begin(), sPrinted.end(), [](char c) { return c == '\r' || c == '\n'; }),
                   sPrinted.end());
    EXPECT_EQ(sPrinted, "<root><has>new</has><empty>filled</empty><added>x</added></root>");
}

TEST(JsonUtilities, GetArrayWithId)
{
    json_object* pArray = json_tokener_parse("[{\"id\":\"3\"},{\"x\":1},5,{\"id\":3,\"n\":1},{\"id\":3,\"n\":2}]");
    int iIndex = -1;
    json_object* pFound = JobHandler_Hubrix::GetArrayWithId(pArray, 3, &iIndex);
    ASSERT_NE(pFound, nullptr);
    EXPECT_EQ(iIndex, 3);
    EXPECT_EQ(JobHandler_Hubrix::GetArrayWithId(pArray, 4, nullptr), nullptr);
    EXPECT_EQ(JobHandler_Hubrix::GetArrayWithId(pFound, 3, nullptr), nullptr);  // not an array
    json_object_put(pArray);
}
}  // namespace
