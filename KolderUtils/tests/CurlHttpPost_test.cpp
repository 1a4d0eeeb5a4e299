#define CURL_DISABLE_DEPRECATION 1

#include <curl/curl.h>
#include <gtest/gtest.h>

#include "CurlHttpPost.h"

using namespace curl;

TEST(CurlHttpPost, OptionTables)
{
    struct Row
    {
        CurlFormOpt opt;
        int libcurl;
    } rows[] = {
        {CurlFormOptCopyName, CURLFORM_COPYNAME},
        {CurlFormOptCopyContents, CURLFORM_COPYCONTENTS},
        {CurlFormOptContentsLength, CURLFORM_CONTENTSLENGTH},
        {CurlFormOptEnd, CURLFORM_END},
    };
    for (const Row& r : rows)
    {
        EXPECT_EQ(CurlHttpPost::toOldOpt(r.opt), r.libcurl) << r.opt;
        EXPECT_EQ(CurlHttpPost::convertOpt(r.libcurl), r.opt) << r.libcurl;
    }
    EXPECT_EQ(CURLFORM_COPYNAME, 1);
    EXPECT_EQ(CURLFORM_COPYCONTENTS, 4);
    EXPECT_EQ(CURLFORM_CONTENTSLENGTH, 6);
    EXPECT_EQ(CURLFORM_END, 17);
    for (int o : {-1, 4, 9, 100})
        EXPECT_EQ(CurlHttpPost::toOldOpt(static_cast<CurlFormOpt>(o)), CURLFORM_END) << o;
    for (int o : {-1, 0, 2, 3, 5, 7, 17, 100})
        EXPECT_EQ(CurlHttpPost::convertOpt(o), CurlFormOptEnd) << o;
}

TEST(CurlHttpPost, ResultTable)
{
    const int libcurl[] = {CURL_FORMADD_OK,          CURL_FORMADD_MEMORY,         CURL_FORMADD_OPTION_TWICE,
                           CURL_FORMADD_NULL,        CURL_FORMADD_UNKNOWN_OPTION, CURL_FORMADD_INCOMPLETE,
                           CURL_FORMADD_ILLEGAL_ARRAY, CURL_FORMADD_DISABLED};
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_EQ(libcurl[i], i);
        EXPECT_EQ(CurlHttpPost::convertCode(i), static_cast<CurlFormCode>(i));
    }
    for (int n : {-1, 8, 9, 100})
        EXPECT_EQ(CurlHttpPost::convertCode(n), CurlFormCodeOther) << n;
}

TEST(CurlHttpPost, AddReportsLibcurlsVerdict)
{
    CurlHttpPost form;
    EXPECT_EQ(form.add(CurlFormOptCopyName, "a", CurlFormOptCopyContents, "x"), CurlFormCodeOK);
    EXPECT_EQ(form.add(CurlFormOptCopyName, "a", CurlFormOptCopyName, "b", CurlFormOptCopyContents, "x"),
              CurlFormCodeOptionTwice);
    EXPECT_EQ(form.add(CurlFormOptCopyContents, "no name"), CurlFormCodeIncomplete);
    EXPECT_EQ(form.add(CurlFormOptEnd, "a", CurlFormOptCopyName, "b", CurlFormOptCopyContents, "x"),
              CurlFormCodeIncomplete);  // nothing after the end is seen
    EXPECT_EQ(form.add(CurlFormOptCopyName, "n", CurlFormOptCopyContents, nullptr, CurlFormOptContentsLength, 3u),
              CurlFormCodeNull);
    // A number where a name or contents belongs, or a buffer as a length, is never handed over.
    EXPECT_EQ(form.add(CurlFormOptCopyName, "n", CurlFormOptContentsLength, "buf", CurlFormOptCopyContents, 3u),
              CurlFormCodeUnknownOption);
    EXPECT_EQ(form.add(CurlFormOptCopyName, "n", CurlFormOptCopyContents, "abc", CurlFormOptContentsLength, 3u),
              CurlFormCodeOK);
    EXPECT_EQ(form.add(CurlFormOptCopyName, "a", CurlFormOptCopyContents, "1", CurlFormOptContentsLength, "1",
                       CurlFormOptEnd, "", CurlFormOptEnd, ""),
              CurlFormCodeOK);
}
