#include <gtest/gtest.h>

#include <json-c/json.h>

#include <string>

#include "UserData/SecretSwap.h"

namespace
{
std::string Plain(json_object* p)
{
    return json_object_to_json_string_ext(p, JSON_C_TO_STRING_PLAIN);
}

// Each tree as stored, and as a client sees it.
struct Case
{
    const char* sStored;
    const char* sShown;
};

TEST(SecretSwap, ShowsSecretsAsTheMaskAndPutsTheStoredValuesBack)
{
    const Case cases[] = {
        // A device password beside ordinary attributes; an empty one stays empty.
        {R"({"devices":[{"id":1,"name":"Cam","password":"pw1","username":"admin"},{"id":2,"password":""}]})",
         R"({"devices":[{"id":1,"name":"Cam","password":"***","username":"admin"},{"id":2,"password":""}]})"},
        // Tags named like secrets, numbers too; objects under a secret name are searched, not replaced.
        {R"({"AccountPassword":"a","session_token":"t","PinCode":1234,"HW_Key":{"x":1,"ApiKey":"k"},"Mode":"1"})",
         R"({"AccountPassword":"***","session_token":"***","PinCode":"***","HW_Key":{"x":1,"ApiKey":"***"},"Mode":"1"})"},
        // The states of a device: the value of a secret variable, and only that one.
        {R"({"states":[{"id":1,"service":"s","variable":"PinCodes","value":"1,2"},{"id":2,"service":"s","variable":"Status","value":"1"}]})",
         R"({"states":[{"id":1,"service":"s","variable":"PinCodes","value":"***"},{"id":2,"service":"s","variable":"Status","value":"1"}]})"},
        // The arguments of a scene's action.
        {R"({"arguments":[{"name":"newPin","value":"4321"},{"Name":"Target","Value":"1"}]})",
         R"({"arguments":[{"name":"newPin","value":"***"},{"Name":"Target","Value":"1"}]})"},
        // Lookalikes stay: a lookup key, a keypad, a user's slot number, a log code.
        {R"({"key":"devices","Keypad":"1","UserCode":"3","Code":"x","MinPinSize":4})",
         R"({"key":"devices","Keypad":"1","UserCode":"3","Code":"x","MinPinSize":4})"},
        {R"([])", R"([])"},
    };
    for (const Case& c : cases)
    {
        json_object* p = json_tokener_parse(c.sStored);
        ASSERT_NE(p, nullptr) << c.sStored;
        const std::string sBefore = Plain(p);
        {
            HX::SecretSwap masked(p);
            EXPECT_EQ(Plain(p), c.sShown) << c.sStored;
        }
        EXPECT_EQ(Plain(p), sBefore) << "not restored: " << c.sStored;
        json_object_put(p);
    }
}

TEST(SecretSwap, ClientJsonOfOneMember)
{
    json_object* p = json_tokener_parse(R"({"AccountPassword":"a","devices":[{"password":"b"}],"Mode":"2"})");
    ASSERT_NE(p, nullptr);
    json_object* pMember = nullptr;
    ASSERT_TRUE(json_object_object_get_ex(p, "AccountPassword", &pMember));
    EXPECT_EQ(HX::SecretSwap::ClientJson(pMember, "AccountPassword"), "\"***\"");
    ASSERT_TRUE(json_object_object_get_ex(p, "devices", &pMember));
    EXPECT_EQ(HX::SecretSwap::ClientJson(pMember, "devices"), R"([{"password":"***"}])");
    ASSERT_TRUE(json_object_object_get_ex(p, "Mode", &pMember));
    EXPECT_EQ(HX::SecretSwap::ClientJson(pMember, "Mode"), "\"2\"");
    EXPECT_EQ(Plain(p), R"({"AccountPassword":"a","devices":[{"password":"b"}],"Mode":"2"})");
    json_object_put(p);
}
}  // namespace
