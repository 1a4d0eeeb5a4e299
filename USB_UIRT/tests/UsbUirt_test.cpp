// The transceiver driver against the stand-in of its driver library and the transceiver simulator
// (tests/uirt_sim.py) on a pseudo-terminal: the library is copied to "/usr/lib/uuirtdrv.so" under
// the test root, the USB serial driver's port list names "/dev/ttyUSB2", and that path is the
// simulator's link to its pseudo-terminal. The simulator's behaviour comes from "uirt.json" under
// the root; it logs every frame both ways to "uirt.log".
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <functional>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Devices/UPnPActionWrapper.h"
#include "Devices/tests/ActionRequest.h"
#include "Engine/Device_Hubrix.h"
#include "KolderRoot.h"
#include "Devices/ProntoCodes.h"
#include "USB_UIRT/USB_UIRT.h"
#include "KolderUtils/tests/WaitFor.h"
#include "USB_UIRT/tests/IrFixture.h"
#include "tests/SimProcess.h"

namespace
{
const char kUirtType[] = "urn:schemas-domovia-com:device:USBUIRT:1";
const char kUirtId[] = "urn:domovia-com:serviceId:USBUIRT1";
const char kTransmitter[] = "urn:domovia-com:serviceId:IrTransmitter1";
const char kCode[] = "0000 006D 0002 0000 0010 0020 0030 0040";
const char kUsbSerial[] =
    "usbserinfo:1.0 driver:2.0\n"
    "0: module:ftdi_sio name:\"FTDI USB Serial Device\" vendor:0403 product:6001 num_ports:1 port:0 path:usb-1\n"
    "2: module:ftdi_sio name:\"FTDI USB Serial Device\" vendor:0403 product:f850 num_ports:1 port:0 path:usb-2\n";

// A Pronto text as the simulator decodes it: upper case, one blank between words.
std::string Normal(const std::string& sCode)
{
    std::istringstream in(sCode);
    std::string sWord, sOut;
    while (in >> sWord)
    {
        std::transform(sWord.begin(), sWord.end(), sWord.begin(), [](unsigned char c) { return char(toupper(c)); });
        sOut += (sOut.empty() ? "" : " ") + sWord;
    }
    return sOut;
}

class UirtTest : public irtest::IrTest
{
protected:
    void SetUp() override
    {
        IrTest::SetUp();
        ResetProntoEncoderForTest();
        std::filesystem::create_directories(m_sDir + "/usr/lib");
        std::filesystem::create_directories(m_sDir + "/var/run");
        std::filesystem::create_directories(m_sDir + "/dev");
        std::filesystem::create_directories(m_sDir + "/proc/tty/driver");
        InstallLibrary(HX_UUIRTDRV);
        Table("{}");
        ASSERT_TRUE(hxtest::StartSimProcess({HX_PYTHON3, HX_UIRT_SIM, "--link", m_sDir + "/dev/ttyUSB2", "--table",
                                             m_sDir + "/uirt.json", "--log", m_sDir + "/uirt.log", "--time", "300"},
                                            m_pidSim));
        m_sTerminal = std::filesystem::read_symlink(m_sDir + "/dev/ttyUSB2");
    }

    void TearDown() override
    {
        if (m_pEngine && m_pEngine->m_pUSB_UIRT == m_pDriver)
            m_pEngine->m_pUSB_UIRT = nullptr;  // the test's, not the engine's to delete
        delete m_pDriver;
        m_pDriver = nullptr;
        hxtest::StopSimProcess(m_pidSim);
        KolderClock::Reset();
        ResetProntoEncoderForTest();
        IrTest::TearDown();
    }

    void InstallLibrary(const char* sBuilt)
    {
        const std::string sPath = m_sDir + "/usr/lib/uuirtdrv.so";
        std::filesystem::copy_file(sBuilt, sPath, std::filesystem::copy_options::overwrite_existing);
        chmod(sPath.c_str(), 0755);
    }

    // The simulated transceiver's behaviour (JSON, read at its every command); the port list names
    // its port.
    void Table(const std::string& sTable)
    {
        std::ofstream(m_sDir + "/uirt.json") << sTable;
        std::ofstream(m_sDir + "/proc/tty/driver/usbserial") << kUsbSerial;
    }

    // The transceiver unplugged (its port gone) and plugged in again.
    void Unplug() { std::filesystem::remove(m_sDir + "/dev/ttyUSB2"); }
    void Plug()
    {
        std::error_code e;
        std::filesystem::create_symlink(m_sTerminal, m_sDir + "/dev/ttyUSB2", e);
    }

    // What the transceiver made of the host's frames, in order ("version", "receive mode",
    // "learn mode", "transmit <repeat> <Pronto text>", ...; not the line's settings).
    std::vector<std::string> DeviceLog()
    {
        std::vector<std::string> out;
        for (const std::string& sLine : ReadLines(m_sDir + "/uirt.log"))
        {
            std::istringstream in(sLine);
            std::string sWho, sHex, sMeaning;
            in >> sWho >> sHex;
            std::getline(in >> std::ws, sMeaning);
            if (sWho == "host" && sMeaning.compare(0, 5, "line ") != 0)
                out.push_back(sMeaning);
        }
        return out;
    }

    bool LogHas(const std::string& sLine)
    {
        const std::vector<std::string> lines = ReadLines(m_sDir + "/uirt.log");
        return std::find(lines.begin(), lines.end(), sLine) != lines.end();
    }

    // A learn entry of the table: the code's burst seen iBursts times, every iEveryMs ms.
    static std::string Learn(const std::string& sPronto, int iBursts = 4, const std::string& sJitter = "[]",
                             int iEveryMs = 10)
    {
        return "{\"pronto\": \"" + sPronto + "\", \"bursts\": " + std::to_string(iBursts) +
               ", \"every_ms\": " + std::to_string(iEveryMs) + ", \"jitter\": " + sJitter + "}";
    }

    // A "USB UIRT" device with its companion, as a start after the first connect finds it.
    HX::Device_Hubrix* AddUirtDevice(const char* sPort)
    {
        HX::Device_Basic* p = m_pUserData->CreateDevice(kUirtType, "1", "USB UIRT", "D_USB_UIRT.xml", nullptr, nullptr,
                                                        nullptr, nullptr, 0, 0, 0, nullptr, 0);
        p->SetVariable(kUirtId, "ComPort", sPort);
        auto* pHubrix = new HX::Device_Hubrix(p);
        m_pEngine->m_hxc_Device_Hubrix.Assign(pHubrix, p->m_iDevice_Num, "uuid:uirt", false, 0);
        return pHubrix;
    }

    HX::USB_UIRT* Driver()
    {
        delete m_pDriver;
        m_pDriver = new HX::USB_UIRT(m_pEngine.get());
        return m_pDriver;
    }

    // An opened driver on the stand-in.
    HX::USB_UIRT* Opened()
    {
        HX::USB_UIRT* p = Driver();
        EXPECT_TRUE(p->OpenPort("/dev/ttyUSB2"));
        return p;
    }

    char LearnState()
    {
        KolderLock lock(&m_pEngine->m_mutexVariable, __FILE__, __LINE__);
        return m_pEngine->m_cIrLearning;
    }

    // Waits (real time, bounded) until the learn state is cState.
    bool WaitState(char cState)
    {
        return hxtest::WaitFor([&] { return LearnState() == cState; });
    }

    bool WaitLine(const std::string& sPart)
    {
        return hxtest::WaitFor([&] { return !LinesWith(sPart).empty(); });
    }

    HX::USB_UIRT* m_pDriver = nullptr;
    pid_t m_pidSim = -1;
    std::string m_sTerminal;  // the pseudo-terminal behind /dev/ttyUSB2
};

const std::vector<std::string> kOpened = {"version", "receive mode"};

TEST_F(UirtTest, StartWithoutTransceiverIsNoFailure)
{
    std::ofstream(m_sDir + "/proc/tty/driver/usbserial") << "usbserinfo:1.0 driver:2.0\n";
    HX::USB_UIRT* p = Driver();
    EXPECT_TRUE(p->Start());
    EXPECT_EQ(p->m_pDevice_Hubrix, nullptr);
    EXPECT_FALSE(LinesWith("USB_UIRT::Start not existant").empty());
}

TEST_F(UirtTest, FirstConnectCreatesTheInvisibleDevice)
{
    HX::USB_UIRT* p = Driver();
    EXPECT_TRUE(p->Start());
    HX::Device_Basic* pDevice = m_pUserData->m_hxc_Device_Basic_FindByType(kUirtType);
    ASSERT_NE(pDevice, nullptr);
    EXPECT_TRUE(pDevice->m_bInvisible);
    EXPECT_EQ(pDevice->m_sDescription, "USB UIRT");
    EXPECT_STREQ(pDevice->GetVariable(kUirtId, "ComPort", true), "/dev/ttyUSB2");
    EXPECT_FALSE(LinesWith("Reload: USB UIRT first connect").empty());
    // The stand-in set the line up as the transceiver's, asked its version and put it to receiving.
    EXPECT_TRUE(LogHas("host - line 312500 8N1 raw"));
    EXPECT_EQ(DeviceLog(), kOpened);
}

TEST_F(UirtTest, KnownDeviceOpensItsPortOrMovesAndReloads)
{
    AddUirtDevice("/dev/ttyUSB2");
    HX::USB_UIRT* p = Driver();
    EXPECT_TRUE(p->Start());
    EXPECT_NE(p->m_pDevice_Hubrix, nullptr);
    EXPECT_TRUE(LinesWith("Reload:").empty());
    // The opened transceiver heads the list of IR transmitters that "irtx" shows.
    EXPECT_EQ(m_pUserData->m_sIrTransmitters, std::to_string(p->m_pDevice_Hubrix->m_pDevice_Basic->m_iDevice_Num) + ",");

    // On a port that is not the transceiver's, only its own port is cleared and searched again.
    HX::Device_Hubrix* pMoved = p->m_pDevice_Hubrix;
    pMoved->m_pDevice_Basic->SetVariable(kUirtId, "ComPort", "/dev/ttyUSB7");
    p = Driver();
    EXPECT_TRUE(p->Start());
    EXPECT_FALSE(LinesWith("Reload: USB UIRT on wrong port Critical 1").empty());
    EXPECT_STREQ(pMoved->m_pDevice_Basic->GetVariable(kUirtId, "ComPort", true), "/dev/ttyUSB2");

    // Gone altogether: a failed start, recorded as a failed start-up task.
    std::ofstream(m_sDir + "/proc/tty/driver/usbserial") << "usbserinfo:1.0 driver:2.0\n";
    pMoved->m_pDevice_Basic->SetVariable(kUirtId, "ComPort", "/dev/ttyUSB7");
    p = Driver();
    EXPECT_FALSE(p->Start());
    EXPECT_FALSE(LinesWith("USB_UIRT::Start failed device").empty());
}

TEST_F(UirtTest, OpenRefusals)
{
    struct Case
    {
        const char* sName;
        std::function<void()> prepare;
        const char* sLine;
    };
    const std::string sMarker = m_sDir + "/var/run/opening_uuirt";
    const std::string sVictim = m_sDir + "/victim";
    const std::vector<Case> cases = {
        {"stale marker", [&] { std::ofstream(sMarker) << "1"; }, "never finished"},
        {"marker symlink", [&] {
             std::ofstream(sVictim) << "keep";
             symlink(sVictim.c_str(), sMarker.c_str());
         },
         "never finished"},
        {"other version", [&] { InstallLibrary(HX_UUIRTDRV_V2); }, "ERROR: Invalid uuirtdrv version!"},
        {"world-writable library", [&] { chmod((m_sDir + "/usr/lib/uuirtdrv.so").c_str(), 0757); },
         "ERROR: Unable to load uuirtdrv,dll!"},
        {"no answer", [&] { Table("{\"silent\": true}"); },
         "Unable to communicate with USB-UIRT device /dev/ttyUSB2!"},
        {"firmware", [&] { Table("{\"version\": [1, 2, 2, 0, 14, 12, 26]}"); }, "firmware is not compatible"},
        {"no device", [&] { Unplug(); }, "Unable to connect to USB-UIRT device on /dev/ttyUSB2!"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.sName);
        InstallLibrary(HX_UUIRTDRV);
        Table("{}");
        Plug();
        c.prepare();
        EXPECT_FALSE(Driver()->OpenPort("/dev/ttyUSB2"));
        EXPECT_FALSE(LinesWith(c.sLine).empty());
        struct stat st;
        EXPECT_NE(lstat(sMarker.c_str(), &st), 0) << "the marker stays";
    }
    std::ifstream in(sVictim);
    std::string s;
    std::getline(in, s);
    EXPECT_EQ(s, "keep");
    // After the stale marker is gone the next start opens.
    InstallLibrary(HX_UUIRTDRV);
    Table("{}");
    Plug();
    EXPECT_TRUE(Driver()->OpenPort("/dev/ttyUSB2"));
}

TEST_F(UirtTest, TransmitConvertsRc5AndSendsOthersUnchanged)
{
    HX::USB_UIRT* p = Opened();
    EXPECT_TRUE(p->SendIR("5000 0073 0000 0001 0000 0001", 2));
    EXPECT_TRUE(p->SendIR(kCode, 4));
    ResetProntoEncoderForTest();
    const std::string sRaw = ConvertRC5_6("5000 0073 0000 0001 0000 0001");
    ASSERT_FALSE(sRaw.empty());
    EXPECT_EQ(DeviceLog(), (std::vector<std::string>{"version", "receive mode", "transmit 2 " + Normal(sRaw),
                                                     std::string("transmit 4 ") + kCode}));

    // A transceiver that refuses the transmit: it fails with its line, nothing else happens.
    Table("{\"transmit\": \"fail\"}");
    EXPECT_FALSE(p->SendIR(kCode, 1));
    EXPECT_FALSE(LinesWith("USB_UIRT::SendIR transmit failed sending").empty());
}

TEST_F(UirtTest, ActionsAndTheirRepeatCounts)
{
    Serve({{"/codesets/I_Codeset_1200.xml.lzo", CodesetFile({{1, kCode, "", ""}})}});
    HX::USB_UIRT* p = Opened();
    HX::Device_Hubrix ir(m_pIr);
    struct Case
    {
        const char* sService;
        const char* sAction;
        std::string sArguments;
        std::string sSent;  // "" when nothing reaches the device
        const char* sError;
    };
    const std::string sIrDevice = irtest::kIrDevice;
    const std::vector<Case> cases = {
        {kTransmitter, "SendProntoCode", std::string("<ProntoCode>") + kCode + "</ProntoCode>", "transmit 5 ", ""},
        {kTransmitter, "SendProntoCode", "", "", "Unknown USB_UIRT Service"},
        {irtest::kIrDevice, "SendCode", "<Codeset>1200</Codeset><Button>1</Button>", "transmit 3 ", ""},
        {irtest::kIrDevice, "SendCode", "<Codeset>0</Codeset><Button>1</Button><Repeat>0</Repeat>", "transmit 0 ", ""},
        {irtest::kIrDevice, "SendCode", "<Codeset>1200</Codeset><Button>9</Button>", "",
         "Unknown USB_UIRT Codeset/Button"},
        {irtest::kIrDevice, "SendCode", "<Codeset>1200</Codeset>", "", "Unknown USB_UIRT Codeset/Button"},
        {"urn:x:serviceId:Other1", "SendCode", "", "", "Unknown USB_UIRT Service"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.sAction) + " " + c.sArguments);
        std::filesystem::remove(m_sDir + "/uirt.log");
        hxtest::ActionRequest request(
            c.sService, c.sAction, hxtest::ActionRequest::Document(c.sAction, "urn:x:service:T:1", c.sArguments).c_str());
        HX::UPnPActionWrapper wrapper(request.m_pRequest, m_pEngine.get());
        p->HandleActionRequest(&ir, &wrapper);
        if (c.sSent.empty())
        {
            EXPECT_TRUE(DeviceLog().empty());
            EXPECT_EQ(request.ErrCode(), -115);
            EXPECT_EQ(request.ErrStr(), c.sError);
        }
        else
        {
            EXPECT_EQ(DeviceLog(), std::vector<std::string>{c.sSent + kCode});
            EXPECT_EQ(request.ErrCode(), 0);
        }
    }
}

TEST_F(UirtTest, LearnGivesProgressThenTheCode)
{
    // Four bursts, the last one's first pulse 8 carrier periods longer: three of four agree.
    Table("{\"learn\": [" + Learn(kCode, 4, "[0, 0, 0, 8]") + "]}");
    HX::USB_UIRT* p = Opened();
    ASSERT_TRUE(p->StartLearning(30));
    ASSERT_TRUE(WaitState(3));
    EXPECT_EQ(m_pEngine->m_sLastLearnedIr, kCode);
    EXPECT_EQ(m_pEngine->m_iIrLearnProgress, 100u);
    EXPECT_EQ(m_pEngine->m_iIrLearnQuality, 75u);
    // 38.03 kHz, carried as a period of 26.3 us.
    EXPECT_EQ(m_pEngine->m_iIrLearnFrequency, 38023u);
    EXPECT_EQ(LinesWith("UIRT-Learn Progress:").size(), 4u);
    EXPECT_FALSE(p->m_bLearning);
    // Learned, the transceiver goes back to receiving.
    EXPECT_EQ(DeviceLog(), (std::vector<std::string>{"version", "receive mode", "learn mode", "receive mode"}));
}

TEST_F(UirtTest, BurstsRightBehindTheLearnModeReplyAreLearned)
{
    // The transceiver reports what it sees at once, in the same read as its reply to learn mode,
    // before the host's command has taken that reply.
    Table("{\"learn\": [" + Learn(kCode, 4, "[]", 0) + "]}");
    HX::USB_UIRT* p = Opened();
    ASSERT_TRUE(p->StartLearning(30));
    ASSERT_TRUE(WaitState(3));
    EXPECT_EQ(m_pEngine->m_sLastLearnedIr, kCode);
}

TEST_F(UirtTest, LearnedTextThatIsNoProntoCodeFails)
{
    // A code too long for the learn buffer arrives cut off: no Pronto text.
    std::string sLong = "0000 006D 0258 0000";
    for (int i = 0; i < 600; ++i)
        sLong += " 0010 0020";
    Table("{\"learn\": [" + Learn(sLong) + "]}");
    HX::USB_UIRT* p = Opened();
    ASSERT_TRUE(p->StartLearning(30));
    ASSERT_TRUE(WaitState(2));
    EXPECT_TRUE(m_pEngine->m_sLastLearnedIr.empty());
}

TEST_F(UirtTest, EmptyLearnRestartsAfterThePause)
{
    KolderClock::Freeze(1700000000);
    Table("{\"learn\": [" + Learn("0000 006D 0000 0000") + ", " + Learn(kCode) + "]}");
    HX::USB_UIRT* p = Opened();
    ASSERT_TRUE(p->StartLearning(30));
    // The line is written once the pause has begun, so the clock moves only after it.
    ASSERT_TRUE(WaitLine("USB_UIRT::LearningThread restarting..."));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(LearnState(), 1);
    KolderClock::Advance(3000);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(LearnState(), 1) << "restarted before 3.1 s";
    KolderClock::Advance(200);
    ASSERT_TRUE(WaitState(3));
    EXPECT_EQ(m_pEngine->m_sLastLearnedIr, kCode);
}

TEST_F(UirtTest, WatchdogExpiresALearnAfterSixtySeconds)
{
    KolderClock::Freeze(1700000000);
    HX::USB_UIRT* p = Opened();
    ASSERT_TRUE(p->StartLearning(30));
    KolderClock::Advance(59000);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(LearnState(), 1);
    KolderClock::Advance(1000);
    ASSERT_TRUE(WaitState(2));
    EXPECT_FALSE(LinesWith("Forceful expire of learn.").empty());
    // Nothing seen: the expired learn puts the transceiver back to receiving.
    EXPECT_EQ(DeviceLog(), (std::vector<std::string>{"version", "receive mode", "learn mode", "receive mode"}));
}

TEST_F(UirtTest, SecondLearnReplacesTheFirstAndTransmitStopsALearn)
{
    HX::USB_UIRT* p = Opened();
    ASSERT_TRUE(p->StartLearning(30));
    ASSERT_TRUE(p->StartLearning(30));
    // The first learn's end never touches the second.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(LearnState(), 1);
    EXPECT_TRUE(p->m_bLearning);
    EXPECT_EQ(DeviceLog(),
              (std::vector<std::string>{"version", "receive mode", "learn mode", "receive mode", "learn mode"}));

    EXPECT_TRUE(p->SendIR(kCode, 1));
    EXPECT_EQ(LearnState(), 2);
    delete m_pDriver;  // joins the stopped learn
    m_pDriver = nullptr;
    const std::vector<std::string> log = DeviceLog();
    EXPECT_EQ(std::count(log.begin(), log.end(), "receive mode"), 3);
    EXPECT_EQ(std::count(log.begin(), log.end(), std::string("transmit 1 ") + kCode), 1);
}

// A learn report as the transceiver sends it: length, carrier period, on and off times, checksum.
std::string LearnReportHex()
{
    const std::vector<unsigned> body = {0x00, 0x69, 0x00, 0x10, 0x00, 0x20};
    std::vector<unsigned> report = {0x00, unsigned(body.size())};
    report.insert(report.end(), body.begin(), body.end());
    unsigned sum = 0;
    for (unsigned c : report)
        sum += c;
    report.push_back((0x100 - (sum & 0xFF)) & 0xFF);
    std::string s;
    char sByte[3];
    for (unsigned c : report)
    {
        snprintf(sByte, sizeof(sByte), "%02x", c);
        s += sByte;
    }
    return s;
}

TEST_F(UirtTest, BytesThatAreNoReplyNeverMakeARefusedTransmitSucceed)
{
    std::string sNoise;
    for (int i = 0; i < 64; ++i)
        sNoise += (i % 3 == 0) ? "21" : (i % 3 == 1) ? "20" : "fe";
    // What the line holds when the next transmits go out: left waiting by the transceiver after a
    // good transmit ("late"), sent right before each reply ("stray"), or the whole reply to a
    // transmit that came after the driver had given up waiting for it, while the next transmit
    // waits for its own; or the reply the driver waits for never comes at all.
    struct Case
    {
        const char* sName;
        std::string sLate;      // hex left waiting before the refused transmits
        std::string sStray;     // hex sent right before each refused transmit's reply
        std::string sFirst{};   // the transceiver for one transmit before the refusals ("": none)
        int iRefusalMs = 0;     // each refusal comes this long after its frame
        bool bEngine = false;   // the refused transmits are asked for through the request "ir"
    };
    const std::vector<Case> cases = {
        {"one stray done byte waiting", "21", ""},
        {"64 noise bytes waiting", sNoise, ""},
        {"a learn report come too late", LearnReportHex(), ""},
        {"a stray done byte before each refusal", "", "21"},
        {"a stray transmitting byte before each refusal", "", "20"},
        // The driver waits 1 s and the few milliseconds the code takes.
        {"a whole transmit reply come after the wait", "", "", "{\"transmit_ms\": 1150}", 300},
        {"a whole transmit reply come after the wait, refusal through the engine", "", "",
         "{\"transmit_ms\": 1150}", 300, true},
        {"a transmit never answered", "", "", "{\"silent\": true}", 300},
    };
    HX::USB_UIRT* p = Opened();
    m_pEngine->m_pUSB_UIRT = p;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.sName);
        if (!c.sLate.empty())
        {
            Table("{\"late\": {\"hex\": \"" + c.sLate + "\", \"ms\": 100}}");
            ASSERT_TRUE(p->SendIR(kCode, 1));
            ASSERT_TRUE(hxtest::WaitFor([&] { return LogHas("device " + c.sLate + " late"); }));
        }
        if (!c.sFirst.empty())
        {
            // Whether a late one reads as sent depends on how late the driver looks; what matters
            // is that its reply is never taken for the next one's.
            Table(c.sFirst);
            p->SendIR(kCode, 1);
        }
        Table("{\"transmit\": \"fail\", \"stray\": \"" + c.sStray +
              "\", \"transmit_ms\": " + std::to_string(c.iRefusalMs) + "}");
        for (int i = 0; i < 4; ++i)
        {
            if (c.bEngine)
                EXPECT_EQ(Ir(std::string("action=test&code=") + kCode), "ERROR") << "refused transmit " << i;
            else
                EXPECT_FALSE(p->SendIR(kCode, 1)) << "refused transmit " << i;
        }
        // Nothing of it is left for the codes that the transceiver takes again.
        Table("{}");
        EXPECT_TRUE(p->SendIR(kCode, 1));
        EXPECT_TRUE(p->SendIR(kCode, 2));
    }
}

// Hex of n bytes of line noise, the same for every run.
std::string NoiseHex(size_t n, unsigned iSeed)
{
    std::mt19937 random(iSeed);
    std::string s;
    char sByte[3];
    for (size_t i = 0; i < n; ++i)
    {
        snprintf(sByte, sizeof(sByte), "%02x", unsigned(random() & 0xFF));
        s += sByte;
    }
    return s;
}

TEST_F(UirtTest, NoiseBeforeTheReportsNeverStallsALearn)
{
    // What the line carries between learn mode's reply and the four reports of the code. A length
    // read from noise promises a report that never comes whole; the reports behind it still teach
    // the code, long before the learn's watchdog.
    struct Case
    {
        const char* sName;
        std::string sNoise;  // hex
    };
    const std::vector<Case> cases = {
        {"two bytes that read as a 64-byte report", "0040"},
        {"two bytes that read as the longest report", "2004"},
        {"a report cut short", LearnReportHex().substr(0, 10)},
        {"1 KB of random noise", NoiseHex(1024, 1)},
        {"4 KB of random noise", NoiseHex(4096, 2)},
        // Random noise also holds lengths whose reports happen to sum right, here one and two; the
        // carriers they give are none that a receiver sees.
        {"4 KB of random noise with a report that sums right", NoiseHex(4096, 1)},
        {"8 KB of random noise with two reports that sum right", NoiseHex(8192, 5)},
    };
    // Each learn takes the next entry.
    std::string sLearns;
    for (const Case& c : cases)
    {
        std::string sEntry = Learn(kCode);
        sEntry.insert(sEntry.size() - 1, ", \"noise\": \"" + c.sNoise + "\"");
        sLearns += (sLearns.empty() ? "" : ", ") + sEntry;
    }
    Table("{\"learn\": [" + sLearns + "]}");
    HX::USB_UIRT* p = Opened();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.sName);
        {
            KolderLock lock(&m_pEngine->m_mutexVariable, __FILE__, __LINE__);
            m_pEngine->m_sLastLearnedIr.clear();
        }
        ASSERT_TRUE(p->StartLearning(30));
        ASSERT_TRUE(WaitState(3));
        EXPECT_EQ(m_pEngine->m_sLastLearnedIr, kCode);
        EXPECT_EQ(m_pEngine->m_iIrLearnQuality, 100u);
        ASSERT_TRUE(hxtest::WaitFor([&] { return !p->m_bLearning; }));
    }
}

TEST_F(UirtTest, ReceivedCodesReachTheCallback)
{
    // The transceiver reports the codes it sees once it is receiving; the stand-in keeps those that
    // come before the callback is registered.
    Table("{\"receive\": [\"0A1B2C3D4E5F\", \"000000000001\"]}");
    Opened();
    ASSERT_TRUE(WaitLine("UIRT-IR Receive: Code = 000000000001, UserData = a5a5a5a5!!!"));
    EXPECT_EQ(LinesWith("UIRT-IR Receive: Code = 0A1B2C3D4E5F, UserData = a5a5a5a5!!!").size(), 1u);
}
}  // namespace
