#include <gtest/gtest.h>
#include <json-c/json.h>

#include "Engine/JsonDoc.h"
#include "KolderUtils/tests/TempLog.h"

using HX::JsonDoc;

TEST_F(TempLogTest, JsonDocReadsMembersWithDefaults)
{
    JsonDoc doc("{\"a\": 5, \"s\": \"12abc\", \"big\": \"9000000000\", \"n\": null, "
                "\"label\": {\"text\": \"Kitchen\"}, \"plain\": \"x\", \"arr\": [1, \"two\"]}");
    json_object* root = doc.m_pRoot;
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(JsonDoc::GetInt("a", 7, root), 5);
    EXPECT_EQ(JsonDoc::GetInt("b", 7, root), 7);
    EXPECT_EQ(JsonDoc::GetInt("s", 7, root), 12);  // json-c's conversion of a text
    EXPECT_EQ(JsonDoc::GetInt("a", 7, nullptr), 7);
    EXPECT_EQ(JsonDoc::GetString("a", root), "5");
    EXPECT_EQ(JsonDoc::GetString("n", root), "");
    EXPECT_EQ(JsonDoc::GetString("missing", root), "");
    EXPECT_EQ(JsonDoc::GetInt64("big", -1, root), 9000000000LL);
    EXPECT_EQ(JsonDoc::GetInt64("missing", -1, root), -1);
    EXPECT_EQ(JsonDoc::GetLSString("label", root), "Kitchen");
    EXPECT_EQ(JsonDoc::GetLSString("plain", root), "");
    EXPECT_EQ(JsonDoc::GetLSString("missing", root), "");

    json_object* arr = JsonDoc::Get("arr", root, false);
    EXPECT_EQ(JsonDoc::Type(arr), 5);
    EXPECT_EQ(JsonDoc::ArrayLength(arr), 2);
    EXPECT_EQ(JsonDoc::GetValueInt(JsonDoc::GetIndex(arr, 0)), 1);
    EXPECT_EQ(JsonDoc::GetValueString(JsonDoc::GetIndex(arr, 1)), "two");
    EXPECT_EQ(JsonDoc::GetIndex(arr, 2), nullptr);
    EXPECT_EQ(JsonDoc::GetIndex(arr, -1), nullptr);
    EXPECT_EQ(JsonDoc::ArrayLength(root), 0);  // not an array
    EXPECT_EQ(JsonDoc::Type(nullptr), 0);
    EXPECT_EQ(JsonDoc::Type(JsonDoc::Get("n", root, false)), 0);
    EXPECT_EQ(JsonDoc::Type(JsonDoc::Get("label", root, false)), 4);
    EXPECT_EQ(JsonDoc::GetValueString(nullptr), "");
    EXPECT_EQ(JsonDoc::GetValueInt(nullptr), 0);

    std::list<std::pair<std::string, json_object*>> members;
    JsonDoc::GetMembers(members, root);
    ASSERT_EQ(members.size(), 7u);
    EXPECT_EQ(members.front().first, "a");
    EXPECT_EQ(members.back().first, "arr");
}

TEST_F(TempLogTest, JsonDocGetCreatesOnceAndAddersAdd)
{
    JsonDoc doc("{}");
    json_object* root = doc.m_pRoot;
    json_object* created = JsonDoc::Get("sub", root, true);
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(JsonDoc::Type(created), 4);
    EXPECT_EQ(JsonDoc::Get("sub", root, true), created);
    EXPECT_EQ(JsonDoc::Get("other", root, false), nullptr);
    EXPECT_EQ(JsonDoc::Get("x", nullptr, true), nullptr);

    JsonDoc::AddString("s", "v", created);
    JsonDoc::AddInt("i", -3, created);
    JsonDoc::AddBool("b", true, created);
    JsonDoc::AddObject("o", json_object_new_array(), created);
    JsonDoc::AddInt("ignored", 1, nullptr);
    EXPECT_STREQ(json_object_to_json_string_ext(root, JSON_C_TO_STRING_PLAIN),
                 "{\"sub\":{\"s\":\"v\",\"i\":-3,\"b\":true,\"o\":[]}}");
}

TEST_F(TempLogTest, JsonDocOfBadTextLogsOnlyItsHead)
{
    const char* sBad = "{\"password\": \"hunter2-very-secret\", ";
    {
        JsonDoc doc(sBad);
        EXPECT_EQ(doc.m_pRoot, nullptr);
        EXPECT_EQ(JsonDoc::GetString("a", doc.m_pRoot), "");
        EXPECT_EQ(JsonDoc::ArrayLength(doc.m_pRoot), 0);
        JsonDoc none(nullptr);
        EXPECT_EQ(none.m_pRoot, nullptr);
    }
    auto bad = LinesWith("JsonObj::JsonObj");
    ASSERT_EQ(bad.size(), 2u);
    EXPECT_EQ(bad[0].rfind("01\t", 0), 0u);
    EXPECT_NE(bad[0].find("(" + std::to_string(strlen(sBad)) + " bytes) {\"password\": "), std::string::npos);
    EXPECT_NE(bad[0].find(" resp -"), std::string::npos);
    EXPECT_EQ(bad[0].find("hunter2"), std::string::npos);
    EXPECT_NE(bad[1].find("JsonObj::JsonObj is NULL"), std::string::npos);
}
