#include <gtest/gtest.h>
#include <string.h>

#include <functional>
#include <string>

#include "hxc.h"

namespace
{
int g_objects[10];
void* P(int i)
{
    return &g_objects[i];
}

// Fills slots 0..n-1 with P(i), key 10*i, name "n<i>", extra 100+i.
void Fill(HX::hxc& l, int n)
{
    for (int i = 0; i < n; ++i)
        l.Assign(P(i), 10 * i, ("n" + std::to_string(i)).c_str(), false, 100 + i);
}

struct Case
{
    const char* name;
    bool reuse;
    std::function<void(HX::hxc&)> check;
};

const Case kCases[] = {
    {"new list is empty", false,
     [](HX::hxc& l) {
         int slot = 7, extra = 7;
         EXPECT_EQ(l.m_iCount, 0);
         EXPECT_EQ(l.GetString("x", &slot, &extra), nullptr);
         EXPECT_EQ(slot, -1);
         EXPECT_EQ(extra, -1);
         slot = extra = 7;
         EXPECT_EQ(l.GetInt(0, &slot, &extra), nullptr);
         EXPECT_EQ(slot, -1);
         EXPECT_EQ(extra, -1);
         EXPECT_EQ(l.Exists(P(0)), -1);
         EXPECT_EQ(l.Exists(nullptr), -1);
         EXPECT_TRUE(l.IsEmpty());
         l.SortByInt();
         EXPECT_EQ(l.m_iCapacity, 0);
         EXPECT_EQ(l.m_pPointers, nullptr);
     }},
    {"six appends grow by the step", false,
     [](HX::hxc& l) {
         for (int i = 0; i < 6; ++i)
             EXPECT_EQ(l.Assign(P(i), i, nullptr, false, 0), i);
         EXPECT_EQ(l.m_iCount, 6);
         EXPECT_EQ(l.m_iCapacity, 10);
         EXPECT_FALSE(l.IsEmpty());
     }},
    {"null pointer is refused", false,
     [](HX::hxc& l) {
         EXPECT_EQ(l.Assign(nullptr, 1, "a", false, 0), -1);
         EXPECT_EQ(l.m_iCount, 0);
         EXPECT_EQ(l.m_iCapacity, 0);
     }},
    {"check-existing returns the old slot unchanged", false,
     [](HX::hxc& l) {
         Fill(l, 3);
         EXPECT_EQ(l.Assign(P(1), 99, "other", true, 5), 1);
         EXPECT_EQ(l.m_iCount, 3);
         EXPECT_EQ(l.m_piKeys[1], 10);
         EXPECT_STREQ(l.m_pszNames[1], "n1");
         EXPECT_EQ(l.m_piExtras[1], 101);
         EXPECT_EQ(l.Assign(P(1), 99, nullptr, false, 5), 3);  // without the flag: appended
     }},
    {"reuse flag fills the hole", true,
     [](HX::hxc& l) {
         Fill(l, 4);
         EXPECT_EQ(l.RemoveSlot(1), P(1));
         EXPECT_EQ(l.Assign(P(5), 5, "new", false, 0), 1);
         EXPECT_STREQ(l.m_pszNames[1], "new");
     }},
    {"without reuse flag the hole stays", false,
     [](HX::hxc& l) {
         Fill(l, 4);
         l.RemoveSlot(1);
         EXPECT_EQ(l.Assign(P(5), 5, nullptr, false, 0), 4);
     }},
    {"removing the last slot drops the holes before it", false,
     [](HX::hxc& l) {
         Fill(l, 5);
         l.RemoveSlot(3);
         EXPECT_EQ(l.m_iCount, 5);
         l.RemoveSlot(4);
         EXPECT_EQ(l.m_iCount, 3);
         EXPECT_EQ(l.m_iCapacity, 5);
         l.RemoveSlot(0);
         l.RemoveSlot(1);
         l.RemoveSlot(2);
         EXPECT_EQ(l.m_iCount, 0);
         EXPECT_TRUE(l.IsEmpty());
     }},
    {"indexes at or past the count change nothing", false,
     [](HX::hxc& l) {
         Fill(l, 2);
         EXPECT_EQ(l.RemoveSlot(2), nullptr);
         EXPECT_EQ(l.UpdateSlot(2, P(5), 1, "x", 1), nullptr);
         EXPECT_EQ(l.RemoveSlot(-1), nullptr);
         EXPECT_EQ(l.UpdateSlot(-1, P(5), 1, "x", 1), nullptr);
         EXPECT_EQ(l.m_iCount, 2);
         EXPECT_EQ(l.m_pPointers[2], nullptr);
     }},
    {"update keeps key -1 and null name, replaces extra", false,
     [](HX::hxc& l) {
         Fill(l, 2);
         EXPECT_EQ(l.UpdateSlot(1, P(7), -1, nullptr, 0), P(1));
         EXPECT_EQ(l.m_pPointers[1], P(7));
         EXPECT_EQ(l.m_piKeys[1], 10);
         EXPECT_STREQ(l.m_pszNames[1], "n1");
         EXPECT_EQ(l.m_piExtras[1], 0);
         l.UpdateSlot(1, P(8), 42, "renamed", 9);
         EXPECT_EQ(l.m_piKeys[1], 42);
         EXPECT_STREQ(l.m_pszNames[1], "renamed");
         EXPECT_EQ(l.m_piExtras[1], 9);
         EXPECT_EQ(l.UpdateSlot(1, nullptr, -1, nullptr, 0), P(8));
         EXPECT_EQ(l.m_iCount, 2);  // emptied but not trimmed
     }},
    {"name of an empty slot is not found; duplicates give the lowest", false,
     [](HX::hxc& l) {
         l.Assign(P(0), 1, "dup", false, 10);
         l.Assign(P(1), 1, "dup", false, 11);
         l.Assign(P(2), 3, "gone", false, 12);
         l.Assign(P(3), 4, "last", false, 13);
         l.UpdateSlot(2, nullptr, -1, nullptr, 12);
         int slot = 0, extra = 0;
         EXPECT_EQ(l.GetString("gone", &slot, &extra), nullptr);
         EXPECT_EQ(slot, -1);
         EXPECT_EQ(l.GetString("dup", &slot, &extra), P(0));
         EXPECT_EQ(slot, 0);
         EXPECT_EQ(extra, 10);
         EXPECT_EQ(l.GetInt(1, &slot, &extra), P(0));
         EXPECT_EQ(slot, 0);
         EXPECT_EQ(l.GetString("DUP"), nullptr);  // case-sensitive
     }},
    {"removed slot has key -1 and extra 0 and is found by key", false,
     [](HX::hxc& l) {
         Fill(l, 3);
         l.RemoveSlot(1);
         EXPECT_EQ(l.m_piKeys[1], -1);
         EXPECT_EQ(l.m_piExtras[1], 0);
         EXPECT_EQ(l.m_pszNames[1], nullptr);
         int slot = 0, extra = 5;
         EXPECT_EQ(l.GetInt(-1, &slot, &extra), nullptr);
         EXPECT_EQ(slot, 1);
         EXPECT_EQ(extra, 0);
     }},
    {"exists of null finds the first hole", false,
     [](HX::hxc& l) {
         Fill(l, 4);
         EXPECT_EQ(l.Exists(nullptr), -1);
         l.RemoveSlot(2);
         l.RemoveSlot(1);
         EXPECT_EQ(l.Exists(nullptr), 1);
         EXPECT_EQ(l.Exists(P(3)), 3);
     }},
    {"sort is stable and moves whole slots", false,
     [](HX::hxc& l) {
         int keys[] = {5, 3, 5, 1};
         for (int i = 0; i < 4; ++i)
             l.Assign(P(i), keys[i], ("n" + std::to_string(i)).c_str(), false, 100 + i);
         l.SortByInt();
         int order[] = {3, 1, 0, 2};
         for (int i = 0; i < 4; ++i)
         {
             EXPECT_EQ(l.m_pPointers[i], P(order[i])) << i;
             EXPECT_EQ(l.m_piKeys[i], keys[order[i]]) << i;
             EXPECT_EQ(l.m_piExtras[i], 100 + order[i]) << i;
             EXPECT_STREQ(l.m_pszNames[i], ("n" + std::to_string(order[i])).c_str()) << i;
         }
     }},
    {"free empties and the list starts again at slot 0", false,
     [](HX::hxc& l) {
         Fill(l, 7);
         l.Free(false);
         EXPECT_EQ(l.m_iCount, 0);
         EXPECT_EQ(l.m_iCapacity, 0);
         EXPECT_EQ(l.m_pPointers, nullptr);
         EXPECT_EQ(l.Assign(P(0), 0, "again", false, 0), 0);
     }},
    {"names are copies", false,
     [](HX::hxc& l) {
         char name[] = "abc";
         l.Assign(P(0), 0, name, false, 0);
         name[0] = 'x';
         EXPECT_EQ(l.GetString("abc"), P(0));
     }},
};
}  // namespace

TEST(HxcTest, EdgeCases)
{
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.name);
        HX::hxc l(nullptr, c.reuse, 5);
        c.check(l);
    }
}

TEST(HxcTest, FreeWithPointersReleasesMallocBlocks)
{
    HX::hxc l(nullptr, false, 0);
    EXPECT_EQ(l.m_iGrowBy, 5);
    l.Assign(strdup("one"), 1, "a", false, 0);
    l.Assign(strdup("two"), 2, nullptr, false, 0);
    l.Free(true);  // the sanitizer build reports a leak otherwise
    EXPECT_EQ(l.m_iCount, 0);
}

TEST(HxcTest, AssignAndSortTakeTheMutex)
{
    kolder_pthread_mutex_t m("Variable", false);
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    m.Init(&attr, nullptr);
    pthread_mutexattr_destroy(&attr);
    HX::hxc l(&m, true, 5);
    {
        KolderLock held(&m, "caller.cpp", 1);  // recursive: Assign inside a held section
        EXPECT_EQ(l.Assign(P(0), 2, "a", false, 0), 0);
        EXPECT_EQ(l.Assign(P(1), 1, "b", false, 0), 1);
        l.SortByInt();
    }
    EXPECT_EQ(m.m_sLastFile, "../JobHandler/../Hubrix/hxc.h");
    EXPECT_EQ(m.m_iLastLine, 307);
    l.Assign(P(2), 3, nullptr, false, 0);
    EXPECT_EQ(m.m_sLastFile, "hxc.h");
    EXPECT_EQ(m.m_iLastLine, 139);
    EXPECT_EQ(l.m_pPointers[0], P(1));
}
