#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "TempLog.h"
#include "ZellConfig.h"

namespace
{
class ZellConfigTest : public TempLogTest
{
protected:
    void Put(const std::string& s)
    {
        std::filesystem::create_directories(m_sDir + "/etc/vesk");
        std::ofstream(m_sDir + "/etc/vesk/vesk.conf", std::ios::binary) << s;
    }
    std::string Get()
    {
        std::ifstream in(m_sDir + "/etc/vesk/vesk.conf", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};

TEST(ZellConfigParse, Lines)
{
    const std::string text =
        "# comment=1\n"
        "/Slash=1\n"
        "  #Key=1\n"
        "Key = value // note\r\n"
        "Link=x//y\n"
        "a=b=c\n"
        "=v\n"
        "Empty=\n"
        "no equals here\n"
        "Num=12abc\n"
        "Text=abc\n"
        "x//y=z\n"
        "Twice=first\n"
        "Twice=second\n"
        "case=lower\n";
    ZellConfig c(text.c_str(), 0);
    struct Case
    {
        const char* key;
        const char* value;
    } cases[] = {
        {"#Key", "1"}, {"Key", "value"}, {"Link", "x"}, {"a", "b=c"}, {"", "v"},   {"Empty", ""},
        {"x//y", "z"}, {"Twice", "second"}, {"case", "lower"},
    };
    for (const Case& k : cases)
    {
        EXPECT_TRUE(c.m_mapParameters_Exists(k.key)) << k.key;
        EXPECT_EQ(c.ReadString(k.key, "dflt"), k.value) << k.key;
    }
    EXPECT_EQ(c.Parameters().size(), 11u);
    EXPECT_FALSE(c.m_mapParameters_Exists("Case"));
    EXPECT_FALSE(c.m_mapParameters_Exists("/Slash"));
    EXPECT_FALSE(c.m_mapParameters_Exists("# comment"));
    EXPECT_EQ(c.ReadString("Missing", "dflt"), "dflt");
    EXPECT_EQ(c.m_mapParameters_Find("Missing"), "");
    EXPECT_EQ(c.ReadInteger("Num", 7), 12);
    EXPECT_EQ(c.ReadInteger("Text", 7), 0);
    EXPECT_EQ(c.ReadInteger("Empty", 7), 0);
    EXPECT_EQ(c.ReadInteger("Missing", 7), 7);
}

TEST(ZellConfigParse, BuiltInKeys)
{
    ZellConfig d("", 0);
    EXPECT_EQ(d.m_sZellRouter, "zellrouter");
    EXPECT_EQ(d.m_iZellRouterPort, 3450);
    EXPECT_EQ(d.m_iPK_Device, 0);
    EXPECT_EQ(d.m_iPK_Installation, -1);
    ZellConfig c("ZellRouterPort=80\nZellRouter=r1\nPK_Device=5\nPK_Installation=9\0ignored=1", 0);
    EXPECT_EQ(c.m_sZellRouter, "r1");
    EXPECT_EQ(c.m_iZellRouterPort, 80);
    EXPECT_EQ(c.m_iPK_Device, 5);
    EXPECT_EQ(c.m_iPK_Installation, 9);
    EXPECT_FALSE(c.m_mapParameters_Exists("ignored"));
    EXPECT_FALSE(c.WriteSettings());  // no file behind a text in memory
}

TEST_F(ZellConfigTest, MissingFileGivesDefaults)
{
    ZellConfig c("/etc/vesk/vesk.conf");
    EXPECT_TRUE(c.Parameters().empty());
    EXPECT_EQ(c.m_iZellRouterPort, 3450);
}

TEST_F(ZellConfigTest, WriteSettingsKeepsLinesCommentsAndOrder)
{
    Put("# settings\r\n"
        "\r\n"
        "Key=old // note\r\n"
        "Plain = old\n"
        "\n"
        "Same=new\n"
        "Twice=1\n"
        "Twice=2\n"
        "just text\n"
        "Untouched = 5 // keep spacing\n");
    ZellConfig c("/etc/vesk/vesk.conf");
    EXPECT_EQ(c.ReadString("Twice", ""), "2");
    c.AddString("Key", "new");
    c.AddString("Plain", " new ");
    c.AddString("Same", "new");
    c.AddString("Twice", "3");
    c.AddString("Zeta", "z");
    c.AddInteger("Alpha", 42);
    ASSERT_TRUE(c.WriteSettings());
    EXPECT_EQ(Get(),
              "# settings\n"
              "\n"
              "Key=new// note\n"
              "Plain =new\n"
              "Same=new\n"
              "Twice=3\n"
              "Twice=2\n"
              "just text\n"
              "Untouched = 5 // keep spacing\n"
              "Alpha=42\n"
              "Zeta=z\n");
    EXPECT_EQ(LinesWith("ZellConfig::WriteSettings modified Key=Key=new// note").size(), 1u);
    EXPECT_EQ(LinesWith("ZellConfig::WriteSettings modified Same").size(), 0u);
    EXPECT_EQ(LinesWith("ZellConfig::WriteSettings new Alpha=42").size(), 1u);

    ZellConfig again("/etc/vesk/vesk.conf");
    EXPECT_EQ(again.ReadString("Twice", ""), "2");  // only the first line of a key is rewritten
    EXPECT_EQ(again.ReadString("Key", ""), "new");
    ASSERT_TRUE(again.WriteSettings());
    ZellConfig third("/etc/vesk/vesk.conf");
    EXPECT_EQ(third.Parameters(), again.Parameters());
}

TEST_F(ZellConfigTest, OtherWritersChangesSurviveUnlessTheKeyWasSetHere)
{
    Put("A=1\nB=1\nC=1\n");
    ZellConfig c("/etc/vesk/vesk.conf");
    c.AddString("A", "mine");
    Put("A=theirs\nB=theirs\n");  // someone else changed B and removed C meanwhile
    ASSERT_TRUE(c.WriteSettings());
    EXPECT_EQ(Get(), "A=mine\nB=theirs\nC=1\n");
}

TEST_F(ZellConfigTest, CommentsOnlyFileIsRewrittenUnchanged)
{
    Put("# one\n\n// two\n");
    ZellConfig c("/etc/vesk/vesk.conf");
    ASSERT_TRUE(c.WriteSettings());
    EXPECT_EQ(Get(), "# one\n// two\n");
    EXPECT_TRUE(LinesWith("ZellConfig::WriteSettings").empty());
}

TEST_F(ZellConfigTest, MissingFileIsRecreatedFromTheMap)
{
    ZellConfig c("/etc/vesk/vesk.conf");
    c.AddString("b", "2");
    c.AddString("a", "1");
    ASSERT_TRUE(c.WriteSettings());
    EXPECT_EQ(Get(), "a=1\nb=2\n");
}
}  // namespace
