// The stand-in of the transceiver's driver library, for machines without the maker's.
//
// It exports the nine entry points of uuirtdrv.h and drives the transceiver over its USB serial
// port (the device path handed to UUIRTOpenEx, e.g. /dev/ttyUSB0): 312,500 baud, 8 data bits, no
// parity, one stop bit, no flow control. Every frame the host sends ends with a checksum byte that
// makes the sum of the frame's bytes 0 modulo 256. Numbers are big-endian.
//
//   host                                   device
//   0x23 version query                     firmware major, minor, protocol major, minor, day,
//                                          month, year - 2000, checksum
//   0x20 receive mode                      0x21; then each code seen as 6 bytes
//   0x21 learn mode                        0x21; then each burst seen as a learn report: length
//                                          (2 bytes: the bytes before the checksum), carrier
//                                          period (2 bytes, 100 ns units), on and off times (2
//                                          bytes each, in carrier periods), checksum
//   0x36 length(2) payload                 0x20 at once, 0x21 once the code has gone out. Payload:
//                                          carrier period (2 bytes, 100 ns units), repeat count,
//                                          pairs sent once, pairs repeated, the on and off times
//                                          of all pairs (2 bytes each, in carrier periods)
//   any command                            0x80 on a bad checksum, 0x82 when refused
//
// The device answers its commands in order, each reply whole, but a reply may come after the host
// has given up waiting for it. So the host owes a reply from the moment it sends a command until
// that reply has come to its end (0x21 after 0x20 for a transmit, 0x21 for the others, the version
// for its query, or a refusal); a command that ends otherwise (timed out, or answered with bytes
// that are no such reply) leaves its reply owed, and the next command first writes it off: it
// asks for the version and drops everything the line holds up to that version reply, behind which
// nothing of an earlier command can still come. A late reply is never taken for a later
// command's, and a device that lost a reply costs one version query, not every command after it.
//
// An open is refused with errno UUIRT_ERR_NO_DEVICE when the path cannot be opened as a serial
// port, UUIRT_ERR_NO_RESP when no valid version reply comes, UUIRT_ERR_VERSION when the device
// speaks another protocol version than 1. Codes are Pronto texts of the learned form ("0000 ...");
// a learn takes four bursts of the same code (progress 25, 50, 75, 100 %, the signal quality being
// the share of bursts that agree with the first within 10 %) and gives the first as Pronto text.
// tests/uirt_sim.py simulates the device on a pseudo-terminal.
#include <asm/termbits.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "WriteAll.h"
#include "uuirtdrv.h"

#ifndef UUIRTDRV_VERSION
#define UUIRTDRV_VERSION 0x0100
#endif

namespace
{
constexpr unsigned kBaud = 312500;
constexpr unsigned char kCmdReceiveMode = 0x20;
constexpr unsigned char kCmdLearnMode = 0x21;
constexpr unsigned char kCmdVersion = 0x23;
constexpr unsigned char kCmdTransmit = 0x36;
constexpr unsigned char kTransmitting = 0x20;
constexpr unsigned char kDone = 0x21;
constexpr unsigned char kChecksumError = 0x80;
constexpr unsigned char kRefused = 0x82;
constexpr size_t kVersionReply = 8;
constexpr int kProtocolMajor = 1;
constexpr int kReplyMs = 1000;
constexpr int kLearnBursts = 4;
constexpr size_t kReceivedKept = 16;
// Microseconds per unit of a Pronto frequency word.
constexpr double kProntoUnit = 0.241246;
constexpr size_t kLearnBufferSize = 2048;
// The longest learn report body taken: twice what a Pronto text of the caller's buffer can carry
// (five characters a word), so a code too long for it still arrives and fails as cut off; a
// longer length is noise, and what waits for the rest of a report stays this short.
constexpr size_t kMaxLearnBody = 2 * (2 + 2 * kLearnBufferSize);
// The carrier periods a learn report may give (100 ns units): 500 kHz down to 15 kHz, the carriers
// infrared receivers see. Random line noise holds about one length whose report happens to sum
// right in 8 KB; about one such in a hundred gives one of these, so noise is seldom taken for a burst.
constexpr unsigned kMinCarrierPeriod = 20;
constexpr unsigned kMaxCarrierPeriod = 667;
// Learned bursts kept for a learn that has not taken them yet; a device that floods reports
// cannot grow the queue past this.
constexpr size_t kBurstsKept = 16;
// The device sends each learn report in one go, so a line quiet this long ends whatever report
// has begun: a length that still waits for bytes was noise. Also the reader's poll period.
constexpr int kLinePauseMs = 100;

using Bytes = std::vector<unsigned char>;

unsigned char Checksum(const Bytes& data)
{
    unsigned sum = 0;
    for (unsigned char c : data)
        sum += c;
    return static_cast<unsigned char>(-sum & 0xFF);
}

bool SumsToZero(const unsigned char* p, size_t n)
{
    unsigned sum = 0;
    for (size_t i = 0; i < n; ++i)
        sum += p[i];
    return (sum & 0xFF) == 0;
}

// A code as the device sends and receives it.
struct Burst
{
    unsigned iPeriod = 0;  // carrier period, 100 ns units
    unsigned iOnce = 0;    // pairs sent once
    unsigned iRepeat = 0;  // pairs repeated
    std::vector<unsigned> times;  // on and off times, in carrier periods
};

// A Pronto text of the learned form as a burst; false for anything else.
bool FromPronto(const char* sCode, Burst& burst)
{
    std::istringstream in(sCode);
    std::vector<unsigned> words;
    std::string sWord;
    while (in >> sWord)
    {
        if (sWord.size() != 4 || sWord.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
            return false;
        words.push_back(unsigned(strtoul(sWord.c_str(), nullptr, 16)));
    }
    if (words.size() < 4 || words[0] != 0 || words[1] == 0 ||
        words.size() != 4 + 2 * size_t(words[2] + words[3]))
        return false;
    burst.iPeriod = unsigned(lround(10.0 * words[1] * kProntoUnit));
    burst.iOnce = words[2];
    burst.iRepeat = words[3];
    if (burst.iPeriod == 0 || burst.iPeriod > 0xFFFF || burst.iOnce > 0xFF || burst.iRepeat > 0xFF)
        return false;
    burst.times.assign(words.begin() + 4, words.end());
    return true;
}

std::string ToPronto(const Burst& burst)
{
    std::vector<unsigned> words = {0, unsigned(lround(burst.iPeriod / (10.0 * kProntoUnit))), burst.iOnce,
                                   burst.iRepeat};
    words.insert(words.end(), burst.times.begin(), burst.times.end());
    std::string s;
    char sWord[8];
    for (unsigned w : words)
    {
        snprintf(sWord, sizeof(sWord), "%s%04X", s.empty() ? "" : " ", w & 0xFFFF);
        s += sWord;
    }
    return s;
}

struct Device
{
    int fd = -1;
    std::thread reader;
    std::atomic<bool> bQuit{false};
    std::mutex mutexCommand;  // one command at a time
    std::mutex mutex;         // what follows
    std::condition_variable cv;
    enum class Expect { Nothing, Status, Version, Resync } eExpect = Expect::Nothing;
    bool bLearnMode = false;
    bool bReplyOwed = false;        // a command ended before its reply did (under mutexCommand)
    bool bResynced = false;         // the version reply that a resync waits for has come
    Bytes buffer;                   // received, not parsed yet
    std::deque<unsigned char> statuses;
    Bytes version;
    Bytes versionOpened;            // the version reply at open: what a resync looks for
    std::deque<Burst> bursts;
    std::deque<std::string> received;  // codes seen before a callback was registered
    PUUCALLBACKPROC pCallback = nullptr;
    void* pUserData = nullptr;
};

// Serial settings of the transceiver: raw bytes at its own rate (which no Bxxx constant names).
bool Configure(int fd)
{
    struct termios2 tio;
    if (ioctl(fd, TCGETS2, &tio) != 0)
        return false;
    tio.c_iflag &= ~tcflag_t(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF);
    tio.c_oflag &= ~tcflag_t(OPOST);
    tio.c_lflag &= ~tcflag_t(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    tio.c_cflag &= ~tcflag_t(CSIZE | PARENB | CSTOPB | CRTSCTS | CBAUD);
    tio.c_cflag |= CS8 | CLOCAL | CREAD | BOTHER;
    tio.c_ispeed = tio.c_ospeed = kBaud;
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    if (ioctl(fd, TCSETS2, &tio) != 0)
        return false;
    ioctl(fd, TCFLSH, TCIOFLUSH);
    // The line is ours alone: another program without privileges that opens it meanwhile (a
    // modem prober) is refused rather than taking or discarding the device's replies.
    ioctl(fd, TIOCEXCL);
    return true;
}

std::string CodeText(const unsigned char* p)
{
    char s[13];
    for (int i = 0; i < 6; ++i)
        snprintf(s + 2 * i, 3, "%02X", p[i]);
    return s;
}

// Learn reports at the front of the buffer: a length (2 bytes), an even body of period and times,
// and a checksum that makes the report's sum 0. A length is believed only once a whole report with
// a good sum and a carrier period in range follows it; bytes that start no report are passed over
// one by one. A length whose report is still incomplete holds the bytes from it on until more
// come, but bPaused (the line has been quiet for kLinePauseMs, which a report never is in its
// middle) says no more of it will come: it was noise, and the reports behind it are taken now.
// Linear in the bytes: a report's sum comes from running sums, and a length is never taken past
// kMaxLearnBody, so what waits for more bytes is shorter than one report. Called with the mutex
// held.
void ParseLearnReports(Device* d, bool bPaused)
{
    Bytes& b = d->buffer;
    std::vector<unsigned char> sums(b.size() + 1, 0);  // sums[k]: b[0] + ... + b[k - 1], modulo 256
    for (size_t k = 0; k < b.size(); ++k)
        sums[k + 1] = static_cast<unsigned char>(sums[k] + b[k]);
    size_t i = 0;
    while (b.size() - i >= 2)
    {
        const size_t iBody = (size_t(b[i]) << 8) | b[i + 1];
        if (iBody < 2 || iBody % 2 != 0 || iBody > kMaxLearnBody)
        {
            ++i;
            continue;
        }
        const size_t n = 2 + iBody + 1;
        if (b.size() - i < n)
        {
            if (!bPaused)
                break;
            ++i;
            continue;
        }
        const unsigned iPeriod = (unsigned(b[i + 2]) << 8) | b[i + 3];
        if (static_cast<unsigned char>(sums[i + n] - sums[i]) != 0 || iPeriod < kMinCarrierPeriod ||
            iPeriod > kMaxCarrierPeriod)
        {
            ++i;
            continue;
        }
        Burst burst;
        burst.iPeriod = iPeriod;
        for (size_t k = i + 4; k + 1 < i + n - 1; k += 2)
            burst.times.push_back((unsigned(b[k]) << 8) | b[k + 1]);
        if (burst.times.size() % 2)
            burst.times.push_back(0xFFFF);  // the gap after the last on time
        burst.iOnce = unsigned(burst.times.size() / 2);
        i += n;
        if (d->bursts.size() < kBurstsKept)
        {
            d->bursts.push_back(burst);
            d->cv.notify_all();
        }
    }
    // After a pause not even a lone byte can begin a report whose rest is still to come.
    b.erase(b.begin(), bPaused ? b.end() : b.begin() + long(i));
}

// Looks for the version reply that a resync waits for; everything before it is dropped. Keeps
// no more than the bytes that may begin it. Called with the mutex held.
void ParseResync(Device* d)
{
    Bytes& b = d->buffer;
    const Bytes& v = d->versionOpened;
    auto it = std::search(b.begin(), b.end(), v.begin(), v.end());
    if (it != b.end())
    {
        b.erase(b.begin(), it + long(v.size()));
        d->bResynced = true;
        d->eExpect = Device::Expect::Nothing;
        d->cv.notify_all();
    }
    else if (b.size() >= v.size())
        b.erase(b.begin(), b.end() - long(v.size() - 1));
}

// Takes what the buffer holds apart: replies while a command waits for one, else learn reports or
// received codes by the mode. bPaused: the line has been quiet (see ParseLearnReports). Called
// with the mutex held; codes for the callback go to *pCodes.
void Parse(Device* d, std::vector<std::string>* pCodes, bool bPaused = false)
{
    Bytes& b = d->buffer;
    for (;;)
    {
        if (b.empty())
            return;
        if (d->eExpect == Device::Expect::Resync)
        {
            ParseResync(d);
            if (d->eExpect == Device::Expect::Resync)
                return;
        }
        else if (d->eExpect == Device::Expect::Version)
        {
            if (b.size() < kVersionReply)
                return;
            d->version.assign(b.begin(), b.begin() + long(kVersionReply));
            b.erase(b.begin(), b.begin() + long(kVersionReply));
            d->eExpect = Device::Expect::Nothing;
            d->cv.notify_all();
        }
        else if (d->eExpect == Device::Expect::Status)
        {
            // Any status but "transmitting" ends the reply: what follows it (a learn report sent
            // right after learn mode's "done") is parsed by the mode, even before the waiting
            // command has woken to take its status.
            const unsigned char c = b[0];
            d->statuses.push_back(c);
            b.erase(b.begin());
            if (c != kTransmitting)
                d->eExpect = Device::Expect::Nothing;
            d->cv.notify_all();
        }
        else if (d->bLearnMode)
        {
            ParseLearnReports(d, bPaused);
            return;
        }
        else
        {
            if (b.size() < 6)
                return;
            const std::string sCode = CodeText(b.data());
            b.erase(b.begin(), b.begin() + 6);
            if (d->pCallback)
                pCodes->push_back(sCode);
            else if (d->received.size() < kReceivedKept)
                d->received.push_back(sCode);
        }
    }
}

void ReaderThread(Device* d)
{
    unsigned char buf[512];
    while (!d->bQuit)
    {
        pollfd p{d->fd, POLLIN, 0};
        const int iReady = poll(&p, 1, kLinePauseMs);
        if (iReady == 0)
        {
            // A quiet line: a learn report left incomplete will not be completed.
            std::lock_guard<std::mutex> lock(d->mutex);
            if (d->bLearnMode && d->eExpect == Device::Expect::Nothing && !d->buffer.empty())
            {
                std::vector<std::string> codes;
                Parse(d, &codes, true);
            }
            continue;
        }
        if (iReady < 0)
            continue;
        std::vector<std::string> codes;
        PUUCALLBACKPROC pCallback = nullptr;
        void* pUserData = nullptr;
        ssize_t n;
        {
            // Read under the mutex (the line never blocks a read: VMIN and VTIME are 0), so a
            // command's discard of what is waiting sees every byte read before it in the buffer.
            std::lock_guard<std::mutex> lock(d->mutex);
            n = read(d->fd, buf, sizeof(buf));
            if (n > 0)
            {
                d->buffer.insert(d->buffer.end(), buf, buf + n);
                Parse(d, &codes);
                pCallback = d->pCallback;
                pUserData = d->pUserData;
            }
        }
        if (n <= 0)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            continue;
        }
        for (std::string& s : codes)
            pCallback(&s[0], pUserData);
    }
}

// Writes an owed reply off: asks for the version and drops what the line holds up to the version
// reply. True once that reply came within kReplyMs; the caller holds mutexCommand.
bool Resync(Device* d)
{
    Bytes frame = {kCmdVersion};
    frame.push_back(Checksum(frame));
    std::unique_lock<std::mutex> lock(d->mutex);
    ioctl(d->fd, TCFLSH, TCIFLUSH);
    d->buffer.clear();
    d->statuses.clear();
    d->bResynced = false;
    d->eExpect = Device::Expect::Resync;
    lock.unlock();
    const bool bWritten = WriteAll(d->fd, frame.data(), frame.size());
    lock.lock();
    const bool bOk =
        bWritten && d->cv.wait_for(lock, std::chrono::milliseconds(kReplyMs), [d] { return d->bResynced; });
    d->eExpect = Device::Expect::Nothing;
    return bOk;
}

// Sends a command (checksum added) and waits for its replies: the version, or its statuses (the
// last one in *piStatus). A transmit is answered "transmitting" and then "done"; the other commands
// "done" at once. A reply still owed by an earlier command is written off first (Resync; when that
// fails the command is not sent and fails). Whatever was waiting before the command (a stray byte,
// the rest of a noisy report) is discarded, and a reply out of that order fails the command: a byte
// that is not this command's reply can make it fail, never make a refused command succeed. The
// caller holds mutexCommand.
bool Command(Device* d, Bytes frame, Device::Expect eExpect, int iWaitMs, unsigned char* piStatus = nullptr,
             int iLearnMode = -1, bool bTransmit = false)
{
    if (d->bReplyOwed)
    {
        if (!Resync(d))
            return false;
        d->bReplyOwed = false;
    }
    frame.push_back(Checksum(frame));
    std::unique_lock<std::mutex> lock(d->mutex);
    ioctl(d->fd, TCFLSH, TCIFLUSH);
    d->buffer.clear();
    d->statuses.clear();
    d->version.clear();
    d->eExpect = eExpect;
    if (iLearnMode >= 0)
    {
        d->bLearnMode = iLearnMode == 1;
        d->bursts.clear();
    }
    lock.unlock();
    const bool bWritten = WriteAll(d->fd, frame.data(), frame.size());
    lock.lock();
    bool bOk = false;
    bool bEnded = false;  // the reply has come to its end: nothing more of it can follow
    if (bWritten)
    {
        auto tEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(iWaitMs);
        if (eExpect == Device::Expect::Version)
            bEnded = bOk = d->cv.wait_until(lock, tEnd, [d] { return !d->version.empty(); });
        else
        {
            bool bTransmitting = false;
            for (;;)
            {
                if (!d->cv.wait_until(lock, tEnd, [d] { return !d->statuses.empty(); }))
                    break;
                const unsigned char c = d->statuses.front();
                d->statuses.pop_front();
                if (bTransmit && !bTransmitting && c == kTransmitting)
                {
                    bTransmitting = true;
                    continue;
                }
                if (piStatus)
                    *piStatus = c;
                bOk = c == kDone && bTransmitting == bTransmit;
                // A "done" the reply cannot end with, or a byte that is no status, may have come
                // ahead of the reply, which is then still under way.
                bEnded = bOk || c == kChecksumError || c == kRefused;
                break;
            }
        }
    }
    d->bReplyOwed = !bEnded;
    d->eExpect = Device::Expect::Nothing;
    // Whatever came in meanwhile is parsed by the mode now.
    std::vector<std::string> codes;
    Parse(d, &codes);
    PUUCALLBACKPROC pCallback = d->pCallback;
    void* pUserData = d->pUserData;
    lock.unlock();
    for (std::string& s : codes)
        pCallback(&s[0], pUserData);
    return bOk;
}

bool Valid(HUUHANDLE h)
{
    return h && h != UUIRT_INVALID_HANDLE;
}

int Abort(int* pAbort)
{
    return pAbort ? __atomic_load_n(pAbort, __ATOMIC_SEQ_CST) : 0;
}

// Two bursts of one code: the same number of times, each within 10 % of the other.
bool Agree(const Burst& a, const Burst& b)
{
    if (a.times.size() != b.times.size())
        return false;
    for (size_t i = 0; i < a.times.size(); ++i)
        if (std::abs(int(a.times[i]) - int(b.times[i])) * 10 > int(a.times[i]))
            return false;
    return true;
}

void Close(Device* d)
{
    d->bQuit = true;
    if (d->reader.joinable())
        d->reader.join();
    if (d->fd >= 0)
    {
        // Released first: a line another descriptor keeps open would otherwise stay locked
        // against the next open.
        ioctl(d->fd, TIOCNXCL);
        close(d->fd);
    }
    delete d;
}
}  // namespace

extern "C" {
__attribute__((visibility("default"))) HUUHANDLE UUIRTOpenEx(char* sDevice, int, void*, void*)
{
    const int fd = sDevice ? open(sDevice, O_RDWR | O_NOCTTY | O_CLOEXEC) : -1;
    if (fd < 0 || !Configure(fd))
    {
        if (fd >= 0)
            close(fd);
        errno = UUIRT_ERR_NO_DEVICE;
        return UUIRT_INVALID_HANDLE;
    }
    auto* d = new Device;
    d->fd = fd;
    d->reader = std::thread(ReaderThread, d);
    int iErr = 0;
    {
        std::lock_guard<std::mutex> lock(d->mutexCommand);
        if (!Command(d, {kCmdVersion}, Device::Expect::Version, kReplyMs) ||
            !SumsToZero(d->version.data(), kVersionReply))
            iErr = UUIRT_ERR_NO_RESP;
        else if (d->version[2] != kProtocolMajor)
            iErr = UUIRT_ERR_VERSION;
        else
        {
            d->versionOpened = d->version;
            if (!Command(d, {kCmdReceiveMode}, Device::Expect::Status, kReplyMs, nullptr, 0))
                iErr = UUIRT_ERR_NO_RESP;
        }
    }
    if (iErr)
    {
        Close(d);
        errno = iErr;
        return UUIRT_INVALID_HANDLE;
    }
    return d;
}

__attribute__((visibility("default"))) int UUIRTClose(HUUHANDLE hHandle)
{
    if (!Valid(hHandle))
        return 0;
    Close(static_cast<Device*>(hHandle));
    return 1;
}

__attribute__((visibility("default"))) int UUIRTGetDrvInfo(unsigned int* pVersion)
{
    if (!pVersion)
        return 0;
    *pVersion = UUIRTDRV_VERSION;
    return 1;
}

__attribute__((visibility("default"))) int UUIRTGetUUIRTInfo(HUUHANDLE, void*)
{
    return 0;
}

__attribute__((visibility("default"))) int UUIRTGetUUIRTConfig(HUUHANDLE, uint32_t* pConfig)
{
    if (pConfig)
        *pConfig = 0;
    return pConfig != nullptr;
}

__attribute__((visibility("default"))) int UUIRTSetUUIRTConfig(HUUHANDLE, uint32_t)
{
    return 1;
}

__attribute__((visibility("default"))) int UUIRTSetReceiveCallback(HUUHANDLE hHandle, PUUCALLBACKPROC pCallback,
                                                                   void* pUserData)
{
    if (!Valid(hHandle))
        return 0;
    Device* d = static_cast<Device*>(hHandle);
    std::deque<std::string> early;
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        d->pCallback = pCallback;
        d->pUserData = pUserData;
        if (pCallback)
            early.swap(d->received);
    }
    for (std::string& s : early)
        pCallback(&s[0], pUserData);
    return 1;
}

__attribute__((visibility("default"))) int UUIRTTransmitIR(HUUHANDLE hHandle, char* sCode, int iFormat, int iRepeat,
                                                           int, void*, void*, void*)
{
    Burst burst;
    if (!Valid(hHandle) || !sCode || iFormat != UUIRT_FORMAT_PRONTO || iRepeat < 0 || iRepeat > 0xFF ||
        !FromPronto(sCode, burst))
        return 0;
    Bytes payload = {static_cast<unsigned char>(burst.iPeriod >> 8), static_cast<unsigned char>(burst.iPeriod),
                     static_cast<unsigned char>(iRepeat), static_cast<unsigned char>(burst.iOnce),
                     static_cast<unsigned char>(burst.iRepeat)};
    unsigned long iMicroseconds = 0;
    for (unsigned t : burst.times)
    {
        payload.push_back(static_cast<unsigned char>(t >> 8));
        payload.push_back(static_cast<unsigned char>(t));
        iMicroseconds += t * burst.iPeriod / 10;
    }
    if (payload.size() > 0xFFFF)
        return 0;
    Bytes frame = {kCmdTransmit, static_cast<unsigned char>(payload.size() >> 8),
                   static_cast<unsigned char>(payload.size())};
    frame.insert(frame.end(), payload.begin(), payload.end());
    Device* d = static_cast<Device*>(hHandle);
    std::lock_guard<std::mutex> lock(d->mutexCommand);
    // The code goes out once and its repeated part iRepeat times more: the wait covers it.
    const int iWaitMs = kReplyMs + int(iMicroseconds * (unsigned long)(iRepeat + 1) / 1000);
    return Command(d, frame, Device::Expect::Status, iWaitMs, nullptr, -1, true) ? 1 : 0;
}

__attribute__((visibility("default"))) int UUIRTLearnIR(HUUHANDLE hHandle, int iFormat, char* pBuffer,
                                                        PLEARNCALLBACKPROC pProgress, void* pUserData, int* pAbort,
                                                        unsigned int, void*, void*)
{
    if (!Valid(hHandle) || !pBuffer || iFormat != UUIRT_FORMAT_PRONTO)
        return 0;
    Device* d = static_cast<Device*>(hHandle);
    pBuffer[0] = '\0';
    {
        std::lock_guard<std::mutex> lock(d->mutexCommand);
        if (!Command(d, {kCmdLearnMode}, Device::Expect::Status, kReplyMs, nullptr, 1))
            return 0;
    }
    std::vector<Burst> seen;
    while (Abort(pAbort) == 0 && seen.size() < size_t(kLearnBursts))
    {
        Burst burst;
        {
            std::unique_lock<std::mutex> lock(d->mutex);
            if (!d->cv.wait_for(lock, std::chrono::milliseconds(50), [d] { return !d->bursts.empty(); }))
                continue;
            burst = d->bursts.front();
            d->bursts.pop_front();
        }
        seen.push_back(burst);
        unsigned iAgree = 0;
        for (const Burst& b : seen)
            iAgree += Agree(seen[0], b) ? 1 : 0;
        if (pProgress)
            pProgress(unsigned(seen.size() * 100 / kLearnBursts), unsigned(iAgree * 100 / seen.size()),
                      (unsigned long)lround(1e7 / seen[0].iPeriod), pUserData);
    }
    if (Abort(pAbort) == 0 && seen.size() == size_t(kLearnBursts))
        // The caller's buffer holds 2,048 characters.
        snprintf(pBuffer, kLearnBufferSize, "%s", ToPronto(seen[0]).c_str());
    // Back to receiving codes, learned or not; an aborted learn returns with an empty buffer.
    std::lock_guard<std::mutex> lock(d->mutexCommand);
    Command(d, {kCmdReceiveMode}, Device::Expect::Status, kReplyMs, nullptr, 0);
    return 1;
}
}
