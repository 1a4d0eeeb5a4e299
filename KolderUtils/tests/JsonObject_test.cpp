#include <json-c/json.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "JsonObject.h"
#include "KolderRoot.h"
#include "LocalHttpServer.h"

using json::JsonObject;
using json::JsonType;

namespace json
{
// Reaches the held json-c value, to watch when json-c frees it.
struct JsonObjectTestPeer
{
    static json_object* Raw(const JsonObject& o) { return o.m_pObject; }
};
}  // namespace json

namespace
{
// Counts how often json-c frees a value: json-c calls the user-data destructor when it frees.
void CountFree(json_object*, void* pCounter)
{
    ++*static_cast<int*>(pCounter);
}

void WatchFree(const JsonObject& o, int* pCounter)
{
    json_object_set_userdata(json::JsonObjectTestPeer::Raw(o), pCounter, &CountFree);
}

struct RootGuard
{
    explicit RootGuard(const std::string& s) { KolderRoot::Set(s); }
    ~RootGuard() { KolderRoot::Set(""); }
};
}  // namespace

TEST(JsonObject, Construction)
{
    struct Row
    {
        JsonObject o;
        JsonType type;
        const char* text;
        const char* string;
    } rows[] = {
        {JsonObject(), json::JsonTypeNull, "null", "null"},
        {JsonObject(json::JsonTypeNull), json::JsonTypeNull, "null", "null"},
        {JsonObject(json::JsonTypeInvalid), json::JsonTypeNull, "null", "null"},
        {JsonObject(static_cast<JsonType>(42)), json::JsonTypeNull, "null", "null"},
        {JsonObject(json::JsonTypeBoolean), json::JsonTypeBoolean, "false", "false"},
        {JsonObject(json::JsonTypeDouble), json::JsonTypeDouble, "0.0", "0.0"},
        {JsonObject(json::JsonTypeInt), json::JsonTypeInt, "0", "0"},
        {JsonObject(json::JsonTypeObject), json::JsonTypeObject, "{ }", "{ }"},
        {JsonObject(json::JsonTypeArray), json::JsonTypeArray, "[ ]", "[ ]"},
        {JsonObject(json::JsonTypeString), json::JsonTypeString, "\"\"", ""},
        {JsonObject(true), json::JsonTypeBoolean, "true", "true"},
        {JsonObject(-7), json::JsonTypeInt, "-7", "-7"},
        {JsonObject(2.5), json::JsonTypeDouble, "2.5", "2.5"},
        {JsonObject("a\"b"), json::JsonTypeString, "\"a\\\"b\"", "a\"b"},
        {JsonObject(std::string("xyz")), json::JsonTypeString, "\"xyz\"", "xyz"},
        {JsonObject(static_cast<const char*>(nullptr)), json::JsonTypeNull, "null", "null"},
        {JsonObject(std::string("abcdef"), 2), json::JsonTypeString, "\"ab\"", "ab"},
        {JsonObject(std::string("abc"), 10), json::JsonTypeString, "\"abc\"", "abc"},
        {JsonObject(std::string("abc"), -1), json::JsonTypeString, "\"\"", ""},
    };
    for (const Row& r : rows)
    {
        EXPECT_EQ(r.o.getType(), r.type) << r.text;
        EXPECT_EQ(r.o.toString(), r.text);
        EXPECT_EQ(r.o.getString(), r.string) << r.text;
    }
}

TEST(JsonObject, TypeNames)
{
    const char* names[] = {"JsonTypeNull",  "JsonTypeBoolean", "JsonTypeDouble", "JsonTypeInt",
                           "JsonTypeObject", "JsonTypeArray",  "JsonTypeString", "JsonTypeInvalid"};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(JsonObject::typeToName(static_cast<JsonType>(i)), names[i]);
    for (int i : {-1, 8, 9, 1000})
        EXPECT_EQ(JsonObject::typeToName(static_cast<JsonType>(i)), "JsonTypeInvalid") << i;
    EXPECT_EQ(static_cast<int>(json::JsonTypeObject), static_cast<int>(json_type_object));
    EXPECT_EQ(static_cast<int>(json::JsonTypeString), static_cast<int>(json_type_string));
}

TEST(JsonObject, ZeroBytesInStrings)
{
    const std::string bytes("a\0b", 3);
    JsonObject whole(bytes, 3);
    EXPECT_EQ(whole.getStringLen(), 3);
    EXPECT_EQ(whole.getString(), bytes);
    JsonObject cut(bytes.c_str());
    EXPECT_EQ(cut.getStringLen(), 1);
    EXPECT_EQ(cut.getString(), "a");
}

TEST(JsonObject, ACopySharesTheValueAndItIsFreedOnce)
{
    int freed = 0;
    {
        JsonObject a(json::JsonTypeObject);
        WatchFree(a, &freed);
        {
            JsonObject b(a);
            EXPECT_TRUE(a == b);
            b.add("k", JsonObject(5));
            EXPECT_EQ(a.get("k").getInt(), 5);
        }
        EXPECT_EQ(freed, 0);
    }
    EXPECT_EQ(freed, 1);
}

TEST(JsonObject, AssignmentKeepsCountsRight)
{
    int freedA = 0, freedB = 0;
    {
        JsonObject a(json::JsonTypeArray);
        WatchFree(a, &freedA);
        JsonObject same(a);
        JsonObject& self = a;
        a = self;   // to itself
        a = same;   // to another holder of the same value
        same = a;
        EXPECT_EQ(freedA, 0);
        {
            JsonObject b(json::JsonTypeObject);
            WatchFree(b, &freedB);
            a = b;
            EXPECT_EQ(freedA, 0);  // "same" still holds it
            same = b;
            EXPECT_EQ(freedA, 1);  // the old value went with its last holder
        }
        EXPECT_EQ(freedB, 0);
        a = JsonObject();
        same = JsonObject();
        EXPECT_EQ(freedB, 1);
        EXPECT_EQ(a.getType(), json::JsonTypeNull);
    }
    EXPECT_EQ(freedA, 1);
    EXPECT_EQ(freedB, 1);
}

TEST(JsonObject, MembersOutliveTheirContainer)
{
    int freed = 0;
    JsonObject member;
    {
        JsonObject doc = JsonObject::parse("{\"a\":{\"b\":[1,2]},\"n\":null}");
        member = doc["a"];
        WatchFree(member, &freed);
        doc.del("a");
        EXPECT_EQ(doc.get("a").getType(), json::JsonTypeNull);
        EXPECT_EQ(freed, 0);
        EXPECT_EQ(doc.get("n").getType(), json::JsonTypeNull);  // a null member holds nothing
    }
    EXPECT_EQ(member["b"][1].getInt(), 2);
    EXPECT_EQ(freed, 0);
    member = JsonObject();
    EXPECT_EQ(freed, 1);
}

TEST(JsonObject, AbsentMemberReadsAsNull)
{
    JsonObject doc = JsonObject::parse("{\"a\":1}");
    for (const JsonObject& o : {doc.get("missing"), doc["missing"], JsonObject(3).get("a"), JsonObject().get("a")})
    {
        EXPECT_EQ(o.getType(), json::JsonTypeNull);
        EXPECT_EQ(o.getString(), "null");
        EXPECT_EQ(o.toString(), "null");
        EXPECT_EQ(o.getInt(), 0);
        EXPECT_FALSE(o.getBoolean());
    }
}

TEST(JsonObject, AddReplacesAndReleasesTheOldMember)
{
    int freed = 0;
    JsonObject doc(json::JsonTypeObject);
    JsonObject first("first");
    WatchFree(first, &freed);
    doc.add("k", first);
    first = JsonObject();
    EXPECT_EQ(freed, 0);  // the member keeps it
    doc.add("k", JsonObject("second"));
    EXPECT_EQ(freed, 1);
    EXPECT_EQ(doc["k"].getString(), "second");
    doc.add("nothing", JsonObject());
    EXPECT_EQ(doc.toString(JSON_C_TO_STRING_PLAIN), "{\"k\":\"second\",\"nothing\":null}");

    JsonObject notAnObject(1);
    notAnObject.add("k", doc);  // not a JSON object: nothing happens
    EXPECT_EQ(notAnObject.toString(), "1");
}

TEST(JsonObject, Arrays)
{
    JsonObject arr(json::JsonTypeArray);
    JsonObject v("v");
    EXPECT_EQ(arr.arrayPutIdx(3, v), 0);
    EXPECT_EQ(arr.arrayLength(), 4);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(arr[i].getType(), json::JsonTypeNull) << i;
    EXPECT_TRUE(arr[3] == v);
    EXPECT_EQ(arr.arrayGetIdx(arr.arrayLength()).getType(), json::JsonTypeNull);
    EXPECT_EQ(arr.arrayGetIdx(-1).getType(), json::JsonTypeNull);
    EXPECT_EQ(arr.arrayPutIdx(-1, v), -1);
    EXPECT_EQ(arr.arrayAdd(JsonObject(9)), 0);
    EXPECT_EQ(arr.toString(JSON_C_TO_STRING_PLAIN), "[null,null,null,\"v\",9]");

    JsonObject notAnArray(json::JsonTypeObject);
    EXPECT_EQ(notAnArray.arrayLength(), 0);
    EXPECT_EQ(notAnArray.arrayAdd(v), -1);
    EXPECT_EQ(notAnArray.arrayPutIdx(0, v), -1);
    EXPECT_EQ(notAnArray[0].getType(), json::JsonTypeNull);
}

TEST(JsonObject, ArraySortUsesTheComparator)
{
    JsonObject arr = JsonObject::parse("[3,1,2]");
    arr.arraySort([](const void* a, const void* b) {
        int x = json_object_get_int(*static_cast<json_object* const*>(a));
        int y = json_object_get_int(*static_cast<json_object* const*>(b));
        return y - x;
    });
    EXPECT_EQ(arr.toString(JSON_C_TO_STRING_PLAIN), "[3,2,1]");
}

TEST(JsonObject, ScalarConversions)
{
    struct Row
    {
        const char* text;
        bool b;
        int i;
        double d;
        const char* s;
        int len;
    } rows[] = {
        {"2.9", true, 2, 2.9, "2.9", 0},
        {"\"12\"", true, 12, 12.0, "12", 2},
        {"\"\"", false, 0, 0.0, "", 0},
        {"0", false, 0, 0.0, "0", 0},
        {"true", true, 1, 1.0, "true", 0},
        {"null", false, 0, 0.0, "null", 0},
        {"[1]", false, 0, 0.0, "[ 1 ]", 0},
    };
    for (const Row& r : rows)
    {
        JsonObject o = JsonObject::parse(r.text);
        EXPECT_EQ(o.getBoolean(), r.b) << r.text;
        EXPECT_EQ(o.getInt(), r.i) << r.text;
        EXPECT_DOUBLE_EQ(o.getDouble(), r.d) << r.text;
        EXPECT_EQ(o.getString(), r.s) << r.text;
        EXPECT_EQ(o.getStringLen(), r.len) << r.text;
    }
}

TEST(JsonObject, CheckIntegrity)
{
    const std::pair<const char*, bool> rows[] = {
        {"{}", true}, {"[]", true}, {"5", true}, {"\"s\"", true}, {"false", true},
        {"null", false}, {"{", false}, {"", false}, {"[1,", false}, {"nope", false},
    };
    for (const auto& r : rows)
        EXPECT_EQ(JsonObject::checkIntegrity(r.first), r.second) << r.first;
}

TEST(JsonObject, EqualityIsIdentity)
{
    JsonObject a = JsonObject::parse("{\"x\":1}");
    JsonObject b = JsonObject::parse("{\"x\":1}");
    JsonObject c(a);
    EXPECT_FALSE(a == b);
    EXPECT_TRUE(a != b);
    EXPECT_TRUE(a == c);
    EXPECT_FALSE(a != c);
    EXPECT_TRUE(JsonObject() == JsonObject::parse("null"));
}

TEST(JsonObject, FilesUnderTheRoot)
{
    hxtest::TempDir dir;
    ASSERT_FALSE(dir.path.empty());
    RootGuard root(dir.path);

    JsonObject doc = JsonObject::parse("{\"name\":\"cam\",\"ids\":[1,2]}");
    EXPECT_EQ(doc.toFile("/doc.json"), 0);
    std::ifstream in(dir.path + "/doc.json");
    std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(JsonObject::parse(written).toString(), doc.toString());
    EXPECT_EQ(JsonObject::fromFile("/doc.json").toString(), doc.toString());

    EXPECT_EQ(doc.toFile("/plain.json", JSON_C_TO_STRING_PLAIN), 0);
    std::ifstream plain(dir.path + "/plain.json");
    std::string line;
    std::getline(plain, line);
    EXPECT_EQ(line, "{\"name\":\"cam\",\"ids\":[1,2]}");

    std::ofstream(dir.path + "/bad.json") << "{\"unfinished\":";
    EXPECT_EQ(JsonObject::fromFile("/bad.json").getType(), json::JsonTypeNull);
    EXPECT_EQ(JsonObject::fromFile("/missing.json").getType(), json::JsonTypeNull);
    EXPECT_EQ(doc.toFile("/no/such/folder/x.json"), -1);
    EXPECT_EQ(JsonObject().toFile("/null.json"), -1);
}
