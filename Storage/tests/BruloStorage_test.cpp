// The storage base and the media-storage back end on an engine object, against the local HTTPS
// cloud stand-in (tests/cloud_server.py) in its recording mode: one server is the authentication,
// session and storage server; a second stands for the alternate storage server.
#include "Storage/tests/StorageTest.h"

namespace
{
typedef StorageTest BruloStorageTest;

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

// Part-upload mode: the media service's initialize, filepart and finalize requests.
class BruloPartsTest : public StorageTest
{
protected:
    // Server 0 answers the part-upload requests; sPart is the JSON array of filepart answers.
    void ScriptParts(const std::string& sPart, const std::string& sFinal = R"([{"status":200}])")
    {
        std::ofstream(m_sDir + "/table0")
            << R"({"script":{"POST /storage/storage/initialize/filepart/upload":[{"status":200,"body":)"
            << json::JsonObject(std::string(R"({"PK_Store":81,"Key":"4711"})")).toString()
            << R"(}],"POST /storage/storage/filepart":)" << sPart
            << R"(,"POST /storage/storage/finalize/filepart/upload":)" << sFinal
            << R"(,"DELETE /storage/storage/store/81":[{"status":200}]}})";
    }

    std::unique_ptr<BruloStorage> NewParts(bool bHeader)
    {
        std::unique_ptr<BruloStorage> p(new BruloStorage(m_pEngine.get(), nullptr, 0, 4, "mp4", bHeader, 0));
        p->m_bPartUpload_set(true);
        return p;
    }

    // One field of a multipart form body.
    static std::string Field(const std::string& sBody, const std::string& sName)
    {
        const std::string sBoundary = "\r\n" + sBody.substr(0, sBody.find("\r\n"));
        const std::string sStart = "name=\"" + sName + "\"\r\n\r\n";
        const size_t b = sBody.find(sStart);
        if (b == std::string::npos)
            return "";
        const size_t e = sBody.find(sBoundary, b);
        return sBody.substr(b + sStart.size(), e - b - sStart.size());
    }

    // The requests of server 0 other than the login's, as "METHOD path".
    std::vector<std::string> Requests() const
    {
        std::vector<std::string> v;
        for (const Taken& t : hxtest::ReadJournal(m_sDir + "/journal0"))
            if (t.sPath.rfind("/storage/", 0) == 0)
                v.push_back(t.sMethod + " " + t.sPath);
        return v;
    }

    std::vector<Taken> Parts() const
    {
        std::vector<Taken> v;
        for (Taken& t : hxtest::ReadJournal(m_sDir + "/journal0"))
            if (t.sPath == "/storage/storage/filepart")
                v.push_back(std::move(t));
        return v;
    }
};

TEST_F(BruloPartsTest, QueuedPiecesGoAsNumberedPartsBetweenInitializeAndFinalize)
{
    ScriptParts(R"([{"status":200}])");
    const std::string sData = Bytes(4500000);
    auto p = NewParts(false);
    p->Start(nullptr, 0, {}, storage::CXCEData());
    for (size_t i = 0; i < sData.size(); i += 900000)
        ASSERT_TRUE(p->SendData(reinterpret_cast<const unsigned char*>(sData.data()) + i, 900000, false));
    ASSERT_TRUE(p->SendData(nullptr, 0, false));
    p->Finish();
    EXPECT_EQ(p->m_iPK_Store, 81u);
    EXPECT_EQ(p->m_sKey, "4711");

    const std::vector<Taken> parts = Parts();
    ASSERT_GE(parts.size(), 3u);
    std::string sJoined;
    for (size_t i = 0; i < parts.size(); ++i)
    {
        const std::string sPart = Field(parts[i].sBody, "Data");
        EXPECT_LE(sPart.size(), 2000000u);
        EXPECT_EQ(sPart.size() % 900000, 0u) << "pieces go whole into a part";
        EXPECT_EQ(Field(parts[i].sBody, "json"),
                  R"({"PK_Store":81,"Key":4711,"PK_Device":5400,"PK_Account":7,"PK_User": 0,"PK_StorageType":4,)"
                  R"("Format":"mp4","Filesize":)" + std::to_string(sPart.size()) +
                      ",\"Index\":" + std::to_string(i + 1) + "}");
        sJoined += sPart;
    }
    EXPECT_TRUE(sJoined == sData);
    const std::vector<std::string> requests = Requests();
    ASSERT_EQ(requests.size(), parts.size() + 2);
    EXPECT_EQ(requests.front(), "POST /storage/storage/initialize/filepart/upload?PK_Device=5400&PK_Account=7"
                                "&PK_User=0&PK_StorageType=4&Format=mp4&UploadStatus=1&PK_StorageMethod=2");
    EXPECT_EQ(requests.back(), "POST /storage/storage/finalize/filepart/upload?PK_Device=5400&PK_Store=81&Key=4711"
                               "&UploadStatus=3&Filesize=4500000");
}

TEST_F(BruloPartsTest, TheFinishedHeaderGoesLastAsPart1AndTheFirstIsNeverSent)
{
    ScriptParts(R"([{"status":200}])");
    const std::string sData = Bytes(30000);
    auto p = NewParts(true);
    p->Start(nullptr, 0, {}, storage::CXCEData());
    const auto* pBytes = reinterpret_cast<const unsigned char*>(sData.data());
    ASSERT_TRUE(p->SendData(reinterpret_cast<const unsigned char*>("H1-open"), 7, true));
    for (size_t i = 0; i < sData.size(); i += 10000)
        ASSERT_TRUE(p->SendData(pBytes + i, 10000, false));
    ASSERT_TRUE(p->SendData(reinterpret_cast<const unsigned char*>("H2-final"), 8, true));
    p->Finish();
    EXPECT_EQ(p->m_iPK_Store, 81u);

    const std::vector<Taken> parts = Parts();
    ASSERT_GE(parts.size(), 2u);
    std::string sJoined;
    for (size_t i = 0; i + 1 < parts.size(); ++i)
    {
        EXPECT_NE(Field(parts[i].sBody, "json").find(",\"Index\":" + std::to_string(i + 2) + "}"), std::string::npos);
        sJoined += Field(parts[i].sBody, "Data");
    }
    EXPECT_TRUE(sJoined == sData);
    EXPECT_NE(Field(parts.back().sBody, "json").find(",\"Index\":1}"), std::string::npos);
    EXPECT_TRUE(Field(parts.back().sBody, "Data") == "H2-final");
    EXPECT_EQ(Requests().back(), "POST /storage/storage/finalize/filepart/upload?PK_Device=5400&PK_Store=81"
                                 "&Key=4711&UploadStatus=3&Filesize=30008");
}

TEST_F(BruloPartsTest, AFailedOrAbandonedUploadDeletesItsItem)
{
    struct Row
    {
        const char* sName;
        const char* sPart;
        bool bStop;       // the producer stops after two pieces instead of ending the data
        bool bStored;
        int iParts;       // filepart requests at least
    } rows[] = {
        {"part refused", R"([{"status":200},{"status":500}])", false, false, 2},
        {"abandoned", R"([{"status":200}])", true, false, 0},
        {"401 once", R"([{"status":401},{"status":200}])", false, true, 2},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.sName);
        ScriptParts(row.sPart);
        ASSERT_TRUE(StartServer(0));
        Servers(Host(0));
        std::filesystem::remove_all(m_sDir + "/tmp/tokens");
        SessionKey::ResetState();
        const std::string sData = Bytes(4000000);
        auto p = NewParts(false);
        p->Start(nullptr, 0, {}, storage::CXCEData());
        const auto* pBytes = reinterpret_cast<const unsigned char*>(sData.data());
        for (size_t i = 0; i < sData.size(); i += 1000000)
        {
            // A part at a time, so the refusal meets a later part.
            while (p->m_pCircularBuffer->Size() != 0 && p->m_bRunning)
                usleep(10000);
            p->SendData(pBytes + i, 1000000, false);
            if (row.bStop && i == 1000000)
                break;
        }
        if (row.bStop)
            p->Stop();
        else
            p->SendData(nullptr, 0, false);
        p->Finish();
        EXPECT_EQ(p->m_iPK_Store != 0, row.bStored);
        const std::vector<std::string> requests = Requests();
        EXPECT_GE(int(Parts().size()), row.iParts);
        ASSERT_FALSE(requests.empty());
        if (row.bStored)
        {
            EXPECT_EQ(Count(0, "/authd/auth/device/"), 2);  // one fresh login for the repeat
            EXPECT_EQ(requests.back().rfind("POST /storage/storage/finalize/filepart/upload", 0), 0u);
        }
        else
        {
            EXPECT_EQ(requests.back(), "DELETE /storage/storage/store/81?Key=4711");
            EXPECT_EQ(p->m_eStorageState, Storage::Failed);
        }
    }
}

TEST(BufferQueue, TheDrainTakesWholePiecesWhileTheyFitAndSlicesOnlyAnOversizedOne)
{
    struct Row
    {
        const char* sName;
        std::vector<uint32_t> vPieces;
        std::vector<size_t> vParts;
    } rows[] = {
        {"900,000-byte pieces", {900000, 900000, 900000, 900000, 900000}, {1800000, 1800000, 900000}},
        {"1,000,000-byte pieces", {1000000, 1000000, 1000000}, {2000000, 1000000}},
        {"an oversized piece", {2500000, 10}, {2000000, 500010}},
        {"an end mark", {10, 0}, {10}},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.sName);
        CircularBuffer<BufferContainer*> queue("");
        std::string sAll;
        for (uint32_t n : row.vPieces)
        {
            const std::string s = Bytes(n);
            sAll += s;
            queue.push_back(new BufferContainer(reinterpret_cast<const unsigned char*>(s.data()), n));
        }
        std::string sBuffer(BruloStorage::kPartBytes, '\0');
        std::vector<size_t> vParts;
        std::string sOut;
        for (size_t n; (n = queue.Drain(reinterpret_cast<unsigned char*>(&sBuffer[0]), sBuffer.size())) != 0;)
        {
            vParts.push_back(n);
            sOut += sBuffer.substr(0, n);
        }
        EXPECT_EQ(vParts, row.vParts);
        EXPECT_TRUE(sOut == sAll);
        EXPECT_EQ(queue.Size(), 0);
    }
    EXPECT_GE(BufferContainer::m_maxBufferSize, 2500000u);
}
}  // namespace
