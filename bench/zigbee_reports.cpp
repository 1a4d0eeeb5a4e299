// bench_zigbee_reports: Report Attributes frames per second through the whole receive path: the
// coordinator's framed bytes on a pseudo-terminal, our radio library's tick (deframing, the report
// queue, the callbacks), the job handler's receiveFrame, the network's generic handling, the node,
// the On/Off cluster and the device variable (the "Variable" lock, the user data marked dirty), on
// 100 nodes. Against it, the same variable changes made directly with Device_Basic::SetVariable,
// the two interleaved round by round (A B A B). Prints min/median/max, the ratio of the medians,
// and the path's rate against the coordinator link's 150 frames/s.
//
// The coordinator is played in-process on the pseudo-terminal's other end (it answers the
// library's start-up requests and writes the reports), so the figure is the engine's, not a
// simulator's. Frames go in bursts of one report per node, each burst awaited before the next,
// as a busy network would deliver them. Build without sanitizers for figures worth comparing.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Devices/Device_Basic.h"
#include "Engine/Device_Hubrix.h"
#include "Engine/JobHandler_Hubrix.h"
#include "FileUtils.h"
#include "ZBQueloFraming.h"
#include "UserData/UserData.h"
#include "Zigbee/Zigbee.h"
#include "Zigbee/ZigbeeDeviceTable.h"
#include "Zigbee/ZigbeeJobHandler.h"
#include "Zigbee/Node/ZigbeeNode.h"
#include "bench_root.h"

namespace
{
const char kUsage[] =
    "usage: bench_zigbee_reports [rounds] [bursts per round]\n"
    "  Report Attributes frames (one burst: one report to each of 100 nodes) from the coordinator's\n"
    "  bytes to the device variables, against the same changes made with Device_Basic::SetVariable,\n"
    "  interleaved. Prints frames/s as min/median/max, the ratio, and the rate against 150 frames/s.\n"
    "  Defaults: 5 rounds, 20 bursts.\n";

const char kSwitch[] = "urn:upnp-org:serviceId:SwitchPower1";
const int kNodes = 100;
const double kLinkRate = 150.0;
using Clock = std::chrono::steady_clock;

// The coordinator's side of the link: answers the library's requests, writes reports.
class Coordinator
{
public:
    explicit Coordinator(int fd) : m_fd(fd), m_thread([this] { Loop(); }) {}
    ~Coordinator()
    {
        m_bStop = true;
        m_thread.join();
    }
    void Write(const std::vector<uint8_t>& bytes)
    {
        size_t off = 0;
        while (off < bytes.size())
        {
            ssize_t n = write(m_fd, bytes.data() + off, bytes.size() - off);
            if (n > 0)
                off += (size_t)n;
            else
                std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }

private:
    void Answer(const uint8_t* pBody, size_t iLength)
    {
        if (iLength < 1)
            return;
        std::vector<uint8_t> answer = {uint8_t(pBody[0] | ZBQueloFraming::kAnswer), 0};
        const std::vector<uint8_t> mac = {1, 2, 3, 4, 5, 6, 7, 8}, epan = {8, 7, 6, 5, 4, 3, 2, 1};
        switch (pBody[0])
        {
        case ZBQueloFraming::kInit:
            for (char c : std::string("bench 1.0"))
                answer.push_back((uint8_t)c);
            break;
        case ZBQueloFraming::kNetworkInfo:
            answer.insert(answer.end(), {1, 15, 0x34, 0x12});
            answer.insert(answer.end(), mac.begin(), mac.end());
            answer.insert(answer.end(), epan.begin(), epan.end());
            break;
        case ZBQueloFraming::kForm:
            answer.insert(answer.end(), {15, 0x34, 0x12});
            answer.insert(answer.end(), epan.begin(), epan.end());
            break;
        case ZBQueloFraming::kSend:
            answer.push_back(iLength > 10 ? pBody[10] : 0);
            break;
        default: break;
        }
        Write(ZBQueloFraming::Encode(answer));
    }
    void Loop()
    {
        ZBQueloFraming::Deframer deframer([this](const uint8_t* p, size_t n) { Answer(p, n); },
                                          [](const std::string&) {});
        uint8_t buf[4096];
        while (!m_bStop)
        {
            struct pollfd pfd = {m_fd, POLLIN, 0};
            if (poll(&pfd, 1, 20) > 0)
            {
                ssize_t n = read(m_fd, buf, sizeof(buf));
                if (n > 0)
                    deframer.Feed(buf, (size_t)n);
            }
        }
    }
    int m_fd;
    std::atomic<bool> m_bStop{false};
    std::thread m_thread;
};

// One Report Attributes of On/Off from a node.
std::vector<uint8_t> ReportFrame(uint16_t iSender, uint8_t cSeq, uint8_t cValue)
{
    std::vector<uint8_t> zcl = {0x18, cSeq, 0x0A, 0x00, 0x00, 0x10, cValue};
    std::vector<uint8_t> body = {ZBQueloFraming::kIncoming, 0x04, 0x01, 0x06, 0x00, 1, 1, 0xFF, 0x00, 0, 0, cSeq,
                                 uint8_t(iSender & 0xFF), uint8_t(iSender >> 8), uint8_t(zcl.size()), 0};
    body.insert(body.end(), zcl.begin(), zcl.end());
    return ZBQueloFraming::Encode(body);
}

uint16_t ShortOf(int i) { return uint16_t(0x1000 + i); }
}  // namespace

int main(int argc, char** argv)
{
    int rounds = 5;
    int bursts = 20;
    if (int rc = bench::Args(argc, argv, kUsage).Number(&rounds, 1).Number(&bursts, 1).Read(); rc >= 0)
        return rc;
    bench::Cleanup::Install();
#if defined(__SANITIZE_ADDRESS__)
    printf("note: built with AddressSanitizer; figures are not representative\n");
#endif
    const std::string sDir = bench::LogUnderTempRoot(std::vector<unsigned char>(6, 1));  // levels 0 to 5
    if (sDir.empty())
        return 1;

    // The pseudo-terminal, linked where the network's ComPort points (under the root).
    int master = -1, slave = -1;
    char sSlave[128];
    if (openpty(&master, &slave, sSlave, nullptr, nullptr) != 0)
    {
        fprintf(stderr, "bench_zigbee_reports: no pseudo-terminal\n");
        return 1;
    }
    {
        struct termios tio;
        tcgetattr(master, &tio);
        cfmakeraw(&tio);
        tcsetattr(master, TCSANOW, &tio);
        tcgetattr(slave, &tio);
        cfmakeraw(&tio);
        tcsetattr(slave, TCSANOW, &tio);
    }
    std::filesystem::create_directories(sDir + "/dev");
    std::filesystem::create_directories(sDir + "/etc/vesk");
    std::filesystem::create_symlink(sSlave, sDir + "/dev/ttyZB0");
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    Coordinator coordinator(master);

    // The user data: the network device and 100 light children, each with its node's state.
    std::string sDevices = "[{\"id\":1,\"name\":\"Zigbee\",\"id_parent\":0,\"device_type\":"
                           "\"urn:schemas-domovia-com:device:ZigbeeNetwork:1\"}";
    char sChild[256];
    for (int i = 0; i < kNodes; i++)
    {
        snprintf(sChild, sizeof(sChild),
                 ",{\"id\":%d,\"name\":\"L%d\",\"id_parent\":1,\"altid\":\"%04x\",\"mac\":\"00124B00000%05X\"}",
                 10 + i, i, ShortOf(i), i);
        sDevices += sChild;
    }
    sDevices += "]";
    const std::string sDoc = "{\"rooms\":[],\"sections\":[],\"scenes\":[],\"devices\":" + sDevices + "}";
    if (!FileUtils::WriteCompressedBufferIntoFile("/etc/vesk/user_data.json.lzo", sDoc.data(), unsigned(sDoc.size())))
        return 1;
    bench::Samples path, direct;
    long iLost = 0;  // reports whose change did not show
    {
        HX::JobHandler_Hubrix engine(false);
        engine.m_pUserData = new HX::UserData(&engine);
        if (!engine.m_pUserData->Load())
        {
            fprintf(stderr, "bench_zigbee_reports: the user data did not load\n");
            return 1;
        }
        engine.m_pAlarmManager->m_bRunning = false;
        engine.m_bUserDataReady = true;
        std::vector<std::unique_ptr<HX::Device_Hubrix>> companions;
        HX::Device_Basic* pNetwork = engine.m_pUserData->m_hxc_Device_Basic_Find(1);
        companions.emplace_back(new HX::Device_Hubrix(pNetwork));
        pNetwork->SetVariable("urn:domovia-com:serviceId:ZigbeeNetwork1", "ComPort", "/dev/ttyZB0");
        std::vector<HX::Device_Basic*> lights;
        for (int i = 0; i < kNodes; i++)
        {
            lights.push_back(engine.m_pUserData->m_hxc_Device_Basic_Find(10 + i));
            companions.emplace_back(new HX::Device_Hubrix(lights.back()));
            lights.back()->SetVariable("urn:domovia-com:serviceId:ZigbeeDevice1", "SupportedClusters", "0000,0006");
            lights.back()->SetVariable(kSwitch, "Status", "0");
        }
        HX::Zigbee* pZigbee = HX::Zigbee::createInstance(&engine, companions[0].get());
        pZigbee->m_pZigbeeDeviceTable->load();
        for (int i = 0; i < kNodes; i++)
            if (HX::ZigbeeNode* pNode = pZigbee->m_pZigbeeDeviceTable->get(ShortOf(i)))
                pNode->m_eConfigured = 1;  // no configuration job queued for each report
        if (!pZigbee->initDongle())
        {
            fprintf(stderr, "bench_zigbee_reports: the radio did not start\n");
            HX::Zigbee::deleteInstance();
            return 1;
        }

        int iValue = 0;
        uint8_t cSeq = 0;
        auto Path = [&]() {
            const auto t0 = Clock::now();
            for (int b = 0; b < bursts; b++)
            {
                iValue ^= 1;
                std::vector<uint8_t> bytes;
                for (int i = 0; i < kNodes; i++)
                {
                    std::vector<uint8_t> frame = ReportFrame(ShortOf(i), ++cSeq, (uint8_t)iValue);
                    bytes.insert(bytes.end(), frame.begin(), frame.end());
                }
                coordinator.Write(bytes);
                const auto tLimit = Clock::now() + std::chrono::seconds(10);
                while (lights.back()->GetVariable_int(kSwitch, "Status", -1) != iValue && Clock::now() < tLimit)
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
                for (HX::Device_Basic* pLight : lights)
                    iLost += pLight->GetVariable_int(kSwitch, "Status", -1) != iValue;
            }
            return bursts * kNodes / std::chrono::duration<double>(Clock::now() - t0).count();
        };
        auto Direct = [&]() {
            const auto t0 = Clock::now();
            for (int b = 0; b < bursts; b++)
            {
                iValue ^= 1;
                const std::string sValue = std::to_string(iValue);
                for (HX::Device_Basic* pLight : lights)
                    pLight->SetVariable(kSwitch, "Status", sValue.c_str());
            }
            return bursts * kNodes / std::chrono::duration<double>(Clock::now() - t0).count();
        };
        bench::Interleave(rounds, path, Path, direct, Direct);
        pZigbee->Stop("bench done");
        HX::Zigbee::deleteInstance();
        companions.clear();
        engine.m_pAlarmManager->Stop();
    }
    close(slave);
    printf("%d rounds of %d bursts (%d reports each); frames per second (higher is better)\n", rounds, bursts, kNodes);
    bench::PrintPair("radio tick -> node -> cluster -> variable", path, "Device_Basic::SetVariable directly", direct,
                     "frames/s");
    if (iLost)
        printf("warning: %ld reports did not reach their variable\n", iLost);
    printf("path against the coordinator link's %.0f frames/s: %.1fx\n", kLinkRate, path.Median() / kLinkRate);
    bench::EndTempRoot(sDir);
    return 0;
}
