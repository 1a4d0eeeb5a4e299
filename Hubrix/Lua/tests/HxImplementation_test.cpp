// Implementation files: which files are found and parsed, which action records are kept, the Lua
// generated from them (checked by the Lua compiler and loaded into a real state), and the start of
// an implementation on a device.
#include <string>

#include "Devices/UPnPService.h"
#include "Lua/HxImplementation.h"
#include "Lua/ImplAction.h"
#include "Lua/ImplService.h"
#include "Lua/tests/ImplTestFixture.h"

namespace
{
// A valid file with one action.
std::string SmallFile()
{
    return ImplTest::ImplFile("", ImplTest::Action("Go", "<run>return true</run>"));
}

struct FileCase
{
    const char* sCase;
    const char* sRegistered;  // the name the engine registers
    const char* sWritten;     // the file written (null: none)
    bool bDownload, bLzo;
    const char* sText;        // null: SmallFile()
    bool bParsed;
    const char* sLine;        // a level-1 line expected (null: none)
};

const FileCase kFileCases[] = {
    {"not_xml", "I_Bad.xml", "I_Bad.xml", false, false, "this is < not xml", false,
     "HxImplementation::Parse can't parse xml I_Bad.xml"},
    {"only_lzo_in_builtin", "I_Z.xml", "I_Z.xml", false, true, nullptr, true, nullptr},
    {"plain_in_download", "I_D.xml", "I_D.xml", true, false, nullptr, true, nullptr},
    {"lzo_in_download", "I_DZ.xml.lzo", "I_DZ.xml", true, true, nullptr, true, nullptr},
    {"missing", "I_None.xml", nullptr, false, false, nullptr, false, "HxImplementation::Parse can't load /etc/vesk-hx//I_None.xml"},
    {"not_a_bare_name", "../I_Up.xml", nullptr, false, false, nullptr, false,
     "HxImplementation::Parse skipping ../I_Up.xml: not a bare file name"},
};
}  // namespace

TEST_F(ImplTest, FindingAndParsingFiles)
{
    for (const FileCase& c : kFileCases)
    {
        SCOPED_TRACE(c.sCase);
        if (c.sWritten)
            WriteFile(c.sWritten, c.sText ? c.sText : SmallFile(), c.bDownload, c.bLzo);
        HX::HxImplementation* pImpl = Impl(c.sRegistered);
        ASSERT_NE(pImpl, nullptr);
        EXPECT_EQ(pImpl->Parse(), c.bParsed);
        EXPECT_EQ(pImpl->m_bNotParsed, !c.bParsed);
        if (c.sLine)
        {
            EXPECT_EQ(LinesWith(c.sLine).size(), 1u);
        }
        if (c.bParsed)
        {
            HX::ImplService* pService = pImpl->m_hxc_ImplService_Find(m_pService, false);
            ASSERT_NE(pService, nullptr);
            EXPECT_NE(pService->m_hxc_ImplAction.GetString("Go"), nullptr);
        }
    }
    EXPECT_EQ(m_pEngine->m_sMissingFile, "/etc/vesk-hx//I_None.xml");
    // With and without ".lzo": one object.
    EXPECT_EQ(Impl("I_Z.xml"), Impl("I_Z.xml.lzo"));
    EXPECT_EQ(Impl("I_DZ.xml"), Impl("I_DZ.xml.lzo"));

    // A file that did not parse cannot start.
    EXPECT_FALSE(Impl("I_Bad.xml")->StartLua(m_pDevice12, nullptr));
    EXPECT_EQ(LinesWith("HxImplementation::StartLua skipping device 12 implementation valid 0").size(), 1u);
}

TEST_F(ImplTest, ActionRecordsKeptAndDropped)
{
    ASSERT_NE(AddService("urn:x:serviceId:Other1", "S_Other.xml", {"Go"}), nullptr);
    const std::string sActions =
        Action("Go", "<run>return 'first'</run>") +
        Action("Go", "<run>return 'second'</run><job>return 4</job>") +                  // already exists
        Action("Stop", "<timeout>return 1</timeout>") +                                  // cannot parse
        Action("Only", "<incoming>return 4, nil, true</incoming>") +                     // cannot parse
        Action("Ir", "<ir>0000 006D</ir><irtoggle>0000 006E</irtoggle><button>7</button>") +
        Action("Wait", "<job>return 5</job><jobname>Waiting</jobname><icon>w.png</icon><button></button>") +
        Action("Go", "<run>return 1</run>", "urn:x:serviceId:Nobody1") +              // unknown service
        Action("Missing", "<run>return 1</run>") +                                       // unknown action
        Action("Go", "<job>return 4</job>", "urn:x:serviceId:Other1") +
        "<action><name>Go</name><run>return 2</run></action>" +                          // no serviceId
        Action("", "<run>return 3</run>");                                               // no name text
    WriteFile("I_Records.xml", ImplFile("", sActions));
    HX::HxImplementation* pImpl = Impl("I_Records.xml");
    ASSERT_TRUE(pImpl->Parse());

    ASSERT_EQ(pImpl->m_hxc_ImplService.m_iCount, 2);
    EXPECT_STREQ(pImpl->m_hxc_ImplService.m_pszNames[0], impltest::kServiceId);
    EXPECT_STREQ(pImpl->m_hxc_ImplService.m_pszNames[1], "urn:x:serviceId:Other1");
    HX::ImplService* pService = pImpl->m_hxc_ImplService_Find(m_pService, false);
    ASSERT_NE(pService, nullptr);
    std::string sNames;
    for (int i = 0; i < pService->m_hxc_ImplAction.m_iCount; ++i)
        sNames += std::string(pService->m_hxc_ImplAction.m_pszNames[i]) + ";";
    EXPECT_EQ(sNames, "Go;Ir;Wait;");

    auto* pGo = static_cast<HX::ImplAction*>(pService->m_hxc_ImplAction.GetString("Go"));
    EXPECT_EQ(pGo->m_sRun, "return 'first'");
    EXPECT_FALSE(pGo->m_bJob);
    auto* pIr = static_cast<HX::ImplAction*>(pService->m_hxc_ImplAction.GetString("Ir"));
    EXPECT_EQ(pIr->m_sIr, "0000 006D");
    EXPECT_EQ(pIr->m_sIrToggle, "0000 006E");
    EXPECT_EQ(pIr->m_iButton, 7);
    auto* pWait = static_cast<HX::ImplAction*>(pService->m_hxc_ImplAction.GetString("Wait"));
    EXPECT_EQ(pWait->m_sJobName, "Waiting");
    EXPECT_EQ(pWait->m_sIcon, "w.png");
    EXPECT_EQ(pWait->m_iButton, 0);

    const std::string sId = impltest::kServiceId;
    EXPECT_EQ(LinesWith("ImplService::ParseAction " + sId + ":Go already exists").size(), 1u);
    EXPECT_EQ(LinesWith("ImplService::ParseAction " + sId + ":Stop cannot parse").size(), 1u);
    EXPECT_EQ(LinesWith("ImplService::ParseAction " + sId + ":Only cannot parse").size(), 1u);
    // Unknown services and actions, and incomplete records, are passed over without a word.
    EXPECT_EQ(LinesWith("ImplService::ParseAction").size(), 3u);
}

TEST_F(ImplTest, GeneratedLuaInOrderAndAfterFreeDocs)
{
    WriteFile("a.lua", "A = 1\n");
    WriteFile("c.lua", "C = 3\n", true, true);  // only as ".lzo" in the download folder
    const std::string sBody =
        "<functions>local helper = 1\n</functions>"
        "<files>a.lua,missing.lua,../b.lua,c.lua</files>"
        "<startup>start_it</startup>"
        "<settings><protocol>cr</protocol><ioPort>2300</ioPort></settings>"
        "<incoming><lua>seen = hxl_data</lua></incoming>";
    const std::string sActions =
        Action("Go", "<run>return true</run><job>return 4</job>") +
        Action("Wait", "<job>return 5, 10</job><incoming>return 4, nil, true</incoming><timeout>x = 1</timeout>") +
        Action("Ir", "<ir>0000</ir>");
    WriteFile("I_Gen.xml", ImplFile(sBody, sActions));
    HX::HxImplementation* pImpl = Impl("I_Gen.xml");
    ASSERT_TRUE(pImpl->Parse());

    const std::string P = Prefix();
    const std::string sActionFunctions =
        "function " + P + "_Go_run(hxl_device,hxl_settings)\nreturn true\nend\n"
        "function " + P + "_Go_job(hxl_device,hxl_settings,hxl_job)\nreturn 4\nend\n"
        "function " + P + "_Wait_job(hxl_device,hxl_settings,hxl_job)\nreturn 5, 10\nend\n"
        "function " + P + "_Wait_incoming(hxl_device,hxl_settings,hxl_job,hxl_data)\nreturn 4, nil, true\nend\n"
        "function " + P + "_Wait_timeout(hxl_device,hxl_settings)\nx = 1\nend\n";
    const std::string sCode = Generate(pImpl);
    EXPECT_EQ(sCode, "local helper = 1\nA = 1\nC = 3\n" + sActionFunctions +
                         "function hx_incoming(hxl_device,hxl_data)\nseen = hxl_data\nend\n");
    EXPECT_TRUE(pImpl->m_bHasIncoming);
    EXPECT_EQ(pImpl->m_sProtocol, "cr");
    EXPECT_EQ(pImpl->m_iIOPort, 2300);
    EXPECT_EQ(pImpl->m_sStartupFunction, "start_it");
    EXPECT_EQ(LinesWith("HxImplementation::GenerateLua I_Gen.xml skipping ../b.lua: not a bare file name").size(), 1u);
    EXPECT_TRUE(LuacAccepts(sCode));
    ASSERT_TRUE(InstallLua(sCode));
    EXPECT_EQ(Eval12("type(" + P + "_Wait_timeout)"), "function");
    EXPECT_EQ(Eval12("A + C"), "4");

    // Once the document is gone only the action records remain.
    pImpl->FreeDocs();
    const std::string sAgain = Generate(pImpl);
    EXPECT_EQ(sAgain, sActionFunctions);
    EXPECT_TRUE(LuacAccepts(sAgain));
    EXPECT_TRUE(InstallLua(sAgain));
}

TEST_F(ImplTest, EveryGeneratedTextCompilesAndLoads)
{
    const std::string sCases[] = {
        ImplFile("", ""),
        ImplFile("<incoming><lua></lua></incoming>", Action("Ir", "<ir>0000</ir>")),
        ImplFile("<functions>function helper() return 1 end\n</functions>",
                 Action("Go", "<run>return helper() == 1</run>") + Action("Stop", "<job>return</job>")),
        ImplFile("<incoming><lua>if hxl_data == 'x' then return end</lua></incoming>",
                 Action("Wait", "<incoming>return 1</incoming><job>return 5, 1</job>")),
        // Code that does not end its last line: the next piece must still start a line of its own.
        ImplFile("<functions>function helper() return 1 end</functions><files>nonl.lua</files>",
                 Action("Go", "<run>return helper() == NoNewline</run>")),
    };
    WriteFile("nonl.lua", "NoNewline = 1");
    int i = 0;
    for (const std::string& sFile : sCases)
    {
        SCOPED_TRACE(sFile);
        const std::string sName = "I_Each" + std::to_string(i++) + ".xml";
        WriteFile(sName, sFile);
        HX::HxImplementation* pImpl = Impl(sName);
        ASSERT_TRUE(pImpl->Parse());
        const std::string sCode = Generate(pImpl);
        EXPECT_TRUE(LuacAccepts(sCode));
        EXPECT_TRUE(InstallLua(sCode));
    }
}

// ---- Starting an implementation on a device ----

namespace
{
const char kHaDevice1[] = "urn:domovia-com:serviceId:HaDevice1";
}

TEST_F(ImplTest, StartupFunctionFailingSetsTheTaskLine)
{
    struct Case
    {
        const char* sStartup;
        bool bStarted;
        const char* sTask;  // the device's task line afterwards: text|status
    } cases[] = {
        {"return true", true, "Running Lua Startup|0"},
        {"return false", false, "Startup Lua Failed|2"},
        {"return false, 'Cable unplugged', 'Plugin'", false, "Cable unplugged|2"},
        {"error('boom')", false, "Startup Lua Failed|2"},
    };
    int i = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.sStartup);
        const std::string sName = "I_Start" + std::to_string(i++) + ".xml";
        WriteFile(sName, ImplFile(std::string("<startup>start_it</startup><functions>function start_it(dev) ") +
                                      c.sStartup + " end\n</functions>",
                                  ""));
        HX::HxImplementation* pImpl = Impl(sName);
        ASSERT_TRUE(pImpl->Parse());
        ASSERT_TRUE(InstallLua(Generate(pImpl)));
        HX::LuaInterface* pLua = m_pInterface12->m_pLuaInterface;
        EXPECT_EQ(pImpl->StartLua(m_pDevice12, pLua), c.bStarted);
        const int iSlot = m_pInterface12->m_iStartupTask;
        ASSERT_GE(iSlot, 0);
        HX::hxc& tasks = m_pEngine->m_hxc_StartupTasks;
        // One line for the device, named after it (until Lua names it itself).
        if (i == 1)
        {
            EXPECT_STREQ(tasks.m_pszNames[iSlot], "Plugin[12]");
        }
        EXPECT_EQ(std::string(static_cast<char*>(tasks.m_pPointers[iSlot])) + "|" + std::to_string(tasks.m_piKeys[iSlot]),
                  c.sTask);
    }
    EXPECT_EQ(m_pEngine->m_hxc_StartupTasks.m_iCount, 1);
    EXPECT_EQ(LinesWith("HxImplementation::StartLua running startup code for 12 start_it failed").size(), 3u);
}

TEST_F(ImplTest, PortsResolvedAndClaimedOncePerHostAndPort)
{
    WriteFile("I_Port.xml", ImplFile("<settings><protocol>cr</protocol><ioPort>2300</ioPort></settings>", ""));
    HX::HxImplementation* pImpl = Impl("I_Port.xml");
    ASSERT_TRUE(pImpl->Parse());
    Generate(pImpl);

    // Device 2 (10.0.0.6) has a Lua side of its own for this test; device 12 reaches its equipment
    // through device 3, a network serial-port device (10.0.0.9) whose IOPort is 4001.
    auto* pDevice2 = new HX::Device_Hubrix(m_pUserData->m_hxc_Device_Basic_Find(2));
    m_pEngine->m_hxc_Device_Hubrix.Assign(pDevice2, 2, "uuid:two", false, 0);
    auto* pDevice3 = new HX::Device_Hubrix(m_pUserData->m_hxc_Device_Basic_Find(3));
    m_pEngine->m_hxc_Device_Hubrix.Assign(pDevice3, 3, "uuid:three", false, 0);
    m_pUserData->m_hxc_Device_Basic_Find(12)->SetVariable(kHaDevice1, "IODevice", "3");
    m_pUserData->m_hxc_Device_Basic_Find(3)->SetVariable(kHaDevice1, "IOPort", "4001");

    pImpl->StartLua(m_pDevice12, nullptr);
    EXPECT_EQ(m_pDevice12->m_sProtocol, "cr");
    EXPECT_EQ(LinesWith("HxImplementation::StartLua device: 12 file:I_Port.xml startup: pLuaInterface: (nil) ip: "
                        "10.0.0.9 port 4001 protocol: cr")
                  .size(),
              1u);
    // Device 2 has no port of its own: the implementation's ioPort.
    pImpl->StartLua(pDevice2, nullptr);
    EXPECT_EQ(LinesWith("ip: 10.0.0.6 port 2300 protocol: cr").size(), 1u);

    // Device 3 resolves to 10.0.0.9:4001 too, which device 12 holds (even though its port did not
    // open: the claim stays).
    m_pUserData->m_hxc_Device_Basic_Find(3)->SetVariable(kHaDevice1, "IODevice", "3");
    EXPECT_FALSE(pImpl->StartLua(pDevice3, nullptr));
    EXPECT_EQ(LinesWith("HxImplementation::StartLua device 3 is using io 10.0.0.9:4001 already used by 12").size(), 1u);
    // The same device again is no conflict with itself.
    pImpl->StartLua(m_pDevice12, nullptr);
    EXPECT_EQ(LinesWith("already used by").size(), 1u);

    HX::hxc& ports = m_pEngine->m_hxc_IOPort_InUse;
    std::string sClaims;
    for (int i = 0; i < ports.m_iCount; ++i)
        sClaims += std::string(ports.m_pszNames[i]) + ":" + std::to_string(ports.m_piKeys[i]) + ";";
    EXPECT_EQ(sClaims, "10.0.0.9:4001;10.0.0.6:2300;10.0.0.9:4001;");
}
