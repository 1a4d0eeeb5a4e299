// libZB_quelo: the coordinator link (see ZBQuelo.h and ZBQueloFraming.h).
//
// Requests are answered one at a time: a request writes its frame and waits, a bounded time, for
// the answer of its type. Reports that arrive meanwhile are queued and handed to the callbacks at
// the next tick, so a callback never runs inside another call of the library.
#include "ZBQuelo.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <deque>
#include <string>
#include <vector>

#include "ZBQueloFraming.h"

namespace
{
using namespace ZBQueloFraming;

// How long a request waits for its answer.
constexpr int kAnswerMs = 4000;

void (*g_fnLog)(const char*) = nullptr;
int g_iFd = -1;
std::string g_sStackVersion;
uint8_t g_cApsSequence = 0;
// Joining: closed, open until a monotonic time, or open without limit.
bool g_bJoinForever = false;
int64_t g_iJoinUntilMs = 0;
std::deque<std::vector<uint8_t>> g_qBodies;  // bodies read and not yet taken
// At most this many bodies wait for a tick. A coordinator that reports faster than the engine
// ticks (or while no one ticks) loses its oldest reports rather than the process its memory.
constexpr size_t kMaxQueuedBodies = 256;
size_t g_iDroppedBodies = 0;  // dropped since the last complaint

void Log(const char* sFormat, ...) __attribute__((format(printf, 1, 2)));
void Log(const char* sFormat, ...)
{
    char sLine[256];
    va_list args;
    va_start(args, sFormat);
    vsnprintf(sLine, sizeof(sLine), sFormat, args);
    va_end(args);
    if (g_fnLog)
        g_fnLog(sLine);
    else
        fprintf(stderr, "%s\n", sLine);
}

void Queue(const uint8_t* p, size_t n)
{
    if (g_qBodies.size() >= kMaxQueuedBodies)
    {
        // One line per burst: the first drop complains, the next ones are counted until a tick
        // empties the queue.
        if (g_iDroppedBodies++ == 0)
            Log("ZBQuelo: more than %zu reports waiting for a tick, dropping the oldest", kMaxQueuedBodies);
        g_qBodies.pop_front();
    }
    g_qBodies.emplace_back(p, p + n);
}

Deframer& TheDeframer()
{
    static Deframer s_deframer([](const uint8_t* p, size_t n) { Queue(p, n); },
                               [](const std::string& s) { Log("%s", s.c_str()); });
    return s_deframer;
}

int64_t NowMs()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (int64_t)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

// Reads what the port holds without waiting.
void ReadAvailable()
{
    uint8_t buf[512];
    for (;;)
    {
        ssize_t n = read(g_iFd, buf, sizeof(buf));
        if (n > 0)
        {
            TheDeframer().Feed(buf, (size_t)n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // Nothing more for now (EAGAIN), or the peer has hung up (end of file, EIO on a
        // pseudo-terminal): either way the next tick tries again.
        return;
    }
}

bool WriteAll(const std::vector<uint8_t>& vFrame)
{
    size_t iDone = 0;
    int64_t iEnd = NowMs() + kAnswerMs;
    while (iDone < vFrame.size())
    {
        ssize_t n = write(g_iFd, vFrame.data() + iDone, vFrame.size() - iDone);
        if (n > 0)
        {
            iDone += (size_t)n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && NowMs() < iEnd)
        {
            struct pollfd pfd = {g_iFd, POLLOUT, 0};
            poll(&pfd, 1, 50);
            continue;
        }
        Log("ZBQuelo: write to the coordinator failed: %s", strerror(errno));
        return false;
    }
    return true;
}

// Sends a request and waits for its answer; the answer's body goes to vAnswer. Returns 0 or a
// ZBQUELO_STATUS_* of the link itself.
int Request(const std::vector<uint8_t>& vBody, std::vector<uint8_t>& vAnswer, size_t iMinAnswer)
{
    if (g_iFd < 0)
        return ZBQUELO_STATUS_NOT_OPEN;
    uint8_t cWant = (uint8_t)(vBody[0] | kAnswer);
    if (!WriteAll(Encode(vBody)))
        return ZBQUELO_STATUS_IO_ERROR;
    int64_t iEnd = NowMs() + kAnswerMs;
    for (;;)
    {
        ReadAvailable();
        for (auto it = g_qBodies.begin(); it != g_qBodies.end();)
        {
            uint8_t cType = (*it)[0];
            if (cType == cWant && it->size() >= iMinAnswer)
            {
                vAnswer = std::move(*it);
                g_qBodies.erase(it);
                return 0;
            }
            if (cType & kAnswer && (cType & 0xC0) != 0xC0)
            {
                // An answer nobody waits for (late, or to another request): it cannot be matched.
                Log("ZBQuelo: unexpected answer 0x%02x (%zu bytes) dropped", cType, it->size());
                it = g_qBodies.erase(it);
                continue;
            }
            ++it;
        }
        int64_t iLeft = iEnd - NowMs();
        if (iLeft <= 0)
        {
            Log("ZBQuelo: no answer 0x%02x from the coordinator", cWant);
            return ZBQUELO_STATUS_NO_ANSWER;
        }
        struct pollfd pfd = {g_iFd, POLLIN, 0};
        poll(&pfd, 1, (int)(iLeft < 50 ? iLeft : 50));
    }
}

uint16_t U16(const uint8_t* p) { return (uint16_t)(p[0] | (p[1] << 8)); }
void PutU16(std::vector<uint8_t>& v, uint16_t i)
{
    v.push_back((uint8_t)(i & 0xFF));
    v.push_back((uint8_t)(i >> 8));
}

uint8_t* Copy8(const uint8_t* p)
{
    uint8_t* pOut = (uint8_t*)malloc(8);
    if (pOut)
        memcpy(pOut, p, 8);
    return pOut;
}

bool JoiningOpen() { return g_bJoinForever || NowMs() < g_iJoinUntilMs; }

// One report from the coordinator to the callbacks; a report that does not fit its layout is
// dropped.
void Dispatch(const std::vector<uint8_t>& v)
{
    const uint8_t* p = v.data();
    size_t n = v.size();
    switch (p[0])
    {
    case kDelivery:
        if (n >= 13 && n == 13u + U16(p + 11))
        {
            ZBQueloMessageSentCallback(U16(p + 2), U16(p + 4), U16(p + 6), p[8], p[9], p[10], U16(p + 11),
                                       const_cast<uint8_t*>(p + 13), p[1]);
            return;
        }
        break;
    case kIncoming:
        if (n >= 16 && n == 16u + U16(p + 14))
        {
            ZBQueloMessageReceivedCallback(U16(p + 1), U16(p + 3), p[5], p[6], U16(p + 7), U16(p + 9), p[11],
                                           U16(p + 12), U16(p + 14), const_cast<uint8_t*>(p + 16));
            return;
        }
        break;
    case kJoin:
        if (n == 15)
        {
            if (p[13] == ZBQUELO_JOIN_NEW && !JoiningOpen())
            {
                Log("ZBQuelo: join of 0x%04x while joining is closed dropped", U16(p + 1));
                return;
            }
            uint8_t eui[8];
            memcpy(eui, p + 3, 8);
            ZBQueloJoinCallback(U16(p + 1), eui, U16(p + 11), p[13], p[14]);
            return;
        }
        break;
    default:
        Log("ZBQuelo: unknown record 0x%02x (%zu bytes) dropped", p[0], n);
        return;
    }
    Log("ZBQuelo: record 0x%02x of %zu bytes does not fit its layout, dropped", p[0], n);
}

int Form(uint8_t cMode, uint8_t* channel, uint16_t* panId, uint8_t** epanId)
{
    if (!channel || !panId || !epanId)
        return ZBQUELO_STATUS_BAD_ARGUMENT;
    std::vector<uint8_t> vBody{kForm, cMode, cMode ? *channel : (uint8_t)0};
    PutU16(vBody, cMode ? *panId : 0);
    for (int i = 0; i < 8; i++)
        vBody.push_back(cMode && *epanId ? (*epanId)[i] : 0);
    std::vector<uint8_t> vAnswer;
    int iStatus = Request(vBody, vAnswer, 13);
    if (iStatus != 0)
        return iStatus;
    if (vAnswer[1] != 0)
        return vAnswer[1];
    *channel = vAnswer[2];
    *panId = U16(&vAnswer[3]);
    if (!*epanId)
        *epanId = (uint8_t*)malloc(8);
    if (*epanId)
        memcpy(*epanId, &vAnswer[5], 8);
    return 0;
}

bool OpenPort(const char* sPort, int iBaud, char cFlow)
{
    int fd = open(sPort, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
    {
        Log("ZBQuelo: cannot open %s: %s", sPort, strerror(errno));
        return false;
    }
    struct termios tio;
    if (isatty(fd) && tcgetattr(fd, &tio) == 0)
    {
        cfmakeraw(&tio);
        speed_t speed = iBaud == 115200 ? B115200 : B57600;
        cfsetispeed(&tio, speed);
        cfsetospeed(&tio, speed);
        // Hardware flow control where asked; software flow control is left to the coordinator's
        // side, since the framing does not escape XON and XOFF.
        if (cFlow == 'r')
            tio.c_cflag |= CRTSCTS;
        tio.c_cflag |= CLOCAL | CREAD;
        tcsetattr(fd, TCSANOW, &tio);
        tcflush(fd, TCIOFLUSH);
        // The line is ours alone: another program without privileges that opens it meanwhile (a
        // modem prober) is refused rather than taking or discarding the coordinator's frames.
        ioctl(fd, TIOCEXCL);
    }
    g_iFd = fd;
    return true;
}

// Closes the port, released first: a line another descriptor keeps open would otherwise stay
// locked against this program's next open.
void ClosePort()
{
    if (g_iFd < 0)
        return;
    if (isatty(g_iFd))
        ioctl(g_iFd, TIOCNXCL);
    close(g_iFd);
    g_iFd = -1;
}
}  // namespace

extern "C" {

void ZBQueloSetLogHandler(void (*handler)(const char* line)) { g_fnLog = handler; }

const char* ZBQueloInitErrorCode(int errorCode)
{
    switch (errorCode)
    {
    case ZBQUELO_INIT_OK: return "no error";
    case ZBQUELO_INIT_BAD_OPTIONS: return "bad options";
    case ZBQUELO_INIT_CANNOT_OPEN: return "cannot open the port";
    case ZBQUELO_INIT_NO_ANSWER: return "no answer from the coordinator";
    case ZBQUELO_INIT_REFUSED: return "the coordinator refused to start";
    default: return "unknown error";
    }
}

int ZBQueloInit(int argc, char** argv, int* errorCode)
{
    int iDummy = 0;
    if (!errorCode)
        errorCode = &iDummy;
    const char* sPort = nullptr;
    int iBaud = 57600;
    char cFlow = 'x';
    for (int i = 1; i + 1 < argc; i += 2)
    {
        if (!argv[i] || !argv[i + 1])
            break;
        if (strcmp(argv[i], "-p") == 0)
            sPort = argv[i + 1];
        else if (strcmp(argv[i], "-b") == 0)
            iBaud = atoi(argv[i + 1]);
        else if (strcmp(argv[i], "-f") == 0)
            cFlow = argv[i + 1][0];
    }
    if (!sPort || !*sPort || (iBaud != 57600 && iBaud != 115200) || (cFlow != 'x' && cFlow != 'r'))
    {
        *errorCode = ZBQUELO_INIT_BAD_OPTIONS;
        return 1;
    }
    ZBQueloClose();
    if (!OpenPort(sPort, iBaud, cFlow))
    {
        *errorCode = ZBQUELO_INIT_CANNOT_OPEN;
        return 1;
    }
    std::vector<uint8_t> vAnswer;
    int iStatus = Request({kInit}, vAnswer, 2);
    if (iStatus != 0 || vAnswer[1] != 0)
    {
        *errorCode = iStatus != 0 ? ZBQUELO_INIT_NO_ANSWER : ZBQUELO_INIT_REFUSED;
        ClosePort();
        return 1;
    }
    g_sStackVersion.assign(vAnswer.begin() + 2, vAnswer.end());
    *errorCode = ZBQUELO_INIT_OK;
    return 0;
}

void ZBQueloClose(void)
{
    ClosePort();
    g_qBodies.clear();
    TheDeframer().Reset();
    g_bJoinForever = false;
    g_iJoinUntilMs = 0;
}

char* ZBQueloGetStackVersion(void) { return g_iFd < 0 ? nullptr : strdup(g_sStackVersion.c_str()); }

int ZBQueloGetNetworkInfo(uint8_t* state, uint8_t* channel, uint16_t* panId, uint8_t** mac, uint8_t** epanId)
{
    if (!state || !channel || !panId || !mac || !epanId)
        return ZBQUELO_STATUS_BAD_ARGUMENT;
    *mac = nullptr;
    *epanId = nullptr;
    std::vector<uint8_t> vAnswer;
    int iStatus = Request({kNetworkInfo}, vAnswer, 22);
    if (iStatus != 0)
        return iStatus;
    if (vAnswer[1] != 0)
        return vAnswer[1];
    *state = vAnswer[2];
    *channel = vAnswer[3];
    *panId = U16(&vAnswer[4]);
    *mac = Copy8(&vAnswer[6]);
    *epanId = Copy8(&vAnswer[14]);
    return 0;
}

int ZBQueloFormNetwork(uint8_t* channel, uint16_t* panId, uint8_t** epanId) { return Form(0, channel, panId, epanId); }

int ZBQueloFormNewNetwork(uint16_t* panId, uint8_t* channel, uint8_t** epanId) { return Form(1, channel, panId, epanId); }

int ZBQueloPermitJoin(uint8_t seconds)
{
    std::vector<uint8_t> vAnswer;
    int iStatus = Request({kPermitJoin, seconds}, vAnswer, 2);
    if (iStatus != 0)
        return iStatus;
    if (vAnswer[1] == 0)
    {
        g_bJoinForever = seconds == 255;
        g_iJoinUntilMs = seconds == 0 || seconds == 255 ? 0 : NowMs() + 1000 * (int64_t)seconds;
    }
    return vAnswer[1];
}

int ZBQueloSendMessage(uint16_t destination, uint16_t profileId, uint16_t clusterId, uint8_t srcEndpoint,
                       uint8_t dstEndpoint, uint8_t tag, uint8_t* seqBuf, uint8_t length, uint8_t* payload)
{
    if (!seqBuf || (length > 0 && !payload))
        return ZBQUELO_STATUS_BAD_ARGUMENT;
    uint8_t cSequence = ++g_cApsSequence;
    std::vector<uint8_t> vBody{kSend};
    PutU16(vBody, destination);
    PutU16(vBody, profileId);
    PutU16(vBody, clusterId);
    vBody.insert(vBody.end(), {srcEndpoint, dstEndpoint, tag, cSequence, length});
    if (length > 0)
        vBody.insert(vBody.end(), payload, payload + length);
    std::vector<uint8_t> vAnswer;
    int iStatus = Request(vBody, vAnswer, 3);
    if (iStatus != 0)
        return iStatus;
    if (vAnswer[1] == 0)
        seqBuf[0] = cSequence;
    return vAnswer[1];
}

int ZBQueloTick(void)
{
    if (g_iFd < 0)
        return ZBQUELO_STATUS_NOT_OPEN;
    ReadAvailable();
    if (g_iDroppedBodies > 1)
        Log("ZBQuelo: %zu reports dropped while the queue was full", g_iDroppedBodies);
    g_iDroppedBodies = 0;
    while (!g_qBodies.empty())
    {
        std::vector<uint8_t> v = std::move(g_qBodies.front());
        g_qBodies.pop_front();
        if ((v[0] & 0xC0) == 0x80)
            Log("ZBQuelo: answer 0x%02x without a request dropped", v[0]);
        else
            Dispatch(v);
    }
    return 0;
}

}  // extern "C"
