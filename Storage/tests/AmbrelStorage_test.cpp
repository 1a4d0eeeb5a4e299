// The object-store back end: its helpers on their own, and uploads against the object-store
// stand-in (tests/peers/object_store.py), which signs like the storage server and checks every
// signature like the store.
#include <gtest/gtest.h>
#include <curl/curl.h>
#include <unistd.h>

#include "Storage/AmbrelStorage.h"
#include "Storage/AmbrelStorageClient.h"
#include "Storage/tests/StorageTest.h"

namespace
{
using HX::AmbrelStorage;

TEST(AmbrelHelpers, DateIsTheHttpFormInEnglishWhateverTheLocale)
{
    KolderClock::Freeze(1797223200);
    EXPECT_EQ(helpers::Date(), "Mon, 14 Dec 2026 04:40:00 GMT");
    KolderClock::Advance(86400LL * 1000 * 40 + 5000);
    EXPECT_EQ(helpers::Date(), "Sat, 23 Jan 2027 04:40:05 GMT");
    KolderClock::Reset();
}

TEST(AmbrelHelpers, ThePartListIsInNumericOrder)
{
    std::multimap<std::string, std::string> parts;
    for (int n = 12; n >= 1; --n)
        parts.emplace(std::to_string(n), "e" + std::to_string(n));
    std::string sWant = "<CompleteMultipartUpload>";
    for (int n = 1; n <= 12; ++n)
        sWant += "<Part><PartNumber>" + std::to_string(n) + "</PartNumber><ETag>e" + std::to_string(n) +
                 "</ETag></Part>";
    EXPECT_EQ(storage::AmbrelStorageClient::BuildMultipartCopyBody(parts), sWant + "</CompleteMultipartUpload>");
}

TEST(AmbrelHelpers, ETagsAreTakenFromTheirHeaderOnly)
{
    const std::pair<const char*, const char*> rows[] = {
        {"HTTP/1.1 200 OK\r\nETag: \"abc\"\r\n\r\n", "abc"},
        {"HTTP/1.1 200 OK\r\netag: 9f0e\r\nServer: x\r\n", "9f0e"},
        {"HTTP/1.1 200 OK\r\nX-Note: ETag: \"no\"\r\n", ""},
        {"HTTP/1.1 200 OK\r\nETag: \"a b\"\r\n", ""},
        {"HTTP/1.1 200 OK\r\nETag: \"<x>\"\r\n", ""},
        {"HTTP/1.1 200 OK\r\n", ""},
    };
    for (const auto& row : rows)
        EXPECT_EQ(helpers::ETagOf(row.first), row.second) << row.first;
}

TEST(AmbrelHelpers, SigningEntriesAndHeaderLinesFollowTheMapOrder)
{
    KolderClock::Freeze(1797223200);
    storage::HeaderMap map;
    map.emplace("Content-Type", "video/mp4");
    map.emplace("Content-Disposition", "attachment; filename=\\\"81.mp4\\\"");
    std::string sEntry;
    storage::AmbrelStorageClient::GetAuthorizationJSON(map, sEntry, "POST", "81.mp4?uploads", "5400", "0");
    EXPECT_EQ(sEntry, R"({"Index":"0","Method":"POST","Key":"81.mp4?uploads","Headers":[)"
                      R"({"Key":"Content-Disposition","Value":"attachment; filename=\"81.mp4\""},)"
                      R"({"Key":"Content-Type","Value":"video/mp4"},)"
                      R"({"Key":"Date","Value":"Mon, 14 Dec 2026 04:40:00 GMT"}]})");
    KolderClock::Reset();
    map.emplace("Accept", "");
    curl_slist* pList = helpers::addHeadersToCurlSList(nullptr, map);
    std::vector<std::string> lines;
    for (curl_slist* p = pList; p; p = p->next)
        lines.push_back(p->data);
    curl_slist_free_all(pList);
    EXPECT_EQ(lines, (std::vector<std::string>{"Accept:", "Content-Disposition: attachment; filename=\\\"81.mp4\\\"",
                                               "Content-Type: video/mp4", "Date: Mon, 14 Dec 2026 04:40:00 GMT"}));
    EXPECT_EQ(AmbrelStorage::ConstructJsonStorageParameters("s3.example", "bkt", "vids/81.mp4", "U1"),
              R"({"Host":"s3.example","Bucket":"bkt","UploadId":"U1","Key":"vids/81.mp4"})");
    EXPECT_EQ(helpers::MaskedStoreReply("<Error><SignatureProvided>c2ln</SignatureProvided></Error>"),
              "<Error><SignatureProvided>***</SignatureProvided></Error>");
}

class AmbrelStorageTest : public StorageTest
{
protected:
    void SetUp() override
    {
        StorageTest::SetUp();
        std::filesystem::create_directories(m_sDir + "/store");
        m_sScript = "/tests/peers/object_store.py";
        m_vArgs = {"--store", m_sDir + "/store"};
        Table("{}");
        ASSERT_TRUE(StartServer(0));
        Servers(Host(0));
    }

    void Table(const std::string& sTable) { std::ofstream(m_sDir + "/table0") << sTable; }

    std::unique_ptr<AmbrelStorage> New(const char* sFormat, bool bParts = false)
    {
        std::unique_ptr<AmbrelStorage> p(new AmbrelStorage(m_pEngine.get(), nullptr, 0, 4, sFormat, false, 0));
        p->m_bPartUpload_set(bParts);
        return p;
    }

    json::JsonObject State() const
    {
        std::ifstream in(m_sDir + "/store/state.json");
        return json::JsonObject::parse(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
    }

    std::string Object(const std::string& sKey) const
    {
        std::ifstream in(m_sDir + "/store/objects/" + sKey.substr(0, sKey.find('/')) + "_" +
                             sKey.substr(sKey.find('/') + 1),
                         std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // "METHOD path-without-query" of every request but the logins.
    std::vector<std::string> Requests() const
    {
        std::vector<std::string> v;
        for (const Taken& t : hxtest::ReadJournal(m_sDir + "/journal0"))
            if (t.sPath.rfind("/authd", 0) != 0 && t.sPath.rfind("/info", 0) != 0)
                v.push_back(t.sMethod + " " + t.sPath.substr(0, t.sPath.find('?')));
        return v;
    }
};

TEST_F(AmbrelStorageTest, Part240IsSignedInTheSecondBatchAndTheObjectIsWhole)
{
    Table(R"({"min_part": 0})");
    const std::string sData = Bytes(250 * 1000 - 10);
    auto p = New("mp4");
    p->m_iPartBytes = 1000;
    ASSERT_TRUE(Stream(*p, sData, 1000));
    EXPECT_EQ(p->m_iPK_Store, 81u);
    EXPECT_EQ(p->m_iUploadStatus, 3);
    EXPECT_TRUE(Object("vids/81.mp4") == sData);

    const std::vector<std::string> requests = Requests();
    const std::string sSign = "POST /storage/storage/method/1/parameters";
    std::vector<size_t> vSigns;
    for (size_t i = 0; i < requests.size(); ++i)
        if (requests[i] == sSign)
            vSigns.push_back(i);
    // Initiate, parts 1-239, parts 240-479, complete.
    ASSERT_EQ(vSigns.size(), 4u);
    size_t iPuts = 0;
    for (size_t i = 0; i < vSigns[2]; ++i)
        iPuts += requests[i] == "PUT /vids/81.mp4";
    EXPECT_EQ(iPuts, 239u);
    EXPECT_EQ(requests[vSigns[2] + 1], "PUT /vids/81.mp4");
    EXPECT_EQ(State()["completed"]["vids/81.mp4"].arrayLength(), 250);
}

TEST_F(AmbrelStorageTest, QueuedPiecesAreStoredAndAnAbandonedStreamLeavesNothing)
{
    const std::string sData = Bytes(30000);
    const auto* pBytes = reinterpret_cast<const unsigned char*>(sData.data());
    auto p = New("mp4", true);
    p->Start(nullptr, 0, {}, storage::CXCEData());
    for (size_t i = 0; i < sData.size(); i += 10000)
        ASSERT_TRUE(p->SendData(pBytes + i, 10000, false));
    ASSERT_TRUE(p->SendData(nullptr, 0, false));
    p->Finish();
    EXPECT_EQ(p->m_iPK_Store, 81u);
    EXPECT_TRUE(Object("vids/81.mp4") == sData);
    EXPECT_EQ(State()["items"]["81"]["UploadStatus"].getInt(), 3);

    // A second stream is stopped half-way: the store keeps no upload, the item is deleted.
    auto pStopped = New("mp4");
    pStopped->m_iPartBytes = 10000;
    pStopped->Start(nullptr, 0, {}, storage::CXCEData());
    ASSERT_TRUE(pStopped->SendData(pBytes, 10000, false));
    ASSERT_TRUE(pStopped->SendData(pBytes + 10000, 10000, false));
    pStopped->Stop();
    pStopped->Finish();
    EXPECT_EQ(pStopped->m_iPK_Store, 0u);
    EXPECT_EQ(pStopped->m_iUploadStatus, 2);
    const json::JsonObject state = State();
    EXPECT_TRUE(state["items"]["82"]["deleted"].getBoolean());
    EXPECT_EQ(state["uploads"].arrayLength(), 0);
    EXPECT_EQ(state["aborted"].arrayLength(), 1);
    EXPECT_EQ(Requests().back(), "DELETE /storage/storage/store/82");
}

TEST_F(AmbrelStorageTest, ARefusedPutDeletesTheItemWithoutAnAbort)
{
    Table(R"({"sign_secret": "wrong"})");
    const std::string sSnap = Bytes(1000);
    auto p = New("jpg");
    Whole(*p, sSnap);
    EXPECT_EQ(p->m_iPK_Store, 0u);
    EXPECT_EQ(p->m_eStorageState, HX::Storage::Failed);
    EXPECT_EQ(Requests(), (std::vector<std::string>{"POST /storage/storage/store/alt",
                                                    "POST /storage/storage/method/1/parameters", "PUT /vids/81.jpg",
                                                    "DELETE /storage/storage/store/81"}));
    // The store's answer names the signature it was given; the log shows it masked.
    EXPECT_FALSE(LinesWith("<SignatureProvided>***").empty() && LinesWith("SignatureDoesNotMatch").empty());
    EXPECT_TRUE(LinesWith(kSession).empty());
}
}  // namespace
