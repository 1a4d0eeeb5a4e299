#include <gtest/gtest.h>

#include "CurlSlist.h"

using curl::CurlSlist;

TEST(CurlSlist, ToStringEndsEveryLineWithALineFeed)
{
    CurlSlist empty;
    EXPECT_EQ(empty.toString(), "");

    CurlSlist list;
    list.append("Content-Type: application/json");
    EXPECT_EQ(list.toString(), "Content-Type: application/json\n");
    list.append("X-Second: 2").append("");
    EXPECT_EQ(list.toString(), "Content-Type: application/json\nX-Second: 2\n\n");
}
