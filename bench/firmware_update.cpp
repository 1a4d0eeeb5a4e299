// bench_firmware_update: the fragments of a 64 KiB firmware image at 40 bytes each (the reports
// the update job builds, with their CRC) sent through the Z-Wave link's Send over a pseudo-terminal
// pair to a minimal answering module, against the same frame bytes written raw on the same pair and
// answered by the same module, in turn, round by round. Prints fragments per second (min/median/max)
// and the ratio of the medians (the total times stand in the same ratio).
// Build without sanitizers (-DCMAKE_BUILD_TYPE=Release) for figures worth comparing.
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ZWave/Jobs/ZWJob_UpdateFirmware.h"
#include "ZWave/Link/ZWaveLinkHost.h"
#include "ZWave/Link/ZW_Transport.h"
#include "ZWave/Link/ZWaveCommand.h"
#include "ZWave/Node/ZWaveNode.h"
#include "ZWave/Link/ZWaveSerial_CSerial.h"
#include "bench_line.h"
#include "bench_root.h"
#include "zwave_module.h"

namespace
{
const char kUsage[] =
    "usage: bench_firmware_update [rounds] [image bytes]\n"
    "  The 40-byte reports of a firmware image through the link's Send over a socat pseudo-terminal\n"
    "  pair to a minimal answering module, and the same frame bytes written raw on the same pair, in\n"
    "  turn. Prints fragments/s for both and the ratio of the medians. Defaults: 3 rounds of 65536.\n";

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<uint8_t>;
const uint8_t kNode = 6;

// The module's answer: every Send Data is acknowledged, answered (response 01) and reported
// transmitted (callback with its id, status 0); other frames get none.
Bytes AnswerSendData(const Bytes& frame)
{
    if (frame.size() < 8 || frame[3] != 0x13)
        return Bytes();
    const size_t iCallback = size_t(6) + frame[5] + 1;
    const uint8_t cCallback = iCallback < frame.size() - 1 ? frame[iCallback] : 0;
    Bytes answer = {0x06, 0x01, 0x04, 0x01, 0x13, 0x01, 0x00};
    answer[6] = HX::ZWaveSerial::CheckSum(answer.data() + 2, 4);
    Bytes callback = {0x01, 0x05, 0x00, 0x13, cCallback, 0x00, 0x00};
    callback[6] = HX::ZWaveSerial::CheckSum(callback.data() + 1, 5);
    answer.insert(answer.end(), callback.begin(), callback.end());
    return answer;
}

// The reports of the image, each as the command the job sends.
std::vector<std::string> Reports(uint32_t iSize)
{
    std::string sImage(iSize, '\0');
    for (uint32_t i = 0; i < iSize; ++i)
        sImage[i] = char(i * 31 + 7);
    std::vector<std::string> vect;
    const auto* pImage = reinterpret_cast<const uint8_t*>(sImage.data());
    for (uint32_t n = 1;; ++n)
    {
        std::string s = HX::ZWJob_UpdateFirmware::ReportParameters(pImage, iSize, 40, n, true);
        if (s.empty())
            break;
        vect.push_back(s);
    }
    return vect;
}

// The frames' host without a network manager: the plain Send Data form and the node's own address.
struct NodeHost : HX::ZWaveLinkHost
{
    uint8_t LinkOwnNodeID() override { return 1; }
    HX::ZWaveSendForm LinkSendForm() override { return HX::ZWaveSendForm::Plain; }
    HX::ZWaveNode* LinkFindNode(uint8_t) override { return nullptr; }
    HX::ZWaveNodeAddress LinkAddressOf(HX::ZWaveNode* pNode) override
    {
        HX::ZWaveNodeAddress address;
        address.cNodeID = pNode->m_cNodeID;
        address.cEndpoint = pNode->m_cEndpoint;
        address.bMultiChannel = pNode->m_bMultiChannel;
        return address;
    }
};

HX::ZW_Send_Data* Frame(HX::ZWaveNode* pNode, const std::string& sReport)
{
    static NodeHost host;
    auto* pCommand = new HX::ZWaveCommand(0x7A, 0x06, "", reinterpret_cast<const uint8_t*>(sReport.data()),
                                          uint8_t(sReport.size()), HX::ZWaveCommand::ppc_None, false);
    return new HX::ZW_Send_Data(&host, "fu_REPORT", pNode, pCommand, 0x25, nullptr, true, true);
}

double LinkFragments(HX::ZWaveSerial_CSerial& link, HX::ZWaveNode* pNode, const std::vector<std::string>& vect)
{
    link.Connect();
    const auto t0 = Clock::now();
    size_t iOk = 0;
    for (const std::string& s : vect)
    {
        std::unique_ptr<HX::ZW_Send_Data> pFrame(Frame(pNode, s));
        iOk += link.Send(pFrame.get()) == HX::ZWaveSerial::sr_OK;
    }
    const double d = std::chrono::duration<double>(Clock::now() - t0).count();
    link.Disconnect();
    if (iOk != vect.size())
        fprintf(stderr, "link: %zu of %zu sends failed\n", vect.size() - iOk, vect.size());
    return d > 0 ? vect.size() / d : 0;
}

// Reads until the ACK, the response and the callback (14 bytes) came, or 2 s passed.
bool ReadAnswer(int fd)
{
    size_t n = 0;
    uint8_t buf[64];
    const auto tEnd = Clock::now() + std::chrono::seconds(2);
    while (n < 14 && Clock::now() < tEnd)
    {
        pollfd pfd = {fd, POLLIN, 0};
        if (poll(&pfd, 1, 20) > 0)
        {
            const ssize_t r = read(fd, buf, sizeof(buf));
            if (r > 0)
                n += size_t(r);
        }
    }
    return n >= 14;
}

double PlainFragments(const std::string& sPath, HX::ZWaveNode* pNode, const std::vector<std::string>& vect)
{
    // The same frame bytes the link writes, made beforehand.
    std::vector<Bytes> vectFrames;
    for (const std::string& s : vect)
    {
        std::unique_ptr<HX::ZW_Send_Data> pFrame(Frame(pNode, s));
        pFrame->BuildData();
        Bytes b = {0x01, uint8_t(pFrame->m_iDataLen + 3), 0x00, 0x13};
        b.insert(b.end(), pFrame->m_pData, pFrame->m_pData + pFrame->m_iDataLen);
        b.push_back(HX::ZWaveSerial::CheckSum(b.data() + 1, unsigned(b.size() - 1)));
        vectFrames.push_back(b);
    }
    const int fd = OpenRawLine(sPath);
    if (fd < 0)
        return 0;
    const uint8_t acks[2] = {0x06, 0x06};
    const auto t0 = Clock::now();
    for (size_t i = 0; i < vectFrames.size(); ++i)
        if (write(fd, vectFrames[i].data(), vectFrames[i].size()) < 0 || !ReadAnswer(fd) || write(fd, acks, 2) < 0)
        {
            fprintf(stderr, "plain: fragment %zu failed\n", i);
            break;
        }
    const double d = std::chrono::duration<double>(Clock::now() - t0).count();
    close(fd);
    return d > 0 ? vect.size() / d : 0;
}
}  // namespace

int main(int argc, char** argv)
{
    int rounds = 3;
    int iBytes = 65536;
    if (int rc = bench::Args(argc, argv, kUsage).Number(&rounds, 1).Number(&iBytes, 1).Read(); rc >= 0)
        return rc;
    bench::Cleanup::Install();
    const uint32_t iSize = uint32_t(iBytes);
    std::vector<unsigned char> levels(100, 0);
    levels[1] = levels[2] = 1;
    const std::string sDir = bench::LogUnderTempRoot(levels);
    if (sDir.empty())
        return 1;
    std::filesystem::create_directories(sDir + "/dev");
    int rc = 0;
    {
        bench::Line line(sDir + "/module", sDir + "/dev/ttyS0");
        if (!line.Ok())
        {
            fprintf(stderr, "socat made no pseudo-terminals\n");
            bench::EndTempRoot(sDir);
            return 1;
        }
        bench::ZWaveModule module(sDir + "/module", AnswerSendData);
        HX::ZWaveSerial_CSerial link(nullptr, "/dev/ttyS0");
        HX::ZWaveNode node(nullptr, "", nullptr, kNode, 0xD3, 0x1C, 0, 4, 0x10, 0x01, nullptr, nullptr);
        const std::vector<std::string> vectReports = Reports(iSize);

        bench::Samples ours, plain;
        bench::Interleave(
            rounds, ours, [&] { return LinkFragments(link, &node, vectReports); }, plain,
            [&] { return PlainFragments(sDir + "/dev/ttyS0", &node, vectReports); });
        printf("%d rounds of the %zu 40-byte reports of a %u-byte image over a pseudo-terminal pair\n", rounds,
               vectReports.size(), iSize);
        bench::PrintPair("ZWaveSerial::Send", ours, "raw write/read on the same pair", plain, "fragments/s");
        rc = ours.Empty() ? 1 : 0;
        module.Stop();
    }
    bench::EndTempRoot(sDir);
    return rc;
}
