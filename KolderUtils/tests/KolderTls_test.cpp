#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "KolderTls.h"

TEST(KolderTls, ExtraCaFileIsProcessWide)
{
    EXPECT_EQ(KolderTls::ExtraCaFile(), "");
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([] {
            for (int j = 0; j < 200; ++j)
            {
                KolderTls::SetExtraCaFile("/tmp/some-ca.pem");
                std::string s = KolderTls::ExtraCaFile();
                EXPECT_TRUE(s == "/tmp/some-ca.pem" || s.empty());
                KolderTls::SetExtraCaFile("");
            }
        });
    for (std::thread& t : threads)
        t.join();
    KolderTls::SetExtraCaFile("/tmp/ca.pem");
    EXPECT_EQ(KolderTls::ExtraCaFile(), "/tmp/ca.pem");
    KolderTls::SetExtraCaFile("");
    EXPECT_EQ(KolderTls::ExtraCaFile(), "");
}

TEST(KolderTls, ApplyRefusesANullHandle)
{
    EXPECT_EQ(KolderTls::Apply(nullptr), CURLE_BAD_FUNCTION_ARGUMENT);
    CURL* h = curl_easy_init();
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(KolderTls::Apply(h), CURLE_OK);
    curl_easy_cleanup(h);
}
