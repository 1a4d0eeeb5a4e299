#include <gtest/gtest.h>

#include <json-c/json.h>

#include <string>

#include "UserData/SecretSwap.h"

// The test sources are compiled in batches: this file's own names stay in a namespace of its own.
namespace hxt_SecretSwap_test {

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

namespace
{
// What a client saw before the answers were written straight from the tree: the library's plain
// print while a guard stands.
std::string GuardedPlain(json_object* p)
{
    HX::SecretSwap masked(p);
    return json_object_to_json_string_ext(p, JSON_C_TO_STRING_PLAIN);
}

std::string Written(json_object* p)
{
    std::string s;
    HX::SecretSwap::AppendClientJson(p, s);
    return s;
}

// A deterministic tree of every kind of value: texts of any byte (quotes, slashes, control
// characters, zero bytes, bytes above 127), numbers at the ends of their ranges, parsed and
// computed doubles, members without a value, entries that name secret variables.
json_object* RandomTree(unsigned& seed, int iDepth)
{
    auto next = [&seed]() {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) & 0xffff;
    };
    static const char* const kNames[] = {"id", "name", "Name", "variable", "Variable", "value", "Value", "pin",
                                         "PinCode", "HW_Key", "key", "status", "url/path", "a\"b", "tab\there"};
    const unsigned kind = iDepth > 3 ? next() % 7 : next() % 9;
    switch (kind)
    {
        case 0:
        {
            std::string s;
            const unsigned n = next() % 12;
            for (unsigned i = 0; i < n; ++i)
                s += char(next() % 4 == 0 ? next() % 256 : 'a' + next() % 26);
            return json_object_new_string_len(s.data(), int(s.size()));
        }
        case 1:
        {
            static const int64_t kInts[] = {0, -1, 42, INT32_MIN, INT32_MAX, INT64_MIN, INT64_MAX, INT64_MAX - 1};
            return json_object_new_int64(kInts[next() % 8]);
        }
        case 2:
            return next() % 2 ? json_object_new_uint64(UINT64_MAX - next()) : json_object_new_uint64(next());
        case 3:
            return next() % 2 ? json_object_new_double(next() / 7.0) : json_tokener_parse("1.50");
        case 4:
            return json_object_new_boolean(next() % 2);
        case 5:
            return nullptr;
        case 6:
            return json_object_new_string(next() % 2 ? "1234" : "");
        case 7:
        {
            json_object* pArray = json_object_new_array();
            const unsigned n = next() % 4;
            for (unsigned i = 0; i < n; ++i)
                json_object_array_add(pArray, RandomTree(seed, iDepth + 1));
            return pArray;
        }
        default:
        {
            json_object* pObject = json_object_new_object();
            const unsigned n = next() % 5;
            for (unsigned i = 0; i < n; ++i)
            {
                const char* sName = kNames[next() % (sizeof(kNames) / sizeof(kNames[0]))];
                // An entry naming a secret variable, so that its "value" is masked.
                if (next() % 4 == 0)
                    json_object_object_add(pObject, "variable", json_object_new_string("UserPin"));
                json_object_object_add(pObject, sName, RandomTree(seed, iDepth + 1));
            }
            return pObject;
        }
    }
}
}  // namespace

// The writer must show exactly the bytes the guarded print showed: clients compare answers.
TEST(SecretSwap, WrittenTextIsTheGuardedPrint)
{
    unsigned seed = 55;
    for (int i = 0; i < 2000; ++i)
    {
        json_object* pTree = json_object_new_object();
        json_object_object_add(pTree, "tree", RandomTree(seed, 0));
        const std::string sExpected = GuardedPlain(pTree);
        EXPECT_EQ(Written(pTree), sExpected) << "tree " << i;
        EXPECT_EQ(GuardedPlain(pTree), sExpected) << "the writer changed tree " << i;
        json_object_put(pTree);
    }
    // Deeper than the guard searches: below that nothing is masked, by either.
    json_object* pDeep = json_tokener_parse(R"({"pin":"1"})");
    for (int i = 0; i < 70; ++i)
    {
        json_object* pOuter = json_object_new_object();
        json_object_object_add(pOuter, i % 2 ? "x" : "y", pDeep);
        json_object_object_add(pOuter, "password", json_object_new_string("p"));
        pDeep = pOuter;
    }
    EXPECT_EQ(Written(pDeep), GuardedPlain(pDeep));
    json_object_put(pDeep);
    // A value that is not a tree at all.
    EXPECT_EQ(Written(nullptr), "null");
}

}  // namespace hxt_SecretSwap_test
