// The action record: argument lookups, the result document and the argument list, on real
// requests of the UPnP library.
#include <gtest/gtest.h>
#include <upnp/ixml.h>
#include <upnp/upnp.h>

#include <algorithm>
#include <string>

#include "Devices/UPnPActionWrapper.h"
#include "Devices/tests/ActionRequest.h"
#include "Devices/UPnPService.h"
#include "hxc.h"

namespace
{
// A request of the library for an action with an argument document (none for a null text).
class Request : public hxtest::ActionRequest
{
public:
    Request(const char* sAction, const char* sArguments)
        : ActionRequest("urn:domovia-com:serviceId:HaDevice1", sAction, sArguments)
    {
    }
};

const char kArgs[] = "<u:SetTarget xmlns:u=\"urn:schemas-upnp-org:service:SwitchPower:1\">"
                     "<Empty></Empty><Abc>abc</Abc><Num>42x</Num><Value>first</Value><Value>second</Value>"
                     "<Nested><x>1</x></Nested></u:SetTarget>";

TEST(UPnPActionWrapper, IntFindTable)
{
    Request request("SetTarget", kArgs);
    HX::UPnPActionWrapper wrapper(request.m_pRequest, nullptr);
    struct Row
    {
        const char* sName;
        int iExpected;
    } rows[] = {{"Empty", 5}, {"Abc", 0}, {"Num", 42}, {"Missing", 5}, {"Nested", 5}};
    for (const Row& r : rows)
        EXPECT_EQ(wrapper.m_Variable_int_Find(r.sName, 5), r.iExpected) << r.sName;
}

TEST(UPnPActionWrapper, FindMissingRepeatedAndNames)
{
    Request request("SetTarget", kArgs);
    HX::UPnPActionWrapper wrapper(request.m_pRequest, nullptr);
    EXPECT_STREQ(wrapper.m_Variable_Find("newTargetValue", true), "");
    EXPECT_EQ(wrapper.m_Variable_Find("newTargetValue", false), nullptr);
    EXPECT_STREQ(wrapper.m_Variable_Find("Value", false), "first");
    EXPECT_TRUE(wrapper.VariableEquals("Value", "first"));
    EXPECT_FALSE(wrapper.VariableEquals("Value", "second"));
    EXPECT_FALSE(wrapper.VariableEquals("Missing", ""));
    EXPECT_TRUE(wrapper.ActionEquals("SetTarget"));
    EXPECT_FALSE(wrapper.ActionEquals("settarget"));
    EXPECT_TRUE(wrapper.ServiceEquals("urn:domovia-com:serviceId:HaDevice1"));
    EXPECT_FALSE(wrapper.ServiceEquals("urn:domovia-com:serviceId:HaDevice"));
    EXPECT_EQ(wrapper.m_iJobID, 0);

    HX::hxc list(nullptr, false, 5);
    wrapper.ConvertArguments(&list);
    std::string sSeen;
    for (int i = 0; i < list.m_iCount; ++i)
    {
        sSeen += std::string(list.m_pszNames[i]) + "=" + static_cast<char*>(list.m_pPointers[i]) + ";";
        EXPECT_EQ(list.m_piKeys[i], -1);
        EXPECT_EQ(list.m_piExtras[i], -1);
    }
    EXPECT_EQ(sSeen, "Abc=abc;Num=42x;Value=first;Value=second;");
    list.Free(true);
}

TEST(UPnPActionWrapper, NoArgumentDocument)
{
    Request request("SetTarget", nullptr);
    HX::UPnPActionWrapper wrapper(request.m_pRequest, nullptr);
    EXPECT_STREQ(wrapper.m_Variable_Find("Value", true), "");
    EXPECT_EQ(wrapper.m_Variable_int_Find("Value", 7), 7);
    HX::hxc list(nullptr, false, 5);
    wrapper.ConvertArguments(&list);
    EXPECT_EQ(list.m_iCount, 0);
}

TEST(UPnPActionWrapper, AddResponseBuildsOneRootInTheServiceNamespace)
{
    Request request("SetTarget", kArgs);
    HX::UPnPService service(nullptr, nullptr, nullptr, nullptr, nullptr);
    service.m_sServiceType = "urn:schemas-domovia-com:service:HaDevice:1";
    HX::UPnPActionWrapper wrapper(request.m_pRequest, nullptr);
    wrapper.m_pUPnPService = &service;
    wrapper.AddResponse("A", "1");
    wrapper.AddResponse("B", "2");
    EXPECT_EQ(UpnpActionRequest_get_ErrCode(request.m_pRequest), 0);
    IXML_Document* pResult = UpnpActionRequest_get_ActionResult(request.m_pRequest);
    ASSERT_NE(pResult, nullptr);
    char* sText = ixmlNodetoString(reinterpret_cast<IXML_Node*>(pResult));
    std::string sPrinted(sText);
    ixmlFreeDOMString(sText);
    sPrinted.erase(std::remove_if(sPrinted.begin(), sPrinted.end(), [](char c) { return c == '\r' || c == '\n'; }),
                   sPrinted.end());
    EXPECT_NE(sPrinted.find("<u:SetTargetResponse xmlns:u=\"urn:schemas-domovia-com:service:HaDevice:1\">"
                            "<A>1</A><B>2</B></u:SetTargetResponse>"),
              std::string::npos)
        << sPrinted;
}

TEST(UPnPActionWrapper, AddResponseWithoutDescriptionUsesUnknownService)
{
    Request request("Get", nullptr);
    HX::UPnPActionWrapper wrapper(request.m_pRequest, nullptr);
    wrapper.AddResponse("A", "1");
    IXML_Document* pResult = UpnpActionRequest_get_ActionResult(request.m_pRequest);
    ASSERT_NE(pResult, nullptr);
    char* sText = ixmlNodetoString(reinterpret_cast<IXML_Node*>(pResult));
    EXPECT_NE(std::string(sText).find("xmlns:u=\"Unknown Service\""), std::string::npos) << sText;
    ixmlFreeDOMString(sText);
}
}  // namespace
