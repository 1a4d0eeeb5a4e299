// The request interface end to end: a real engine object under a temporary root with a user data
// loaded from a fixture, its web server on port 3480, and curl as the client. Also the request
// parser's body split, the containment of file names, and the UPnP virtual-file callbacks.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <json-c/json.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <memory>
#include <string>
#include <vector>

#include "CommandRunner.h"
#include "Engine/EngineGlobals.h"
#include "Engine/JobHandler_Hubrix.h"
#include "FileUtils.h"
#include "KolderClock.h"
#include "KolderRoot.h"
#include "UserData/UserData.h"
#include "Web/hxvd.h"
#include "Web/mongoose.h"

// The test sources are compiled in batches: this file's own names stay in a namespace of its own.
namespace hxt_Requests_test {

namespace
{
// A test process is not shutting down: it counts as having a watchdog, so that no engine
// destructor starts one (it would log into freed loggers and end the process 7.1 s later).
const bool g_bNoWatchDog = (g_WatchDogFlag = true);

const char* const kUserData =
    "{\"mark\":\"fixture\",\"sections\":[{\"id\":1,\"name\":\"Home\"}],"
    "\"rooms\":[{\"id\":1,\"name\":\"Kitchen\",\"section\":1}],"
    "\"devices\":[{\"id\":1,\"name\":\"Net\",\"id_parent\":0},"
    "{\"id\":5,\"name\":\"Lamp\",\"id_parent\":1,\"category_num\":3}],"
    "\"scenes\":[{\"id\":1,\"name\":\"All off\",\"groups\":[]}]}";

const char* const kDescription = "<?xml version=\"1.0\"?><root><device><deviceType>Test</deviceType></device></root>";

struct Answer
{
    int iExit = -1;     // curl's exit code; 52 is "empty reply": the engine wrote nothing
    std::string sHead;  // status line and headers
    std::string sBody;
};

// One request with curl; extra arguments go before the URL.
Answer Curl(const std::string& sPath, std::vector<std::string> vectExtra = {})
{
    std::vector<std::string> argv = {"curl", "-s", "-i", "--max-time", "20"};
    argv.insert(argv.end(), vectExtra.begin(), vectExtra.end());
    argv.push_back("http://127.0.0.1:3480" + sPath);
    CommandRunner::Result result = CommandRunner::RunTool(argv);
    Answer answer;
    answer.iExit = result.iExitCode;
    size_t iEnd = result.sOut.find("\r\n\r\n");
    if (iEnd != std::string::npos)
    {
        answer.sHead = result.sOut.substr(0, iEnd);
        answer.sBody = result.sOut.substr(iEnd + 4);
    }
    return answer;
}

// xmllint's answer for an XPath expression, without its line end.
std::string XPath(const std::string& sFile, const std::string& sExpression)
{
    CommandRunner::Result result = CommandRunner::RunTool({"xmllint", "--xpath", sExpression, sFile});
    while (!result.sOut.empty() && result.sOut.back() == '\n')
        result.sOut.pop_back();
    return result.iExitCode == 0 ? result.sOut : "xmllint failed: " + result.sErr;
}

std::string ContentType(const Answer& answer)
{
    size_t i = answer.sHead.find("content-Type: ");
    if (i == std::string::npos)
        return "(none)";
    i += 14;
    return answer.sHead.substr(i, answer.sHead.find("\r\n", i) - i);
}

class TempRoot
{
public:
    TempRoot()
    {
        char tmpl[] = "/tmp/requests_test_XXXXXX";
        m_sRoot = mkdtemp(tmpl);
        KolderRoot::Set(m_sRoot);
        for (const char* sDir : {"/etc/vesk", "/tmp", "/www", "/etc/vesk-hx", "/etc/vesk-hxdl", "/var/run"})
            FileUtils::MakeDir(sDir);
    }
    ~TempRoot()
    {
        KolderRoot::Set("");
        FileUtils::DelDir(m_sRoot);
    }
    std::string m_sRoot;
};

// A real engine object with its user data loaded from the fixture and its web server started.
struct Engine
{
    explicit Engine(bool bStart = true)
    {
        std::string sDoc = kUserData;
        FileUtils::WriteCompressedBufferIntoFile("/etc/vesk/user_data.json.lzo", sDoc.data(), unsigned(sDoc.size()));
        engine.m_pUserData = new HX::UserData(&engine);
        bLoaded = engine.m_pUserData->Load();
        if (bStart)
            bStarted = engine.StartMongoose();
    }
    HX::JobHandler_Hubrix engine{false};
    bool bLoaded = false;
    bool bStarted = false;
};

class RequestsTest : public ::testing::Test
{
public:
    static void SetUpTestSuite()
    {
        s_pRoot = new TempRoot();
        std::string sDescription = kDescription;
        FileUtils::WriteCompressedBufferIntoFile("/etc/vesk-hx/D_Test.xml.lzo", sDescription.data(),
                                                 unsigned(sDescription.size()));
        FileUtils::WriteTextFile("/etc/vesk-hx/S_Both.xml", "built-in");
        FileUtils::WriteTextFile("/etc/vesk-hxdl/S_Both.xml", "downloaded");
        FileUtils::WriteTextFile("/etc/vesk-hx/pic.png", "PNG");
        FileUtils::WriteTextFile("/etc/vesk-hx/pic.JPG", "JPG");
        FileUtils::WriteTextFile("/etc/vesk-hx/code.js", "js");
        FileUtils::WriteTextFile("/etc/vesk/secret.txt", "secret");
        symlink((s_pRoot->m_sRoot + "/etc/vesk/secret.txt").c_str(),
                (s_pRoot->m_sRoot + "/etc/vesk-hx/link.txt").c_str());
        s_pEngine = new Engine();
    }
    static void TearDownTestSuite()
    {
        delete s_pEngine;
        s_pEngine = nullptr;
        delete s_pRoot;
        s_pRoot = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(s_pEngine->bLoaded && s_pEngine->bStarted); }

    static TempRoot* s_pRoot;
    static Engine* s_pEngine;
};
TempRoot* RequestsTest::s_pRoot = nullptr;
Engine* RequestsTest::s_pEngine = nullptr;

TEST_F(RequestsTest, AliveIsAnsweredOKUnderEveryFormOfTheId)
{
    const struct
    {
        const char* sPath;
        std::vector<std::string> vectExtra;
    } cases[] = {
        {"/data_request?id=alive", {}},
        {"/port_3480/data_request?id=alive", {}},
        {"/data_request?id=hx_alive", {}},
        {"/data_request?output_format=xml&id=alive", {}},  // a text answer is never converted
        {"/data_request", {"--data", "id=alive"}},         // the id only in the body
        {"/data_request?", {"--data", "id=alive"}},        // the body read again as the query
        {"/data_request?id=alive", {"--data", "id=status"}},  // the query's id wins
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.sPath);
        Answer answer = Curl(c.sPath, c.vectExtra);
        EXPECT_EQ(answer.iExit, 0);
        EXPECT_EQ(answer.sHead, "HTTP/1.1 200 OK\r\ncontent-Type: text/plain");
        EXPECT_EQ(answer.sBody, "OK");
    }
}

// Ids that no handler takes, and handlers not there yet, get no answer at all: the server closes
// the connection and curl reports an empty reply.
TEST_F(RequestsTest, UnhandledIdsGetNoAnswer)
{
    for (const char* sPath : {"/data_request?id=no_such_request", "/data_request?id=HX_alive", "/data_request?id=%61live",
                              "/data_request?id=", "/data_request",
                              "/data_request?id=cam_list", "/data_request?id=request_image",
                              "/port_3480data_request?id=alive"})
    {
        SCOPED_TRACE(sPath);
        Answer answer = Curl(sPath);
        EXPECT_EQ(answer.iExit, 52);
        EXPECT_EQ(answer.sHead, "");
    }
}

TEST_F(RequestsTest, UserDataIsTheDocumentAsJsonOrXml)
{
    Answer json = Curl("/data_request?id=user_data");
    ASSERT_EQ(json.iExit, 0);
    EXPECT_EQ(ContentType(json), "application/json");
    json_object* pDoc = json_tokener_parse(json.sBody.c_str());
    ASSERT_NE(pDoc, nullptr);
    json_object* pMark = nullptr;
    json_object* pVersion = nullptr;
    EXPECT_TRUE(json_object_object_get_ex(pDoc, "mark", &pMark));
    EXPECT_STREQ(json_object_get_string(pMark), "fixture");
    ASSERT_TRUE(json_object_object_get_ex(pDoc, "DataVersion", &pVersion));
    const std::string sVersion = std::to_string(json_object_get_int(pVersion));
    json_object_put(pDoc);

    Answer same = Curl("/data_request?id=user_data2&DataVersion=" + sVersion);
    EXPECT_EQ(ContentType(same), "text/plain");
    EXPECT_EQ(same.sBody, "NO_CHANGES");

    Answer xml = Curl("/port_3480/data_request?id=user_data&output_format=xml");
    ASSERT_EQ(xml.iExit, 0);
    EXPECT_EQ(ContentType(xml), "text/xml");
    const std::string sFile = s_pRoot->m_sRoot + "/answer.xml";
    ASSERT_TRUE(FileUtils::WriteTextFile(sFile.substr(s_pRoot->m_sRoot.size()), xml.sBody));
    EXPECT_EQ(XPath(sFile, "name(/*)"), "root");
    EXPECT_EQ(XPath(sFile, "string(/root/@mark)"), "fixture");
    EXPECT_EQ(XPath(sFile, "string(/root/devices/device[@id='5']/@name)"), "Lamp");
}

TEST_F(RequestsTest, JsonmzCompressesJsonAndTextAnswers)
{
    for (const char* sId : {"user_data", "alive"})
    {
        SCOPED_TRACE(sId);
        Answer answer = Curl(std::string("/data_request?output_format=jsonmz&id=") + sId);
        ASSERT_EQ(answer.iExit, 0);
        EXPECT_EQ(ContentType(answer), "jsonmz");
        std::vector<unsigned char> out(1 << 20);
        uLongf iOut = out.size();
        ASSERT_EQ(uncompress(out.data(), &iOut, reinterpret_cast<const Bytef*>(answer.sBody.data()),
                             uLong(answer.sBody.size())),
                  Z_OK);
        const std::string sText(reinterpret_cast<char*>(out.data()), iOut);
        if (std::string(sId) == "alive")
            EXPECT_EQ(sText, "OK");
        else
            EXPECT_NE(sText.find("\"mark\":\"fixture\""), std::string::npos);
    }
}

TEST_F(RequestsTest, FilesAreServedFromTheFoldersWithTheirType)
{
    const struct
    {
        const char* sPath;
        const char* sType;
        std::string sBody;
    } cases[] = {
        {"/hxvd/D_Test.xml", "text/xml", kDescription},  // only the ".lzo" twin exists
        {"/D_Test.xml", "text/xml", kDescription},       // without "/hxvd/" the name keeps its slash
        {"/port_3480/hxvd/D_Test.xml?ignored=1", "text/xml", kDescription},
        {"/hxvd/S_Both.xml", "text/xml", "downloaded"},  // the download folder comes first
        {"/hxvd/pic.png", "image/png", "PNG"},
        {"/hxvd/pic.JPG", "text/xml", "JPG"},            // the extension is compared exactly
        {"/hxvd/code.js", "text/javascript", "js"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.sPath);
        Answer answer = Curl(c.sPath);
        EXPECT_EQ(answer.iExit, 0);
        EXPECT_EQ(ContentType(answer), c.sType);
        EXPECT_EQ(answer.sBody, c.sBody);
    }
}

TEST_F(RequestsTest, NamesOutsideTheFoldersAreRefused)
{
    for (const char* sPath : {"/hxvd/../vesk/secret.txt", "/hxvd/%2e%2e/vesk/secret.txt", "/../etc/vesk/secret.txt",
                              "/hxvd/link.txt", "/hxvd/missing.xml", "/hxvd/"})
    {
        SCOPED_TRACE(sPath);
        Answer answer = Curl(sPath, {"--path-as-is"});
        EXPECT_EQ(answer.iExit, 52);
        EXPECT_EQ(answer.sBody.find("secret"), std::string::npos);
    }
}

// The containment check itself, without the web server's normalisation in front of it.
TEST_F(RequestsTest, ResolveKeepsNamesInsideTheirFolder)
{
    FileUtils::MakeDir("/etc/vesk-hx/sub");
    const struct
    {
        const char* sName;
        const char* sExpected;
    } cases[] = {
        {"D_Test.xml", "/etc/vesk-hx/D_Test.xml"},  // through its ".lzo" twin
        {"/pic.png", "/etc/vesk-hx//pic.png"},
        {"sub/../pic.png", "/etc/vesk-hx/sub/../pic.png"},
        {"../vesk/secret.txt", ""},
        {"sub/../../vesk/secret.txt", ""},
        {"link.txt", ""},
        {"sub", ""},
        {"", ""},
        {"missing.xml", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(hxvd_resolve("/etc/vesk-hx/", c.sName), c.sExpected) << c.sName;
}

TEST_F(RequestsTest, BodyPairsAreDecodedAndKeptEvenWhenEmpty)
{
    std::string sBody = "a=1&DeviceNum=&b=x=y&c%20d=e+f%21&plain&h=%4&z=a%zzq&n=a%00b&m=%41";
    std::string sQuery = "id=x";
    mg_request_info request{};
    request.post_data = &sBody[0];
    request.post_data_len = int(sBody.size());
    request.query = &sQuery[0];
    HX::hxc list(nullptr, false, 5);
    parse_post_data(&list, &request);
    const struct
    {
        const char* sName;
        const char* sValue;
    } expected[] = {{"a", "1"},     {"DeviceNum", ""}, {"b", "x"}, {"c d", "e f!"}, {"plain", ""},
                    {"h", ""},      {"z", "azq"},      {"n", "a"}, {"m", "A"}};
    ASSERT_EQ(list.m_iCount, 9);
    for (int i = 0; i < 9; ++i)
    {
        EXPECT_STREQ(list.m_pszNames[i], expected[i].sName);
        EXPECT_STREQ(static_cast<char*>(list.m_pPointers[i]), expected[i].sValue);
        EXPECT_EQ(list.m_piExtras[i], int(strlen(expected[i].sValue)));
    }
    list.Free(true);

    // The body is read where it lies and only as far as its length: what follows is not part of it.
    std::string sBuffer = "k=v&GET /next HTTP/1.1";
    request.post_data = &sBuffer[0];
    request.post_data_len = 3;
    parse_post_data(&list, &request);
    ASSERT_EQ(list.m_iCount, 1);
    EXPECT_STREQ(static_cast<char*>(list.m_pPointers[0]), "v");
    list.Free(true);

    // "add_alert" reads its own body.
    std::string sAlert = "id=add_alert";
    request.query = &sAlert[0];
    parse_post_data(&list, &request);
    EXPECT_EQ(list.m_iCount, 0);
}

TEST_F(RequestsTest, VirtualFilesAreReadOnlyBuffersAndFiles)
{
    // The twin becomes a buffer; seeking may reach its end but not beyond.
    UpnpWebFileHandle hBuffer = hxvd_open("/hxvd/D_Test.xml", UPNP_READ, nullptr);
    ASSERT_NE(hBuffer, nullptr);
    const int iSize = int(strlen(kDescription));
    char buf[256];
    EXPECT_EQ(hxvd_read(hBuffer, buf, 5, nullptr), 5);
    EXPECT_EQ(std::string(buf, 5), "<?xml");
    const struct
    {
        off_t iOffset;
        int iOrigin;
        int iResult;
    } seeks[] = {{0, 2, 0}, {1, 2, -1}, {iSize, 0, 0}, {iSize + 1, 0, -1}, {-1, 0, -1}, {-2, 1, 0}, {7, 9, 0}};
    for (const auto& s : seeks)
        EXPECT_EQ(hxvd_seek(hBuffer, s.iOffset, s.iOrigin, nullptr), s.iResult) << s.iOffset << "/" << s.iOrigin;
    EXPECT_EQ(hxvd_read(hBuffer, buf, sizeof(buf), nullptr), iSize);  // origin 9 went back to the start
    EXPECT_EQ(hxvd_read(hBuffer, buf, sizeof(buf), nullptr), 0);
    EXPECT_EQ(hxvd_write(hBuffer, buf, 1, nullptr), -1);
    EXPECT_EQ(hxvd_close(hBuffer, nullptr), 0);
    EXPECT_EQ(hxvd_close(hBuffer, nullptr), -1);

    UpnpWebFileHandle hFile = hxvd_open("/hxvd/pic.png", UPNP_READ, nullptr);
    ASSERT_NE(hFile, nullptr);
    EXPECT_EQ(hxvd_read(hFile, buf, sizeof(buf), nullptr), 3);
    EXPECT_EQ(hxvd_write(hFile, buf, 1, nullptr), -1);
    EXPECT_EQ(hxvd_close(hFile, nullptr), 0);

    EXPECT_EQ(hxvd_open("/hxvd/pic.png", UPNP_WRITE, nullptr), nullptr);
    EXPECT_EQ(hxvd_open("/hxvd/new.xml", UPNP_WRITE, nullptr), nullptr);
    EXPECT_FALSE(FileUtils::FileExists("/etc/vesk-hx/new.xml"));
    EXPECT_FALSE(FileUtils::FileExists("/etc/vesk-hxdl/new.xml"));
    EXPECT_EQ(hxvd_open("/hxvd/../vesk/secret.txt", UPNP_READ, nullptr), nullptr);
    EXPECT_EQ(hxvd_open("/hxvd/missing.xml", UPNP_READ, nullptr), nullptr);
    int iNotAHandle = 0;
    EXPECT_EQ(hxvd_read(&iNotAHandle, buf, 1, nullptr), -1);
    EXPECT_EQ(hxvd_seek(&iNotAHandle, 0, 0, nullptr), -1);
    EXPECT_EQ(hxvd_close(&iNotAHandle, nullptr), -1);

    // A twin holding its length and no data decodes to nothing: missing for both.
    ASSERT_TRUE(FileUtils::WriteBufferIntoFile("/etc/vesk-hxdl/S_Short.xml.lzo", "\x05\0\0\0", 4));

    // The UPnP web server learns of exactly the files port 3480 serves, at the length it will read.
    const struct
    {
        const char* sPath;
        int iResult;
        off_t iLength;
    } infos[] = {
        {"/hxvd/D_Test.xml", 0, off_t(strlen(kDescription))},  // only the twin exists
        {"/hxvd/pic.png", 0, 3},
        {"/hxvd/../vesk/secret.txt", -1, 0},
        {"/hxvd/missing.xml", -1, 0},
        {"/hxvd/S_Short.xml", -1, 0},
        {"/data_request", -1, 0},
        {"/data_request?id=alive", -1, 0},
        {"/pic.png", -1, 0},
    };
    for (const auto& c : infos)
    {
        UpnpFileInfo* pInfo = UpnpFileInfo_new();
        EXPECT_EQ(hxvd_get_info_upnp(c.sPath, pInfo, nullptr), c.iResult) << c.sPath;
        if (c.iResult == 0)
        {
            EXPECT_EQ(UpnpFileInfo_get_FileLength(pInfo), c.iLength) << c.sPath;
            EXPECT_STREQ(UpnpFileInfo_get_ContentType_cstr(pInfo), "text/xml") << c.sPath;
            EXPECT_EQ(UpnpFileInfo_get_IsDirectory(pInfo), 0);
            EXPECT_EQ(UpnpFileInfo_get_IsReadable(pInfo), 1);
        }
        UpnpFileInfo_delete(pInfo);
    }
    EXPECT_EQ(hxvd_open("/hxvd/S_Short.xml", UPNP_READ, nullptr), nullptr);

    // The root description in memory is served but never released by the buffer.
    char sRoot[] = "<root/>";
    g_pDeviceDescription = sRoot;
    g_iDeviceDescriptionSize = int(strlen(sRoot));
    UpnpWebFileHandle hDescription = hxvd_open("/description.xml", UPNP_READ, nullptr);
    ASSERT_NE(hDescription, nullptr);
    EXPECT_EQ(hxvd_read(hDescription, buf, sizeof(buf), nullptr), g_iDeviceDescriptionSize);
    EXPECT_EQ(hxvd_close(hDescription, nullptr), 0);
    g_pDeviceDescription = nullptr;
    g_iDeviceDescriptionSize = 0;
}

TEST_F(RequestsTest, LeakSweepClosesVirtualFilesAfter300Seconds)
{
    KolderClock::Freeze(1700000000);
    UpnpWebFileHandle hBuffer = hxvd_open("/hxvd/D_Test.xml", UPNP_READ, nullptr);
    UpnpWebFileHandle hFile = hxvd_open("/hxvd/pic.png", UPNP_READ, nullptr);
    ASSERT_NE(hBuffer, nullptr);
    ASSERT_NE(hFile, nullptr);
    KolderClock::Advance(300 * 1000);
    hxvd_check_for_leaks();
    char c;
    EXPECT_EQ(hxvd_read(hBuffer, &c, 1, nullptr), 1);
    EXPECT_EQ(hxvd_read(hFile, &c, 1, nullptr), 1);
    KolderClock::Advance(1000);
    hxvd_check_for_leaks();
    EXPECT_EQ(hxvd_read(hBuffer, &c, 1, nullptr), -1);
    EXPECT_EQ(hxvd_close(hFile, nullptr), -1);
    KolderClock::Reset();
}

// The tests below make their own engine, so the shared one steps aside for them.
class RequestsOwnEngineTest : public ::testing::Test
{
};

TEST_F(RequestsOwnEngineTest, ReloadAnswersOKThenTheEngineStopsAnswering)
{
    TempRoot root;
    FileUtils::WriteTextFile("/etc/vesk/heal.in.progress", "1");
    Engine e;
    ASSERT_TRUE(e.bLoaded && e.bStarted);
    Answer answer = Curl("/data_request?id=reload&Reason=test");
    EXPECT_EQ(answer.sBody, "OK");
    EXPECT_TRUE(e.engine.m_bQuit);
    EXPECT_FALSE(FileUtils::FileExists("/etc/vesk/heal.in.progress"));
    EXPECT_EQ(Curl("/data_request?id=alive").iExit, 52);
}

// A secure unit listens to the loopback address only; the client there is served.
TEST_F(RequestsOwnEngineTest, SecureUnitAdmitsOnlyTheLoopbackAddress)
{
    TempRoot root;
    FileUtils::WriteTextFile("/etc/vesk/vesk.conf", "SecureUnit=1\n");
    Engine e;
    ASSERT_TRUE(e.bLoaded && e.bStarted);
    ASSERT_TRUE(e.engine.m_pUserData->m_bSecureUnit);
    EXPECT_STREQ(mg_get_option(e.engine.m_pWebServer, "acl"), "+127.0.0.1");
    EXPECT_EQ(Curl("/data_request?id=alive").sBody, "OK");
}

// lighttpd holds the port: it is stopped through its pid file, and the server binds on the retry.
TEST_F(RequestsOwnEngineTest, PortTakenStopsLighttpdAndRetries)
{
    TempRoot root;
    int iHolder = socket(AF_INET, SOCK_STREAM, 0);
    int on = 1;
    setsockopt(iHolder, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(3480);
    ASSERT_EQ(bind(iHolder, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)), 0);
    ASSERT_EQ(listen(iHolder, 1), 0);

    // A stand-in lighttpd: a real process named in the pid file, "lighttpd" in its comm file.
    pid_t iChild = fork();
    if (iChild == 0)
    {
        execlp("sleep", "sleep", "30", static_cast<char*>(nullptr));
        _exit(127);
    }
    ASSERT_GT(iChild, 0);
    FileUtils::WriteTextFile("/var/run/lighttpd.pid", std::to_string(iChild) + "\n");
    FileUtils::WriteTextFile("/proc/" + std::to_string(iChild) + "/comm", "lighttpd\n");

    Engine e(false);
    ASSERT_TRUE(e.bLoaded);
    EXPECT_FALSE(e.engine.StartMongoose());
    int iStatus = 0;
    ASSERT_EQ(waitpid(iChild, &iStatus, 0), iChild);
    EXPECT_TRUE(WIFSIGNALED(iStatus) && WTERMSIG(iStatus) == SIGTERM);
    EXPECT_NE(e.engine.m_pAlarmManager->FindAlarmByType(HX::JobHandler_Hubrix::ALARM_RETRY_MONGOOSE, nullptr), -1);

    close(iHolder);
    e.engine.AlarmCallback(HX::JobHandler_Hubrix::ALARM_RETRY_MONGOOSE, nullptr);
    EXPECT_EQ(Curl("/data_request?id=alive").sBody, "OK");
}

// A stale pid file whose process is not lighttpd signals nothing.
TEST_F(RequestsOwnEngineTest, StalePidFileSignalsNothing)
{
    TempRoot root;
    pid_t iChild = fork();
    if (iChild == 0)
    {
        execlp("sleep", "sleep", "30", static_cast<char*>(nullptr));
        _exit(127);
    }
    ASSERT_GT(iChild, 0);
    FileUtils::WriteTextFile("/var/run/lighttpd.pid", std::to_string(iChild));
    FileUtils::WriteTextFile("/proc/" + std::to_string(iChild) + "/comm", "sleep\n");
    Engine e(false);
    EXPECT_FALSE(e.engine.StopLighttpd());
    FileUtils::WriteTextFile("/var/run/lighttpd.pid", "1");
    EXPECT_FALSE(e.engine.StopLighttpd());
    EXPECT_EQ(waitpid(iChild, nullptr, WNOHANG), 0);
    kill(iChild, SIGKILL);
    waitpid(iChild, nullptr, 0);
}
}  // namespace

}  // namespace hxt_Requests_test
