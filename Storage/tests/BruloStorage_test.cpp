// The storage base and the media-storage back end on an engine object, against the local HTTPS
// cloud stand-in (tests/cloud_server.py) in its recording mode: one server is the authentication,
// session and storage server; a second stands for the alternate storage server.
#include <gtest/gtest.h>
#include <json-c/json.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "Engine/JobHandler_Hubrix.h"
#include "JsonObject.h"
#include "KolderClock.h"
#include "KolderUtils/tests/LocalHttpServer.h"
#include "KolderUtils/tests/TempLog.h"
#include "Engine/IOPort.h"
#include "SessionKey.h"
#include "TimedStore.h"
#include "Storage/BruloStorage.h"
#include "Storage/CyphreStorage.h"
#include "Storage/GoogleDriveStorage.h"
#include "Storage/OneDriveStorage.h"
#include "UserData/RAServerSync.h"
#include "tests/RecordingJournal.h"

namespace
{
using HX::BruloStorage;
using HX::Storage;

const char kSession[] = "0123456789abcdef0123456789abcdef012345";  // the stand-in's first
const char kStored[] = R"({"PK_Store":18446744073709551000,"Key":"k-1"})";

using hxtest::JsonMember;
using hxtest::Taken;

std::string Bytes(size_t n)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
        s[i] = char((i * 7 + i / 251) & 0xff);
    return s;
}

class BruloStorageTest : public TempLogTest
{
protected:
    void SetUp() override
    {
        TempLogTest::SetUp();
        std::filesystem::create_directories(m_sDir + "/etc/vesk");
        hxtest::TestCa ca(m_sDir);
        ASSERT_TRUE(ca.ok && ca.MakeServerCert("srv", "IP:127.0.0.1"));
        std::ofstream(m_sDir + "/etc/vesk/vesk.conf") << "CA_FILE=/ca.pem\n";
        std::ofstream(m_sDir + "/etc/vesk/PK_AccessPoint") << "5400\n";
        std::ofstream(m_sDir + "/etc/vesk/PK_Account") << "7\n";
        for (int i = 0; i < 2; ++i)
        {
            Script(i, "{}");
            ASSERT_TRUE(StartServer(i));
        }
        std::ofstream(m_sDir + "/etc/vesk/servers.conf")
            << "Server_AuthD=" << Host(0) << "\nServer_Storage=" << Host(0) << "\nServer_Storage_Alt=" << Host(1)
            << "\n";
        // The engine reads its storage servers from the file once, when it is made.
        m_pEngine.reset(new HX::JobHandler_Hubrix(false));
        m_pEngine->m_sHW_Key = "hw-key";
        ASSERT_EQ(m_pEngine->m_pRAServerSync->m_sStorageServer, Host(0));
    }

    void TearDown() override
    {
        m_pEngine.reset();
        for (auto& server : m_aServer)
            server.Stop();
        SessionKey::ResetState();
        TempLogTest::TearDown();
    }

    static std::string Source()
    {
        const std::string s = HX_TEST_DATA_DIR;
        return s.substr(0, s.rfind("/Storage/"));
    }

    // Server i with its answer counters at 0 and an empty journal and record.
    bool StartServer(int i)
    {
        m_aServer[i].Stop();
        const std::string n = std::to_string(i);
        std::ofstream(m_sDir + "/journal" + n, std::ios::trunc).close();
        std::ofstream(m_sDir + "/record" + n, std::ios::trunc).close();
        return m_aServer[i].StartScript(Source() + "/tests/cloud_server.py",
                                        {"--cert", m_sDir + "/srv.pem", "--key", m_sDir + "/srv.key", "--table",
                                         m_sDir + "/table" + n, "--record", m_sDir + "/record" + n, "--journal",
                                         m_sDir + "/journal" + n},
                                        m_sDir + "/server" + n + ".log");
    }

    // Server 0 logs in; sPrimary is the engine's storage server, server 1 its alternate.
    void Servers(const std::string& sPrimary)
    {
        std::ofstream(m_sDir + "/etc/vesk/servers.conf") << "Server_AuthD=" << Host(0) << "\n";
        m_pEngine->m_pRAServerSync->m_sStorageServer = sPrimary;
        m_pEngine->m_pRAServerSync->m_sStorageServer2 = Host(1);
    }

    std::string Host(int i) const { return "127.0.0.1:" + std::to_string(m_aServer[i].Port()); }

    // Server i's store requests take these answers in turn (JSON array of script answers).
    void Script(int i, const std::string& sAnswers)
    {
        std::ofstream(m_sDir + "/table" + std::to_string(i))
            << (sAnswers == "{}" ? "{}" : R"({"script":{"POST /storage/storage/store":)" + sAnswers + "}}");
    }

    static std::string Answer(int iStatus, const std::string& sBody)
    {
        return R"({"status":)" + std::to_string(iStatus) + R"(,"body":)" + json::JsonObject(sBody).toString() + "}";
    }

    // The storage requests of server i's journal.
    std::vector<Taken> Journal(int i) const
    {
        std::vector<Taken> v;
        for (Taken& t : hxtest::ReadJournal(m_sDir + "/journal" + std::to_string(i)))
            if (t.sPath.rfind("/storage/storage/store", 0) == 0)
                v.push_back(std::move(t));
        return v;
    }

    // Requests of server i's record whose path starts with sPrefix.
    int Count(int i, const std::string& sPrefix) const
    {
        int n = 0;
        for (const std::string& s : ReadLines(m_sDir + "/record" + std::to_string(i)))
            n += s.find("\"path\": \"" + sPrefix) != std::string::npos;
        return n;
    }

    std::unique_ptr<BruloStorage> New(int iType, const char* sFormat, int iDuration = 0)
    {
        return std::unique_ptr<BruloStorage>(
            new BruloStorage(m_pEngine.get(), nullptr, 0, iType, sFormat, false, iDuration));
    }

    // Streams sData in pieces of iPiece bytes; true when every piece was taken.
    static bool Stream(Storage& storage, const std::string& sData, size_t iPiece)
    {
        storage.Start(nullptr, 0, {}, storage::CXCEData());
        bool bAll = true;
        for (size_t i = 0; i < sData.size() && bAll; i += iPiece)
            bAll = storage.SendData(reinterpret_cast<const unsigned char*>(sData.data()) + i,
                                    uint32_t(std::min(iPiece, sData.size() - i)), false);
        storage.Finish();
        return bAll;
    }

    static void Whole(Storage& storage, const std::string& sData)
    {
        storage.Start(reinterpret_cast<const unsigned char*>(sData.data()), uint32_t(sData.size()), {},
                      storage::CXCEData());
        storage.Finish();
    }

    std::unique_ptr<HX::JobHandler_Hubrix> m_pEngine;
    hxtest::LocalHttpServer m_aServer[2];
};

TEST_F(BruloStorageTest, FiveMillionBytesGoAsOneFormAndOneMoreAsAChunkedBodyWithTheQuery)
{
    Script(0, "[" + Answer(200, kStored) + "]");
    const std::string sSnap = Bytes(5000000);
    auto pSnap = New(3, "jpg");
    Whole(*pSnap, sSnap);
    EXPECT_EQ(pSnap->m_iPK_Store, 18446744073709551000ull);
    EXPECT_EQ(pSnap->m_sKey, "k-1");
    EXPECT_EQ(pSnap->m_sStorageServer, Host(0));

    const std::string sBig = Bytes(5000001);
    auto pBig = New(4, "mp4", 30);
    Whole(*pBig, sBig);
    EXPECT_EQ(pBig->m_iPK_Store, 18446744073709551000ull);

    const std::vector<Taken> taken = Journal(0);
    ASSERT_EQ(taken.size(), 2u);
    EXPECT_EQ(taken[0].sPath, "/storage/storage/store");
    EXPECT_TRUE(taken[0].HasHeader(std::string("BruloSession: ") + kSession));
    const std::string& sForm = taken[0].sBody;
    const size_t iJson = sForm.find("name=\"json\"\r\n\r\n");
    const size_t iData = sForm.find("name=\"Data\"\r\n\r\n");
    ASSERT_NE(iJson, std::string::npos);
    ASSERT_NE(iData, std::string::npos);
    EXPECT_LT(iJson, iData);
    EXPECT_EQ(sForm.substr(iJson + 15, sForm.find("\r\n", iJson + 15) - iJson - 15),
              R"({"PK_Device":5400,"PK_Account":7,"PK_User": 0,"PK_StorageType":3,"Format":"jpg","Filesize":5000000})");
    EXPECT_EQ(sForm.compare(iData + 15, sSnap.size(), sSnap), 0);

    EXPECT_EQ(taken[1].sPath,
              "/storage/storage/store?PK_Device=5400&PK_Account=7&PK_User=0&PK_StorageType=4&Format=mp4&Duration=30");
    EXPECT_TRUE(taken[1].HasHeader("Transfer-Encoding: chunked"));
    EXPECT_TRUE(taken[1].sBody == sBig);
}

TEST_F(BruloStorageTest, StreamedPiecesAreHandedOverWholeOrInSlicesAndTheBodyEqualsTheFile)
{
    Script(0, "[" + Answer(200, kStored) + "]");
    const std::string sClip = Bytes(200000);
    struct Row
    {
        size_t iPiece;
        long iBuffer;  // libcurl's upload buffer; 0 its default
        bool bSlices;
    } rows[] = {{10000, 0, false}, {40000, 16384, true}};
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.iPiece);
        std::ofstream(LogPath(), std::ios::trunc).close();
        auto pClip = New(4, "mjpg");
        pClip->m_iUploadBufferSize = row.iBuffer;
        EXPECT_TRUE(Stream(*pClip, sClip, row.iPiece));
        EXPECT_EQ(pClip->m_iPK_Store, 18446744073709551000ull);
        EXPECT_EQ(pClip->m_eStorageState, Storage::ReadyForData);
        EXPECT_EQ(pClip->m_sBytesSent_Total, sClip.size());
        EXPECT_EQ(LinesWith("sending partial").empty(), !row.bSlices);
        EXPECT_EQ(LinesWith("XXX-BruloStorage::SendData").size(), sClip.size() / row.iPiece);
    }
    const std::vector<Taken> taken = Journal(0);
    ASSERT_EQ(taken.size(), 2u);
    for (const Taken& t : taken)
    {
        EXPECT_EQ(t.sPath, "/storage/storage/store?PK_Device=5400&PK_Account=7&PK_User=0&PK_StorageType=4&Format=mjpg");
        EXPECT_TRUE(t.sBody == sClip);
        EXPECT_FALSE(t.bDropped);
    }
}

TEST_F(BruloStorageTest, NewInstanceChoosesTheBackEndByStorageMethod)
{
    for (int iMethod : {0, 2, 3, 4, 5, 6, 7, 9})
    {
        SCOPED_TRACE(iMethod);
        std::unique_ptr<Storage> p(Storage::NewInstance(m_pEngine.get(), nullptr, 0, 3, "jpg", false, 0, iMethod));
        switch (iMethod)
        {
        case 3:
            EXPECT_NE(dynamic_cast<HX::GoogleDriveStorage*>(p.get()), nullptr);
            break;
        case 5:
            EXPECT_NE(dynamic_cast<HX::OneDriveStorage*>(p.get()), nullptr);
            break;
        case 7:
            EXPECT_NE(dynamic_cast<HX::CyphreStorage*>(p.get()), nullptr);
            break;
        case 4:
        case 6:
            EXPECT_EQ(p, nullptr);
            break;
        default:
            EXPECT_NE(dynamic_cast<BruloStorage*>(p.get()), nullptr);
        }
    }
    EXPECT_EQ(LinesWith("Storage::NewInstance : Storage method not implemented").size(), 2u);
}

TEST_F(BruloStorageTest, SessionsAndAnswersDecideWhetherTheItemIsStored)
{
    const std::string sSnap = Bytes(1000);
    struct Row
    {
        const char* sName;
        std::string sAnswers;
        bool bStored;
        int iStores;  // store requests that reached server 0
    } rows[] = {
        {"401 then 200", "[" + Answer(401, "") + "," + Answer(200, kStored) + "]", true, 2},
        {"401 twice", "[" + Answer(401, "") + "]", false, 2},
        {"500 with PK_Store", "[" + Answer(500, kStored) + "]", false, 1},
        {"no Key", "[" + Answer(200, R"({"PK_Store":5})") + "]", false, 1},
        {"not JSON", "[" + Answer(200, "PK_Store: 5, Key: x") + "]", false, 1},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.sName);
        Script(0, row.sAnswers);
        // Every row starts from the stand-in's counters and without a cached session.
        ASSERT_TRUE(StartServer(0));
        Servers(Host(0));
        std::filesystem::remove_all(m_sDir + "/tmp/tokens");
        SessionKey::ResetState();
        auto p = New(3, "jpg");
        Whole(*p, sSnap);
        EXPECT_EQ(p->m_iPK_Store != 0, row.bStored);
        EXPECT_EQ(int(Journal(0).size()), row.iStores);
        if (row.iStores == 2)
        {
            // The repeat logs in anew: one login for the first try, one for the repeat.
            EXPECT_EQ(Count(0, "/authd/auth/device/"), 2);
            EXPECT_EQ(p->m_eStorageState == Storage::Failed, !row.bStored);
        }
    }
    // No session id reaches the log, whatever the level.
    for (const std::string& s : ReadLines(m_sDir + "/record0"))
    {
        json_object* p = json_tokener_parse(s.c_str());
        const std::string sSession = JsonMember(p, "session");
        json_object_put(p);
        if (!sSession.empty() && sSession != "null")
        {
            EXPECT_TRUE(LinesWith(sSession).empty()) << sSession;
        }
    }
    EXPECT_TRUE(LinesWith(kSession).empty());
}

TEST_F(BruloStorageTest, NoSessionOnThePrimaryStoresOnTheAlternate)
{
    Script(1, "[" + Answer(200, kStored) + "]");
    Servers("127.0.0.1:1");  // nothing listens there
    const std::string sSnap = Bytes(4000000);
    auto p = New(3, "jpg");
    Whole(*p, sSnap);
    EXPECT_NE(p->m_iPK_Store, 0u);
    EXPECT_EQ(p->m_sStorageServer, Host(1));
    const std::vector<Taken> taken = Journal(1);
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_NE(taken[0].sBody.find(sSnap), std::string::npos);
}

TEST_F(BruloStorageTest, CutUploadsAreFailuresAndNothingIsCompleted)
{
    const std::string sClip = Bytes(100000);
    // The server drops the connection half-way through a chunked body.
    Script(0, R"([{"drop_after":50000}])");
    auto pCut = New(4, "mjpg");
    Stream(*pCut, sClip, 10000);
    EXPECT_EQ(pCut->m_iPK_Store, 0u);
    std::vector<Taken> taken = Journal(0);
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_TRUE(taken[0].bDropped);

    // The producer goes silent after one piece: after 60 s the transfer is aborted, not ended.
    Script(0, "[" + Answer(200, kStored) + "]");
    KolderClock::Freeze(KolderClock::Now());
    auto pStall = New(4, "mjpg");
    pStall->Start(nullptr, 0, {}, storage::CXCEData());
    ASSERT_TRUE(pStall->SendData(reinterpret_cast<const unsigned char*>(sClip.data()), 10000, false));
    for (int i = 0; i < 200 && Journal(0).size() < 2; ++i)
    {
        KolderClock::Advance(61000);
        usleep(20000);
    }
    pStall->Finish();
    EXPECT_EQ(pStall->m_iPK_Store, 0u);
    EXPECT_FALSE(pStall->SendData(reinterpret_cast<const unsigned char*>(sClip.data()), 10, false));
    taken = Journal(0);
    ASSERT_EQ(taken.size(), 2u);
    EXPECT_TRUE(taken[1].bDropped);
    KolderClock::Reset();

    // A whole buffer whose first connection drops is sent again and stored once.
    Script(0, R"([{"drop_after":100},)" + Answer(200, kStored) + "]");
    ASSERT_TRUE(StartServer(0));
    Servers(Host(0));
    auto pSnap = New(3, "jpg");
    Whole(*pSnap, Bytes(3000));
    EXPECT_NE(pSnap->m_iPK_Store, 0u);
    taken = Journal(0);
    ASSERT_EQ(taken.size(), 2u);
    EXPECT_TRUE(taken[0].bDropped);
    EXPECT_FALSE(taken[1].bDropped);
}

TEST_F(BruloStorageTest, ContentTypesExtensionsAndStoreReplies)
{
    const std::pair<const char*, const char*> types[] = {{"css", "text/css"}, {"jpg", "image/jpeg"},
                                                         {"jpeg", "image/jpeg"}, {"html", "text/html"},
                                                         {"mp4", "video/mp4"}, {"JPG", ""}, {"", ""}};
    for (const auto& t : types)
        EXPECT_EQ(Storage::GetContentType(t.first), t.second) << t.first;
    auto p = New(3, "jpg");
    EXPECT_EQ(p->getFileExtension(3), ".jpg");
    EXPECT_EQ(p->getFileExtension(4), ".mp4");
    EXPECT_EQ(p->getFileExtension(5), "");

    const std::pair<const char*, bool> replies[] = {
        {R"({"PK_Store":123,"Key":"ab7"})", true},   {R"({"Key":"ab7"})", false},
        {R"({"PK_Store":123,"Key":ab7})", false},    {R"({"PK_Store":123,"Key":7})", false},
        {R"({"PK_Store":-1,"Key":"ab7"})", false},   {"PK_Store:123 Key:ab7", false},
    };
    for (const auto& r : replies)
    {
        auto pReply = New(3, "jpg");
        std::string s = r.first;
        pReply->ParseStorageResponse(s, "srv");
        EXPECT_EQ(pReply->m_iPK_Store == 123 && pReply->m_sKey == "ab7" && pReply->m_sStorageServer == "srv", r.second)
            << r.first;
        if (!r.second)
        {
            EXPECT_EQ(pReply->m_iPK_Store, 0u) << r.first;
        }
    }
}

// The alert files' storage: the account's settings are fetched at most once per 600 s and kept in
// the process-wide timed store; the file goes to the back end of the method they name.
TEST_F(BruloStorageTest, StoreFileFetchesTheAccountsSettingsOncePer600Seconds)
{
    util::TimedStore& store = util::TimedStore::getInstance();
    // Later than any stamp an earlier test left: every cached setting is due.
    KolderClock::Freeze(KolderClock::Now() + 100000);
    auto table = [&](int i, const std::string& sData) {
        std::ofstream(m_sDir + "/table" + std::to_string(i))
            << R"({"script":{"POST /storage/storage/store":[)" + Answer(200, kStored) +
                   R"(],"GET /storage/external-storage/store/data":)" + sData + "}}";
    };
    const std::string sSettings =
        R"({"PK_StorageMethod":9,"AccessToken":"at-1","RefreshToken":"rt-1","FolderId":"fo-1"})";
    table(0, "[" + Answer(200, sSettings) + "]");
    table(1, "[" + Answer(401, "no") + "]");
    Servers(Host(0));
    std::string sPicture = "\xff\xd8\xff picture";
    KolderDataBlock block;
    block.m_pData = &sPicture[0];
    block.m_iSize = int(sPicture.size());
    HX::RAServerSync* pSync = m_pEngine->m_pRAServerSync;
    auto storeFile = [&](int& iMethod, std::string& sServer, std::string& sKey) {
        std::string sExtension;
        int iType = 0;
        HX::RAServerSync::GetExtensionAndStorageType(sExtension, iType, 1);
        return pSync->StoreFile(&block, nullptr, sExtension, iType, sServer, sKey, iMethod, false, false);
    };
    const char kData[] = "/storage/external-storage/store/data";
    // Scripted answers are journalled only.
    auto Count = [&](int i, const std::string& sPrefix) {
        int n = 0;
        for (const Taken& t : hxtest::ReadJournal(m_sDir + "/journal" + std::to_string(i)))
            n += t.sPath.rfind(sPrefix, 0) == 0;
        return n;
    };

    // The first call fetches the settings and caches the four keys.
    std::string sServer, sKey;
    int iMethod = 0;
    EXPECT_EQ(storeFile(iMethod, sServer, sKey), 18446744073709551000u);
    EXPECT_EQ(Count(0, kData), 1);
    EXPECT_EQ(iMethod, 9);
    EXPECT_EQ((std::vector<std::string>{store.getData("PK_StorageMethod"), store.getData("AccessToken"),
                                        store.getData("RefreshToken"), store.getData("FolderId")}),
              (std::vector<std::string>{"9", "at-1", "rt-1", "fo-1"}));
    EXPECT_EQ(sKey, "k-1");
    EXPECT_EQ(sServer, Host(0));
    ASSERT_EQ(Journal(0).size(), 1u);
    EXPECT_NE(Journal(0)[0].sBody.find(sPicture), std::string::npos);
    EXPECT_NE(Journal(0)[0].sBody.find(R"("PK_StorageType":3)"), std::string::npos);

    // 599 s later the cache serves; at 600 s it is asked again.
    KolderClock::Advance(599000);
    iMethod = 0;
    EXPECT_NE(storeFile(iMethod, sServer, sKey), 0u);
    EXPECT_EQ((Count(0, kData)), 1);
    EXPECT_EQ(iMethod, 9);
    KolderClock::Advance(1000);
    EXPECT_NE(storeFile(iMethod, sServer, sKey), 0u);
    EXPECT_EQ(Count(0, kData), 2);

    // An account without outside storage (404) caches method 2 and stores on the media storage.
    table(0, "[" + Answer(404, "none") + "]");
    KolderClock::Advance(600000);
    iMethod = 5;
    EXPECT_NE(storeFile(iMethod, sServer, sKey), 0u);
    EXPECT_EQ(iMethod, 2);
    EXPECT_EQ(store.getData("PK_StorageMethod"), "2");
    EXPECT_EQ(store.getData("AccessToken"), "");

    // Refused twice on both servers: the method the caller had is kept and the file still stored.
    table(0, "[" + Answer(403, "no") + "]");
    KolderClock::Advance(600000);
    const int iBefore = Count(0, kData), iBefore1 = Count(1, kData);
    iMethod = 9;
    EXPECT_NE(storeFile(iMethod, sServer, sKey), 0u);
    EXPECT_EQ(Count(0, kData) - iBefore, 2);
    EXPECT_EQ(Count(1, kData) - iBefore1, 2);
    EXPECT_EQ(iMethod, 9);
    // (the 404 above was asked of the second server too, which refused)
    EXPECT_EQ(LinesWith("RAServerSync::StoreFile can't get acm data").size(), 2u);

    // A controller without its serial number stores nothing and leaves the outputs.
    const size_t iStores = Journal(0).size();
    m_pEngine->m_iPK_AccessPoint = 1;
    sServer = "kept-server";
    sKey = "kept-key";
    EXPECT_EQ(storeFile(iMethod, sServer, sKey), 0u);
    EXPECT_EQ((std::make_pair(sServer, sKey)), std::make_pair(std::string("kept-server"), std::string("kept-key")));
    EXPECT_EQ(Journal(0).size(), iStores);
    // The key of a stored item opens it: never logged.
    for (const std::string& sLine : LinesWith("k-1"))
        ADD_FAILURE() << sLine;
    KolderClock::Reset();
}

TEST_F(BruloStorageTest, FormatCodesGiveExtensionAndStorageType)
{
    const std::vector<std::tuple<int, std::string, int>> cases = {
        {1, "jpg", 3}, {2, "mjpg", 4}, {3, "mp4", 4}, {4, "tgz", 1}, {5, "", 0}};
    for (const auto& [iFormat, sExtension, iType] : cases)
    {
        std::string s;
        int i = 0;
        HX::RAServerSync::GetExtensionAndStorageType(s, i, iFormat);
        EXPECT_EQ(std::make_pair(s, i), std::make_pair(sExtension, iType)) << iFormat;
    }
}
}  // namespace
