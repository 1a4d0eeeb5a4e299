#include <gtest/gtest.h>

#include <json-c/json.h>

#include <string>

#include "UserData/JsonText.h"

namespace
{
std::string Plain(json_object* p)
{
    return json_object_to_json_string_ext(p, JSON_C_TO_STRING_PLAIN);
}

// The document printed through WrittenText is the text the library prints for it, members in
// their order, and the tree stays whole and the caller's: it can be printed again, changed and
// freed with the one reference it had (the sanitised build finds a count gone wrong).
TEST(JsonText, WrittenTextIsThePlainPrintAndLeavesTheTreeAsItWas)
{
    const char* const cases[] = {
        R"({"devices":[{"id":1,"name":"Lamp","states":[{"service":"urn:s","variable":"Status","value":"1"}]}],"rooms":[],"z":null,"a":2})",
        R"({"b":{"ControlURLs":{"service_1":{"service":"urn:x","ControlURL":"/upnp/control/dev_1"}}},"a":"\u00e9\/"})",
        R"([1,"two",{"three":3},[4],null])",
        R"({})",
        R"([])",
        R"("text")",
        R"(42)",
    };
    for (const char* sCase : cases)
    {
        SCOPED_TRACE(sCase);
        json_object* pTree = json_tokener_parse(sCase);
        ASSERT_NE(pTree, nullptr);
        json_object* pReference = json_tokener_parse(sCase);
        const std::string sExpected = Plain(pReference);
        json_object_put(pReference);

        EXPECT_EQ(HX::WrittenText(pTree), sExpected);
        EXPECT_EQ(HX::WrittenText(pTree), sExpected);
        EXPECT_EQ(Plain(pTree), sExpected);
        if (json_object_is_type(pTree, json_type_object))
        {
            json_object_object_add(pTree, "added", json_object_new_int(7));
            EXPECT_EQ(HX::WrittenText(pTree), Plain(pTree));
            EXPECT_NE(HX::WrittenText(pTree).find("\"added\":7"), std::string::npos);
        }
        EXPECT_EQ(json_object_put(pTree), 1);
    }
    EXPECT_EQ(HX::WrittenText(nullptr), "null");
}
}  // namespace
