#include "Web/RemoteAccess.h"

#include <gtest/gtest.h>

#include <memory>

#include <json-c/json.h>

namespace
{
using HX::RemoteAccess::IsDeviceAddress;
using HX::RemoteAccess::IsPortText;

TEST(RemoteAccess, OnlyDottedAddressesWithAnOptionalPortPass)
{
    const struct
    {
        const char* sText;
        bool bAddress;
    } cases[] = {
        {"192.168.1.20", true},   {"192.168.1.20:8080", true}, {"10.0.0.5:1", true},  {"127.0.0.5:65535", true},
        {"", false},              {"192.168.1", false},        {"256.1.1.1", false},   {"1.2.3.4:", false},
        {"1.2.3.4:0", false},     {"1.2.3.4:65536", false},    {"1.2.3.4:123456", false}, {"1.2.3.4:80:81", false},
        {"1.2.3.4;reboot", false}, {"1.2.3.4 ", false},        {" 1.2.3.4", false},    {"1.2.3.4&port=1", false},
        {"camera.local", false},  {"::1", false},              {"1.2.3.4:8x", false},  {"1.2.3.4\n", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsDeviceAddress(c.sText), c.bAddress) << c.sText;
}

TEST(RemoteAccess, PortTextsAreOneToFiveDigitsUpTo65535)
{
    for (const char* s : {"1", "80", "554", "08080", "65535"})
        EXPECT_TRUE(IsPortText(s)) << s;
    for (const char* s : {"", "0", "00000", "65536", "123456", "-1", "+80", "8 0", "80;x", "0x50"})
        EXPECT_FALSE(IsPortText(s)) << s;
}

TEST(RemoteAccess, AnswersKeepTheirTwoForms)
{
    EXPECT_EQ(HX::RemoteAccess::ErrorJson("No IP address"), "{ \"Error\": \"No IP address\" }");
    EXPECT_EQ(HX::RemoteAccess::ErrorJson("a\"b/c"), "{ \"Error\": \"a\\\"b/c\" }");
    std::unique_ptr<json_object, int (*)(json_object*)> p(json_object_new_object(), json_object_put);
    json_object_object_add(p.get(), "url", json_object_new_string("rtsp://u:p\"w@h/x"));
    json_object_object_add(p.get(), "port", json_object_new_int(81));
    EXPECT_EQ(HX::RemoteAccess::CompactJson(p.get()), "{\"url\":\"rtsp://u:p\\\"w@h/x\",\"port\":81}");
}
}  // namespace
