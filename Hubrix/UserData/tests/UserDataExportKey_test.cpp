// The held user_data export is handed out again only while everything its bytes are made of is as
// it was: each input of its key, changed between two requests, gives a new export that shows the
// change, in both forms (with and without the static text).
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "Engine/EngineGlobals.h"
#include "Engine/JobHandler_Hubrix.h"
#include "FileUtils.h"
#include "KolderRoot.h"
#include "UserData/UserData.h"

// The test sources are compiled in batches: this file's own names stay in a namespace of its own.
namespace hxt_UserDataExportKey_test {

namespace
{
// The engine's destructor starts the shutdown watchdog unless one already runs (see UserData_test).
const bool g_bNoWatchDog = (g_WatchDogFlag = true);

class UserDataExportKeyTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/userdata_key_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        m_sRoot = tmpl;
        KolderRoot::Set(m_sRoot);
        FileUtils::MakeDir("/etc/vesk");
        FileUtils::MakeDir("/tmp");
        PutDocument();
    }
    void TearDown() override
    {
        KolderRoot::Set("");
        FileUtils::DelDir(m_sRoot);
    }
    // The document as each case starts from (an engine's teardown writes its changes back).
    void PutDocument()
    {
        const std::string sDoc = "{\"sections\":[],\"rooms\":[],\"devices\":[{\"id\":1,\"name\":\"Net\",\"id_parent\":0}],"
                                 "\"scenes\":[]}";
        ASSERT_TRUE(FileUtils::WriteCompressedBufferIntoFile("/etc/vesk/user_data.json.lzo", sDoc.data(),
                                                             unsigned(sDoc.size())));
    }
    std::string m_sRoot;
};

TEST_F(UserDataExportKeyTest, EachInputOfTheKeyChangedGivesANewExport)
{
    struct Case
    {
        const char* sInput;
        std::function<void(HX::UserData&)> fnChange;
        const char* sShown;  // in the new export
    };
    const Case kCases[] = {
        {"a change of the document", [](HX::UserData& u) { u.SetTag("KeyMark", "changed", true); }, "\"changed\""},
        // Raised without the change paths' notice: the version the export carries is a key of its own.
        {"the user-data version", [](HX::UserData& u) { u.m_iDataVersion_UserData = 777001; }, "777001"},
        {"the mobile link's mark", [](HX::UserData&) { FileUtils::WriteTextFile("/tmp/.using_3g", "1"); },
         "\"Using_2G\":1"},
    };
    for (const Case& c : kCases)
        for (bool bWithStatic : {false, true})
        {
            SCOPED_TRACE(std::string(c.sInput) + (bWithStatic ? ", with the static text" : ", without"));
            FileUtils::DelFile("/tmp/.using_3g");
            PutDocument();
            HX::JobHandler_Hubrix engine(false);
            HX::UserData* pUserData = engine.m_pUserData = new HX::UserData(&engine);
            ASSERT_TRUE(pUserData->Load());
            pUserData->CreateStaticData();

            std::shared_ptr<const std::string> pFirst = pUserData->SharedExport(bWithStatic);
            ASSERT_TRUE(pFirst);
            ASSERT_EQ(pFirst->find(c.sShown), std::string::npos);
            ASSERT_EQ(pUserData->SharedExport(bWithStatic), pFirst);
            const std::string sBefore = *pFirst;
            c.fnChange(*pUserData);
            std::shared_ptr<const std::string> pAfter = pUserData->SharedExport(bWithStatic);
            ASSERT_TRUE(pAfter);
            EXPECT_NE(pAfter, pFirst);
            EXPECT_NE(pAfter->find(c.sShown), std::string::npos);
            EXPECT_EQ(*pFirst, sBefore);
        }
}

// The two forms are held apart: one form's request never gets the other's text.
TEST_F(UserDataExportKeyTest, TheFormIsPartOfTheKey)
{
    FileUtils::WriteTextFile("/etc/vesk-hx/ExtraStaticData.json", ",\"extra\":[1]");
    HX::JobHandler_Hubrix engine(false);
    HX::UserData* pUserData = engine.m_pUserData = new HX::UserData(&engine);
    ASSERT_TRUE(pUserData->Load());
    pUserData->CreateStaticData();
    for (bool bFirst : {false, true})
    {
        SCOPED_TRACE(bFirst);
        std::shared_ptr<const std::string> pOne = pUserData->SharedExport(bFirst);
        std::shared_ptr<const std::string> pOther = pUserData->SharedExport(!bFirst);
        ASSERT_TRUE(pOne && pOther);
        EXPECT_NE(*pOne, *pOther);
        EXPECT_EQ(pOne->find("\"extra\"") != std::string::npos, bFirst);
        EXPECT_EQ(pOther->find("\"extra\"") != std::string::npos, !bFirst);
        EXPECT_EQ(pUserData->SharedExport(bFirst), pOne);
    }
}
}  // namespace

}  // namespace hxt_UserDataExportKey_test
