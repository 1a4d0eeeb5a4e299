// The recorder's RTSP client: options, the request sequence, the MP4 writer, shutdown, signals and
// the watchdog.
//
// libavformat runs the RTSP session over one TCP connection (OPTIONS, DESCRIBE and the SETUPs when
// the session is opened, PLAY when asked, TEARDOWN when it is closed) and writes the MP4 file with
// its RTP hint tracks. Around it runs a small single-threaded event loop: delayed tasks (the
// session timer, the packet checks, the QOS measurement) run between packets, and libavformat's
// interrupt callback lets a blocked read give way when the recording must end. Signal handlers
// only set sig_atomic_t flags; the loop acts on them.
#include "playCommon.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/bsf.h>
#include <libavutil/avutil.h>
#include <libavutil/opt.h>
}

#include "KolderClock.h"
#include "KolderRoot.h"
#include "Recorder/Logger.h"
#include "SecretMask.h"
#include "playCommonState.h"

namespace openrtsp
{
// ---- Settings -------------------------------------------------------------------------------
bool streamUsingTCP = false;
bool outputQuickTimeFile = false;
bool generateMP4Format = false;
bool generateHintTracks = false;
bool outputAVIFile = false;
bool createReceivers = true;
bool sendOptionsRequest = true;
bool sendOptionsRequestOnly = false;
double duration = 0;
double durationSlop = -1.0;
double initialSeekTime = 0.0;
double endTime = 0;
float scale = 1.0f;
bool playContinuously = false;
int verbosityLevel = 1;
const char* outputFileName = "stdout";
const char* fileNamePrefix = "";
unsigned fileSinkBufferSize = 1000000;
unsigned socketInputBufferSize = 1000000;
unsigned short movieWidth = 0;
bool movieWidthOptionSet = false;
unsigned short movieHeight = 0;
bool movieHeightOptionSet = false;
unsigned movieFPS = 30;
bool movieFPSOptionSet = false;
bool packetLossCompensate = false;
bool syncStreams = false;
const char* singleMedium = nullptr;
bool audioOnly = false;
bool videoOnly = false;
unsigned short desiredPortNum = 0;
int simpleRTPoffsetArg = -1;
in_addr ReceivingInterfaceAddr = {INADDR_ANY};
unsigned short tunnelOverHTTPPortNum = 0;
unsigned interPacketGapMaxTime = 0;
unsigned qosMeasurementIntervalMS = 0;
bool notifyOnPacketArrival = false;
const char* username = nullptr;
const char* password = nullptr;
int closeRTSPStream = 1;
unsigned desiredAudioRTPPayloadFormat = 0;
const char* mimeSubtype = nullptr;
bool oneFilePerFrame = false;

constexpr bool controlConnectionUsesTCP = true;
constexpr bool allowProxyServers = false;
constexpr bool supportCodecSelection = false;
constexpr const char* clientProtocolName = "RTSP";

// ---- State ----------------------------------------------------------------------------------
const char* progName = "";
timeval startTime;
std::string streamURL;
AVFormatContext* ourClient = nullptr;  // the RTSP session (libavformat's RTSP demuxer)
struct Authenticator
{
    std::string user;
    std::string password;
};
std::unique_ptr<Authenticator> ourAuthenticator;
std::vector<MediaSubsession> session;
bool sessionOpen = false;
std::string sessionSdp;  // the camera's description, as received

// The MP4 writer.
struct QtOut
{
    AVFormatContext* oc = nullptr;
    int fd = -1;
    std::string path;       // on this machine; "" for standard output
    bool created = false;   // the file was made by this run (only then is it ever removed)
    bool headerWritten = false;
    bool failed = false;
    std::deque<AVPacket*> pending;  // packets held until every stream has its parameter sets
    unsigned samplesWritten = 0;
};
std::unique_ptr<QtOut> qtOut;

Task connectTask;  // runs the request sequence from the event loop
Task sessionTimerTask;
Task arrivalCheckTimerTask;
Task interPacketGapCheckTimerTask;
Task qosMeasurementTimerTask;
unsigned totNumPacketsReceived = ~0u;
bool madeProgress = false;
bool areAlreadyShuttingDown = false;
bool usageErrorSeen = false;
bool recordingStarted = false;  // PLAY succeeded at least once
bool streamProbed = false;
volatile sig_atomic_t eventLoopWatchVariable = 0;
volatile sig_atomic_t shutdownSignalled = 0;
volatile sig_atomic_t watchdogTimerExpired = 0;
timer_t watchdogTimerID;
bool watchdogTimerCreated = false;
// The last refusal that libavformat reported ("method DESCRIBE failed: 404 Not Found").
std::string lastFailedMethod;
std::string lastFailureText;
bool captureVerbose = false;

void shutdown(int exitCode = 1);
void continueAfterTEARDOWN();
void continueAfterPLAY(bool ok, const std::string& resultText);
void setupStreams();

// ---- Event loop helpers ---------------------------------------------------------------------
uint64_t nowUs()
{
    timeval tv;
    KolderClock::NowTimeval(&tv);
    return static_cast<uint64_t>(tv.tv_sec) * 1000000ULL + static_cast<uint64_t>(tv.tv_usec);
}

void scheduleDelayedTask(Task& task, int64_t delayUs, void (*proc)())
{
    task.active = true;
    task.dueUs = nowUs() + static_cast<uint64_t>(delayUs < 0 ? 0 : delayUs);
    task.proc = proc;
}

void unscheduleDelayedTask(Task& task)
{
    task.active = false;
}

void envPrintf(const char* sFormat, ...)
{
    va_list ap;
    va_start(ap, sFormat);
    vfprintf(stderr, sFormat, ap);
    va_end(ap);
    fflush(stderr);
}

Task* const allTasks[] = {&connectTask, &sessionTimerTask, &arrivalCheckTimerTask, &interPacketGapCheckTimerTask,
                          &qosMeasurementTimerTask};

// Runs the earliest due task. True when one ran.
bool runDueTask()
{
    const uint64_t now = nowUs();
    Task* due = nullptr;
    for (Task* t : allTasks)
        if (t->active && t->dueUs <= now && (!due || t->dueUs < due->dueUs))
            due = t;
    if (!due)
        return false;
    due->active = false;
    due->proc();
    return true;
}

uint64_t nextDueUs()
{
    uint64_t next = UINT64_MAX;
    for (Task* t : allTasks)
        if (t->active && t->dueUs < next)
            next = t->dueUs;
    return next;
}

unsigned packetsReceivedNow()
{
    unsigned n = 0;
    for (const MediaSubsession& sub : session)
        if (sub.hasRtpSource)
            n += sub.stats.totNumPacketsReceived;
    return n;
}

// True when a blocked libavformat call must give way: the watchdog, a signal, or (while
// recording) a due session timer or a due gap check that finds no new packet. Nothing else cuts a
// read short, so a read that is passing data is never broken off in the middle of a packet. Called
// on the main thread only (from inside libavformat's waits).
int interruptCallback(void*)
{
    if (watchdogTimerExpired)
        return 1;
    if (areAlreadyShuttingDown)
        return 0;  // the TEARDOWN still goes out
    if (shutdownSignalled || eventLoopWatchVariable)
        return 1;
    if (!recordingStarted)
        return 0;
    const uint64_t now = nowUs();
    if (sessionTimerTask.active && sessionTimerTask.dueUs <= now)
        return 1;
    if (interPacketGapCheckTimerTask.active && interPacketGapCheckTimerTask.dueUs <= now)
    {
        if (packetsReceivedNow() == totNumPacketsReceived)
            return 1;
        // Packets came since the last check: the check only takes note and goes on, so it can run
        // here, while the read waits for the next one.
        interPacketGapCheckTimerTask.active = false;
        checkInterPacketGaps();
    }
    if (qosMeasurementTimerTask.active && qosMeasurementTimerTask.dueUs <= now)
    {
        // A measurement only counts: it keeps to its grid while the stream stalls.
        qosMeasurementTimerTask.active = false;
        qosMeasurementTimerTask.proc();
    }
    return 0;
}

bool stopRequested()
{
    return eventLoopWatchVariable || shutdownSignalled || areAlreadyShuttingDown;
}

std::string maskedUrl(const std::string& sUrl)
{
    return SecretMask::MaskUrlCredentials(sUrl);
}

// libavformat's messages: errors are written (credentials masked); while the session is opened the
// verbose ones are read for the description and for the request that was refused.
void avLogCallback(void* avcl, int level, const char* fmt, va_list vl)
{
    if (level > AV_LOG_ERROR && !(captureVerbose && level <= AV_LOG_VERBOSE))
        return;
    char line[4096];
    int printPrefix = 1;
    av_log_format_line2(avcl, level, fmt, vl, line, sizeof(line), &printPrefix);
    std::string text(line);
    const size_t sdp = text.find("SDP:\n");
    if (captureVerbose && sdp != std::string::npos && sessionSdp.empty())
        sessionSdp = text.substr(sdp + 5);
    const size_t method = text.find("method ");
    const size_t failed = text.find(" failed: ");
    if (method != std::string::npos && failed != std::string::npos && failed > method)
    {
        // A refused request: its status becomes the result text of our own message.
        lastFailedMethod = text.substr(method + 7, failed - method - 7);
        std::string reason = text.substr(failed + 9);
        while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r'))
            reason.pop_back();
        const size_t digits = reason.find_first_not_of("0123456789");
        if (digits != std::string::npos && digits > 0 && reason[digits] != ' ')
            reason.insert(digits, " ");
        lastFailureText = reason;
        return;
    }
    if (level > AV_LOG_ERROR)
        return;
    text = maskedUrl(text);
    if (ourAuthenticator && ourAuthenticator->password.size() >= 3)
        for (size_t p; (p = text.find(ourAuthenticator->password)) != std::string::npos;)
            text.replace(p, ourAuthenticator->password.size(), SecretMask::kMask);
    if (verbosityLevel > 0)
        fputs(text.c_str(), stderr);
}

std::string avErrorText(int err)
{
    char buf[AV_ERROR_MAX_STRING_SIZE] = {0};
    av_strerror(err, buf, sizeof(buf));
    return buf;
}

// ---- Options --------------------------------------------------------------------------------
void usage()
{
    envPrintf("Usage: %s [-p <startPortNum>] [-r|-q|-4|-i] [-a|-v] [-V] [-d <duration>] [-D <max-inter-packet-gap-time> "
              "[-c] [-S <offset>] [-n] [-O]"
              " [-t|-T <http-port>]"
              " [-u <username> <password>"
              "]"
              " [-s <initial-seek-time>] [-z <scale>]"
              " [-w <width> -h <height>] [-f <frames-per-second>] [-y] [-H] [-Q [<measurement-interval>]] [-F "
              "<filename-prefix>] [-b <file-sink-buffer-size>] [-B <input-socket-buffer-size>] [-I "
              "<input-interface-ip-address>] [-m] <url> (or %s -o [-V] <url>)\n",
              progName, progName);
    usageErrorSeen = true;
    shutdown();
}

bool scanUnsigned(const char* s, unsigned& out)
{
    return sscanf(s, "%u", &out) == 1;
}

bool scanUnsignedShort(const char* s, unsigned short& out)
{
    return sscanf(s, "%hu", &out) == 1;
}

// Reads the options. False after a usage error (the usage text is written and the shutdown
// sequence has run).
bool parseOptions(int& argc, char**& argv)
{
    while (argc > 2)
    {
        const char* const opt = argv[1];
        if (opt[0] != '-')
        {
            usage();
            return false;
        }
        switch (opt[1])
        {
        case 'p':
        {
            int portArg;
            if (sscanf(argv[2], "%d", &portArg) != 1)
            {
                usage();
                return false;
            }
            if (portArg <= 0 || portArg >= 65536 || (portArg & 1))
            {
                envPrintf("bad port number: %d (must be even, and in the range (0,65536))\n", portArg);
                usage();
                return false;
            }
            desiredPortNum = static_cast<unsigned short>(portArg);
            ++argv;
            --argc;
            break;
        }
        case 'r':
            createReceivers = false;
            break;
        case 'q':
            outputQuickTimeFile = true;
            break;
        case '4':
            outputQuickTimeFile = true;
            generateMP4Format = true;
            break;
        case 'i':
            outputAVIFile = true;
            break;
        case 'I':
        {
            addrinfo hints{};
            hints.ai_family = AF_INET;
            addrinfo* res = nullptr;
            if (getaddrinfo(argv[2], nullptr, &hints, &res) != 0 || !res)
            {
                envPrintf("Failed to find network address for \"%s\"", argv[2]);
                break;
            }
            ReceivingInterfaceAddr = reinterpret_cast<sockaddr_in*>(res->ai_addr)->sin_addr;
            freeaddrinfo(res);
            ++argv;
            --argc;
            break;
        }
        case 'a':
            audioOnly = true;
            singleMedium = "audio";
            break;
        case 'v':
            videoOnly = true;
            singleMedium = "video";
            break;
        case 'V':
            verbosityLevel = 0;
            break;
        case 'd':
        {
            float arg;
            if (sscanf(argv[2], "%g", &arg) != 1)
            {
                usage();
                return false;
            }
            if (argv[2][0] == '-')
            {
                // "-d -N": take the length from the description, and N seconds of slop ("-0" too).
                duration = 0;
                durationSlop = -arg;
            }
            else
            {
                duration = arg;
                durationSlop = 0;
            }
            ++argv;
            --argc;
            break;
        }
        case 'D':
            if (!scanUnsigned(argv[2], interPacketGapMaxTime))
            {
                usage();
                return false;
            }
            ++argv;
            --argc;
            break;
        case 'c':
            playContinuously = true;
            break;
        case 'S':
            if (sscanf(argv[2], "%d", &simpleRTPoffsetArg) != 1)
            {
                usage();
                return false;
            }
            if (simpleRTPoffsetArg < 0)
            {
                envPrintf("offset argument to \"-S\" must be >= 0\n");
                usage();
                return false;
            }
            ++argv;
            --argc;
            break;
        case 'm':
            oneFilePerFrame = true;
            break;
        case 'n':
            notifyOnPacketArrival = true;
            break;
        case 'O':
            sendOptionsRequest = false;
            break;
        case 'o':
            sendOptionsRequestOnly = true;
            break;
        case 'b':
            if (!scanUnsigned(argv[2], fileSinkBufferSize))
            {
                usage();
                return false;
            }
            ++argv;
            --argc;
            break;
        case 'B':
            if (!scanUnsigned(argv[2], socketInputBufferSize))
            {
                usage();
                return false;
            }
            ++argv;
            --argc;
            break;
        case 'l':
            packetLossCompensate = true;
            break;
        case 'y':
            syncStreams = true;
            break;
        case 'H':
            generateHintTracks = true;
            break;
        case 'Q':
            qosMeasurementIntervalMS = 1000;
            if (argc > 3 && argv[2][0] != '-')
            {
                if (!scanUnsigned(argv[2], qosMeasurementIntervalMS))
                {
                    usage();
                    return false;
                }
                qosMeasurementIntervalMS *= 100;
                ++argv;
                --argc;
            }
            break;
        case 's':
        {
            float arg;
            if (sscanf(argv[2], "%g", &arg) != 1 || arg < 0)
            {
                usage();
                return false;
            }
            initialSeekTime = arg;
            ++argv;
            --argc;
            break;
        }
        case 'z':
            if (sscanf(argv[2], "%g", &scale) != 1 || scale == 0.0f)
            {
                usage();
                return false;
            }
            ++argv;
            --argc;
            break;
        case 't':
            streamUsingTCP = true;
            break;
        case 'T':
            if (argc > 3 && argv[2][0] != '-' && scanUnsignedShort(argv[2], tunnelOverHTTPPortNum) &&
                tunnelOverHTTPPortNum > 0)
            {
                ++argv;
                --argc;
                break;
            }
            usage();
            return false;
        case 'u':
            // The user and the password must both stand before the URL.
            if (argc < 5)
            {
                usage();
                return false;
            }
            username = argv[2];
            password = argv[3];
            argv += 2;
            argc -= 2;
            ourAuthenticator.reset(new Authenticator{username, password});
            if (ourAuthenticator->password == "-")
            {
                // The engine hands the camera's password over in the environment, off the
                // command line that every user of the machine can read.
                const char* env = getenv("VIDKEEP_RTSP_PASSWORD");
                ourAuthenticator->password = env ? env : "";
            }
            break;
        case 'K':
        case 'N':
        case 'R':
            // The record manager's own options.
            ++argv;
            --argc;
            break;
        case 'A':
            if (!scanUnsigned(argv[2], desiredAudioRTPPayloadFormat) || desiredAudioRTPPayloadFormat >= 96)
            {
                usage();
                return false;
            }
            ++argv;
            --argc;
            break;
        case 'M':
            mimeSubtype = argv[2];
            if (desiredAudioRTPPayloadFormat == 0)
                desiredAudioRTPPayloadFormat = 96;
            ++argv;
            --argc;
            break;
        case 'w':
            if (!scanUnsignedShort(argv[2], movieWidth))
            {
                usage();
                return false;
            }
            movieWidthOptionSet = true;
            ++argv;
            --argc;
            break;
        case 'h':
            if (!scanUnsignedShort(argv[2], movieHeight))
            {
                usage();
                return false;
            }
            movieHeightOptionSet = true;
            ++argv;
            --argc;
            break;
        case 'f':
            if (!scanUnsigned(argv[2], movieFPS))
            {
                usage();
                return false;
            }
            movieFPSOptionSet = true;
            ++argv;
            --argc;
            break;
        case 'F':
            outputFileName = argv[2];
            fileNamePrefix = argv[2];
            ++argv;
            --argc;
            break;
        case 'C':
            closeRTSPStream = atoi(argv[2]);
            ++argv;
            --argc;
            break;
        default:
            usage();
            return false;
        }
        ++argv;
        --argc;
    }
    if (argc != 2)
    {
        usage();
        return false;
    }
    return true;
}

// The combination rules, in their order. False after a usage error.
bool checkOptionCombination()
{
    if (outputQuickTimeFile && outputAVIFile)
    {
        envPrintf("The -i and -q (or -4) flags cannot both be used!\n");
        usage();
        return false;
    }
    const bool outputCompositeFile = outputQuickTimeFile || outputAVIFile;
    if (!createReceivers && outputCompositeFile)
    {
        envPrintf("The -r and -q (or -4 or -i) flags cannot both be used!\n");
        usage();
        return false;
    }
    if (outputCompositeFile && !movieWidthOptionSet)
        envPrintf("Warning: The -q, -4 or -i option was used, but not -w.  Assuming a video width of %d pixels\n",
                  movieWidth);
    if (outputCompositeFile && !movieHeightOptionSet)
        envPrintf("Warning: The -q, -4 or -i option was used, but not -h.  Assuming a video height of %d pixels\n",
                  movieHeight);
    if (outputCompositeFile && !movieFPSOptionSet)
        envPrintf("Warning: The -q, -4 or -i option was used, but not -f.  Assuming a video frame rate of %u "
                  "frames-per-second\n",
                  movieFPS);
    if (audioOnly && videoOnly)
    {
        envPrintf("The -a and -v flags cannot both be used!\n");
        usage();
        return false;
    }
    if (sendOptionsRequestOnly && !sendOptionsRequest)
    {
        envPrintf("The -o and -O flags cannot both be used!\n");
        usage();
        return false;
    }
    if (tunnelOverHTTPPortNum > 0 && streamUsingTCP)
    {
        envPrintf("The -t and -T flags cannot both be used!\n");
        usage();
        return false;
    }
    if (durationSlop < 0)
        durationSlop = qosMeasurementIntervalMS > 0 ? 0.0 : 5.0;
    return true;
}

// ---- URL and credentials --------------------------------------------------------------------
std::string percentEncode(const std::string& s)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s)
    {
        if (isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~')
            out += static_cast<char>(c);
        else
        {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

bool isRtspUrl(const std::string& sUrl)
{
    return strncasecmp(sUrl.c_str(), "rtsp://", 7) == 0 && sUrl.size() > 7;
}

// The URL without its userinfo, if it had one.
std::string urlWithoutUserinfo()
{
    size_t hostEnd = streamURL.find_first_of("/?#", 7);
    if (hostEnd == std::string::npos)
        hostEnd = streamURL.size();
    const size_t at = streamURL.rfind('@', hostEnd);
    return (at != std::string::npos && at >= 7) ? streamURL.substr(0, 7) + streamURL.substr(at + 1) : streamURL;
}

// The URL that libavformat opens: the credentials of -u, percent-encoded, as its userinfo (any
// userinfo the URL had is replaced).
std::string urlWithCredentials()
{
    if (!ourAuthenticator)
        return streamURL;
    return "rtsp://" + percentEncode(ourAuthenticator->user) + ":" + percentEncode(ourAuthenticator->password) + "@" +
           urlWithoutUserinfo().substr(7);
}

// ---- The session description ----------------------------------------------------------------
const char* staticPayloadName(int pt)
{
    switch (pt)
    {
    case 0: return "PCMU";
    case 3: return "GSM";
    case 4: return "G723";
    case 5: case 6: case 16: case 17: return "DVI4";
    case 7: return "LPC";
    case 8: return "PCMA";
    case 9: return "G722";
    case 10: case 11: return "L16";
    case 12: return "QCELP";
    case 13: return "CN";
    case 14: return "MPA";
    case 15: return "G728";
    case 18: return "G729";
    case 25: return "CELB";
    case 26: return "JPEG";
    case 28: return "NV";
    case 31: return "H261";
    case 32: return "MPV";
    case 33: return "MP2T";
    case 34: return "H263";
    default: return nullptr;
    }
}

struct SdpMedia
{
    std::string medium;
    std::string codec;
};

// The media lines of the description with their payload format names, in order.
std::vector<SdpMedia> parseSdpMedia(const std::string& sdp)
{
    std::vector<SdpMedia> media;
    std::vector<int> firstPt;
    size_t pos = 0;
    while (pos < sdp.size())
    {
        size_t end = sdp.find('\n', pos);
        if (end == std::string::npos)
            end = sdp.size();
        std::string line = sdp.substr(pos, end - pos);
        pos = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.compare(0, 2, "m=") == 0)
        {
            char medium[32] = {0};
            int port = 0, pt = -1;
            char proto[64] = {0};
            sscanf(line.c_str() + 2, "%31s %d %63s %d", medium, &port, proto, &pt);
            const char* name = staticPayloadName(pt);
            media.push_back({medium, name ? name : ""});
            firstPt.push_back(pt);
        }
        else if (line.compare(0, 9, "a=rtpmap:") == 0 && !media.empty())
        {
            int pt = -1;
            char name[64] = {0};
            if (sscanf(line.c_str() + 9, "%d %63[^/ ]", &pt, name) == 2 && pt == firstPt.back())
                media.back().codec = name;
        }
    }
    for (SdpMedia& m : media)
    {
        if (m.codec.empty())
            m.codec = "unknown";
        for (char& c : m.codec)
            c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    }
    return media;
}

const char* mediumOf(AVMediaType type)
{
    switch (type)
    {
    case AVMEDIA_TYPE_VIDEO: return "video";
    case AVMEDIA_TYPE_AUDIO: return "audio";
    case AVMEDIA_TYPE_SUBTITLE: return "text";
    case AVMEDIA_TYPE_DATA: return "application";
    default: return "unknown";
    }
}

bool mediumKept(const std::string& medium)
{
    if (medium != "video" && medium != "audio" && medium != "application" && medium != "text")
        return false;
    return !singleMedium || medium == singleMedium;
}

// ---- The MP4 writer -------------------------------------------------------------------------
int writerWrite(void* opaque, uint8_t* buf, int size)
{
    const int fd = *static_cast<int*>(opaque);
    int done = 0;
    while (done < size)
    {
        const ssize_t n = write(fd, buf + done, static_cast<size_t>(size - done));
        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            return AVERROR(errno);
        }
        done += static_cast<int>(n);
    }
    return size;
}

int64_t writerSeek(void* opaque, int64_t offset, int whence)
{
    const int fd = *static_cast<int*>(opaque);
    if (whence == AVSEEK_SIZE)
    {
        struct stat st;
        return fstat(fd, &st) == 0 ? st.st_size : AVERROR(errno);
    }
    const off_t r = lseek(fd, offset, whence & ~AVSEEK_FORCE);
    return r < 0 ? AVERROR(errno) : r;
}

// Opens the output file and prepares one track per received subsession. The header is written
// when the first packets are there (parameter sets missing from the description are taken from
// the stream first). Returns "" or the reason of a failure.
std::string createWriter()
{
    auto out = std::make_unique<QtOut>();
    if (strcmp(outputFileName, "stdout") == 0)
    {
        // The MP4 index is written at the end and the sizes patched in: a pipe cannot take it.
        if (lseek(STDOUT_FILENO, 0, SEEK_CUR) < 0)
            return "standard output is not a seekable file";
        out->fd = dup(STDOUT_FILENO);
    }
    else
    {
        out->path = KolderRoot::Path(outputFileName);
        // A file or a link planted at the (predictable) name is never written through.
        out->fd = open(out->path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (out->fd < 0)
            return strerror(errno);
        out->created = true;
    }
    const char* format = generateMP4Format ? "mp4" : "mov";
    int err = avformat_alloc_output_context2(&out->oc, nullptr, format, nullptr);
    if (err < 0 || !out->oc)
    {
        close(out->fd);
        if (out->created)
            unlink(out->path.c_str());
        return avErrorText(err);
    }
    const int bufSize = static_cast<int>(std::min<unsigned>(std::max<unsigned>(fileSinkBufferSize, 4096), 16u << 20));
    unsigned char* buf = static_cast<unsigned char*>(av_malloc(static_cast<size_t>(bufSize)));
    out->oc->pb = avio_alloc_context(buf, bufSize, 1, &out->fd, nullptr, writerWrite, writerSeek);
    out->oc->flags |= AVFMT_FLAG_CUSTOM_IO;
    out->oc->avoid_negative_ts = AVFMT_AVOID_NEG_TS_MAKE_ZERO;
    for (MediaSubsession& sub : session)
    {
        if (!sub.taken)
            continue;
        const AVStream* in = ourClient->streams[sub.streamIndex];
        AVStream* st = avformat_new_stream(out->oc, nullptr);
        avcodec_parameters_copy(st->codecpar, in->codecpar);
        st->codecpar->codec_tag = 0;
        st->time_base = in->time_base;
        sub.outIndex = st->index;
        if (in->codecpar->extradata_size == 0)
        {
            const AVBitStreamFilter* f = av_bsf_get_by_name("extract_extradata");
            bool supported = false;
            for (const AVCodecID* id = f ? f->codec_ids : nullptr; id && *id != AV_CODEC_ID_NONE; ++id)
                supported |= *id == in->codecpar->codec_id;
            AVBSFContext* bsf = nullptr;
            if (supported && av_bsf_alloc(f, &bsf) == 0)
            {
                avcodec_parameters_copy(bsf->par_in, in->codecpar);
                bsf->time_base_in = in->time_base;
                if (av_bsf_init(bsf) == 0)
                    sub.bsf = bsf;
                else
                    av_bsf_free(&bsf);
            }
        }
    }
    if (generateHintTracks)
        av_opt_set(out->oc->priv_data, "movflags", "+rtphint", 0);
    qtOut = std::move(out);
    return "";
}

bool writerExistsImpl()
{
    return qtOut != nullptr;
}

// Video sizes and rates the camera did not state in the stream come from -w, -h and -f.
void completeTrackParameters()
{
    for (MediaSubsession& sub : session)
    {
        if (!sub.taken)
            continue;
        const AVStream* in = ourClient->streams[sub.streamIndex];
        AVStream* st = qtOut->oc->streams[sub.outIndex];
        if (st->codecpar->extradata_size == 0 && in->codecpar->extradata_size > 0)
        {
            st->codecpar->extradata = static_cast<uint8_t*>(av_mallocz(static_cast<size_t>(in->codecpar->extradata_size) + AV_INPUT_BUFFER_PADDING_SIZE));
            memcpy(st->codecpar->extradata, in->codecpar->extradata, static_cast<size_t>(in->codecpar->extradata_size));
            st->codecpar->extradata_size = in->codecpar->extradata_size;
        }
        if (st->codecpar->codec_type != AVMEDIA_TYPE_VIDEO)
            continue;
        if (st->codecpar->width <= 0)
            st->codecpar->width = in->codecpar->width > 0 ? in->codecpar->width : movieWidth;
        if (st->codecpar->height <= 0)
            st->codecpar->height = in->codecpar->height > 0 ? in->codecpar->height : movieHeight;
        const AVRational rate = in->avg_frame_rate.num > 0 ? in->avg_frame_rate : AVRational{static_cast<int>(movieFPS), 1};
        if (rate.num > 0)
            st->avg_frame_rate = rate;
    }
}

void writerFail(const std::string& why)
{
    if (qtOut->failed)
        return;
    qtOut->failed = true;
    envPrintf("Failed to write the MP4 file: %s\n", why.c_str());
    shutdown();
}

// One frame time of the stream, in its time base.
int64_t frameStep(const MediaSubsession& sub)
{
    const AVStream* in = ourClient->streams[sub.streamIndex];
    AVRational rate = in->avg_frame_rate.num > 0 ? in->avg_frame_rate : in->r_frame_rate;
    if (rate.num <= 0 || rate.den <= 0)
        rate = AVRational{static_cast<int>(movieFPS), 1};
    if (rate.num <= 0)
        return 1;
    const int64_t step = av_rescale_q(1, av_inv_q(rate), in->time_base);
    return step > 0 ? step : 1;
}

void writeTimed(MediaSubsession& sub, AVPacket* pkt);

// Gives a frame its time and writes it. libavformat hands over the first frame of a session
// without one (the stream's clock starts with the next): it is held and placed one frame time
// before the next, so the first key frame is never lost.
void writeOne(MediaSubsession& sub, AVPacket* pkt)
{
    if (pkt->dts == AV_NOPTS_VALUE)
        pkt->dts = pkt->pts;
    if (pkt->pts == AV_NOPTS_VALUE)
        pkt->pts = pkt->dts;
    if (pkt->dts == AV_NOPTS_VALUE)
    {
        if (sub.lastInDts == AV_NOPTS_VALUE)
        {
            if (!sub.held)
                sub.held = av_packet_clone(pkt);
            return;
        }
        pkt->pts = pkt->dts = sub.lastInDts - sub.shift + sub.lastStep;
    }
    if (sub.held)
    {
        AVPacket* held = sub.held;
        sub.held = nullptr;
        held->pts = held->dts = pkt->dts - frameStep(sub);
        writeTimed(sub, held);
        av_packet_free(&held);
    }
    writeTimed(sub, pkt);
}

void writeTimed(MediaSubsession& sub, AVPacket* pkt)
{
    if (sub.rebase && sub.lastInDts != AV_NOPTS_VALUE)
    {
        // After a replay the stream's clock may start again: continue where the file stands.
        sub.shift = sub.lastInDts + sub.lastStep - pkt->dts;
        sub.rebase = false;
    }
    pkt->dts += sub.shift;
    pkt->pts += sub.shift;
    if (sub.lastInDts != AV_NOPTS_VALUE && pkt->dts > sub.lastInDts)
        sub.lastStep = pkt->dts - sub.lastInDts;
    sub.lastInDts = pkt->dts;
    const AVStream* in = ourClient->streams[sub.streamIndex];
    AVStream* st = qtOut->oc->streams[sub.outIndex];
    av_packet_rescale_ts(pkt, in->time_base, st->time_base);
    if (sub.lastDts != AV_NOPTS_VALUE && pkt->dts <= sub.lastDts)
        pkt->dts = sub.lastDts + 1;
    if (pkt->pts < pkt->dts)
        pkt->pts = pkt->dts;
    sub.lastDts = pkt->dts;
    pkt->stream_index = sub.outIndex;
    pkt->pos = -1;
    const int err = av_interleaved_write_frame(qtOut->oc, pkt);
    if (err < 0)
        writerFail(avErrorText(err));
    else
        ++qtOut->samplesWritten;
}

bool writeHeader()
{
    completeTrackParameters();
    const int err = avformat_write_header(qtOut->oc, nullptr);
    if (err < 0)
    {
        writerFail(avErrorText(err));
        return false;
    }
    qtOut->headerWritten = true;
    return true;
}

void flushPending()
{
    while (!qtOut->pending.empty())
    {
        AVPacket* p = qtOut->pending.front();
        qtOut->pending.pop_front();
        for (MediaSubsession& sub : session)
            if (sub.taken && sub.streamIndex == p->stream_index && !qtOut->failed)
                writeOne(sub, p);
        av_packet_free(&p);
    }
}

// Takes a packet of a received subsession into the file.
void writerAddPacket(MediaSubsession& sub, AVPacket* pkt)
{
    if (!qtOut || qtOut->failed)
        return;
    const AVStream* in = ourClient->streams[sub.streamIndex];
    if (!sub.started && in->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !(pkt->flags & AV_PKT_FLAG_KEY))
        return;  // nothing before the first key frame can be decoded
    sub.started = true;
    if (sub.bsf)
    {
        AVBSFContext* bsf = static_cast<AVBSFContext*>(sub.bsf);
        AVPacket* probe = av_packet_clone(pkt);
        if (probe && av_bsf_send_packet(bsf, probe) == 0)
        {
            while (av_bsf_receive_packet(bsf, probe) == 0)
            {
                size_t size = 0;
                const uint8_t* extradata = av_packet_get_side_data(probe, AV_PKT_DATA_NEW_EXTRADATA, &size);
                if (extradata && size > 0 && !qtOut->headerWritten)
                {
                    AVCodecParameters* par = qtOut->oc->streams[sub.outIndex]->codecpar;
                    av_freep(&par->extradata);
                    par->extradata = static_cast<uint8_t*>(av_mallocz(size + AV_INPUT_BUFFER_PADDING_SIZE));
                    memcpy(par->extradata, extradata, size);
                    par->extradata_size = static_cast<int>(size);
                }
                av_packet_unref(probe);
            }
        }
        av_packet_free(&probe);
        if (qtOut->oc->streams[sub.outIndex]->codecpar->extradata_size > 0)
        {
            av_bsf_free(&bsf);
            sub.bsf = nullptr;
        }
    }
    if (!qtOut->headerWritten)
    {
        qtOut->pending.push_back(av_packet_clone(pkt));
        bool ready = true;
        for (const MediaSubsession& s : session)
            if (s.taken && s.bsf)
                ready = false;
        // A stream that never shows its parameter sets does not hold the others back for long.
        if ((ready || qtOut->pending.size() >= 256) && writeHeader())
            flushPending();
        return;
    }
    writeOne(sub, pkt);
}

// Completes the file. True when it holds at least one media sample.
bool closeWriter()
{
    if (!qtOut)
        return false;
    if (!qtOut->headerWritten && !qtOut->pending.empty() && !qtOut->failed && writeHeader())
        flushPending();
    for (AVPacket* p : qtOut->pending)
        av_packet_free(&p);
    qtOut->pending.clear();
    for (MediaSubsession& sub : session)
    {
        // A session that delivered a single frame: it starts the file.
        if (sub.held && qtOut->headerWritten && !qtOut->failed)
        {
            sub.held->pts = sub.held->dts = 0;
            writeTimed(sub, sub.held);
        }
        av_packet_free(&sub.held);
    }
    if (qtOut->headerWritten)
    {
        const int err = av_write_trailer(qtOut->oc);
        if (err < 0)
            envPrintf("Failed to write the MP4 file: %s\n", avErrorText(err).c_str());
    }
    if (qtOut->oc->pb)
    {
        avio_flush(qtOut->oc->pb);
        av_freep(&qtOut->oc->pb->buffer);
        avio_context_free(&qtOut->oc->pb);
    }
    avformat_free_context(qtOut->oc);
    qtOut->oc = nullptr;
    for (MediaSubsession& sub : session)
    {
        AVBSFContext* bsf = static_cast<AVBSFContext*>(sub.bsf);
        av_bsf_free(&bsf);
        sub.bsf = nullptr;
    }
    const bool gotMedia = qtOut->samplesWritten > 0 && qtOut->headerWritten;
    if (qtOut->fd >= 0)
        close(qtOut->fd);
    if (!gotMedia && qtOut->created)
        unlink(qtOut->path.c_str());
    const bool result = gotMedia;
    qtOut.reset();
    return result;
}

bool recordingHasMedia = false;

// ---- The request sequence -------------------------------------------------------------------
std::string subsessionName(const MediaSubsession& sub)
{
    return sub.medium + "/" + sub.codec;
}

void continueAfterDESCRIBE(int err)
{
    if (stopRequested())
        return;
    if (err < 0)
    {
        std::string reason = lastFailureText.empty() ? avErrorText(err) : lastFailureText;
        if (lastFailedMethod == "SETUP")
        {
            // Every SETUP is sent while the session is opened: the one refused ends it.
            for (const SdpMedia& m : parseSdpMedia(sessionSdp))
                if (mediumKept(m.medium))
                {
                    envPrintf("Failed to setup \"%s/%s\" subsession: %s\n", m.medium.c_str(), m.codec.c_str(),
                              reason.c_str());
                    break;
                }
        }
        else if (lastFailedMethod == "PLAY")
            envPrintf("Failed to start playing session: %s\n", reason.c_str());
        else
            envPrintf("Failed to get a SDP description for the URL \"%s\": %s\n", maskedUrl(streamURL).c_str(),
                      reason.c_str());
        shutdown();
        return;
    }
    sessionOpen = true;
    if (sessionSdp.empty())
    {
        char sdp[16384] = {0};
        if (av_sdp_create(&ourClient, 1, sdp, sizeof(sdp)) == 0)
            sessionSdp = sdp;
    }
    envPrintf("Opened URL \"%s\", returning a SDP description:\n%s\n", maskedUrl(streamURL).c_str(), sessionSdp.c_str());

    if (ourClient->nb_streams == 0)
    {
        envPrintf("This session has no media subsessions (i.e., no \"m=\" lines)\n");
        shutdown();
        return;
    }

    // The description's media lines that libavformat made streams of, in order.
    std::vector<SdpMedia> media;
    for (const SdpMedia& m : parseSdpMedia(sessionSdp))
    {
        if (mediumKept(m.medium))
            media.push_back(m);
        else if (singleMedium)
            envPrintf("Ignoring \"%s/%s\" subsession, because we've asked to receive a single %s session only\n",
                      m.medium.c_str(), m.codec.c_str(), singleMedium);
    }
    const bool namesMatch = media.size() == ourClient->nb_streams;
    const AVOutputFormat* mp4 = av_guess_format(generateMP4Format ? "mp4" : "mov", nullptr, nullptr);
    bool madeOne = false;
    for (unsigned i = 0; i < ourClient->nb_streams; ++i)
    {
        const AVStream* st = ourClient->streams[i];
        MediaSubsession sub;
        sub.streamIndex = static_cast<int>(i);
        sub.channel = static_cast<int>(2 * i);
        sub.medium = namesMatch ? media[i].medium : mediumOf(st->codecpar->codec_type);
        if (namesMatch)
            sub.codec = media[i].codec;
        else
        {
            sub.codec = avcodec_get_name(st->codecpar->codec_id);
            for (char& c : sub.codec)
                c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
        }
        if (singleMedium && madeOne)
        {
            envPrintf("Ignoring \"%s\" subsession, because we've asked to receive a single %s session only\n",
                      subsessionName(sub).c_str(), singleMedium);
            session.push_back(sub);
            continue;
        }
        if (st->codecpar->codec_id == AV_CODEC_ID_NONE || !mp4 ||
            avformat_query_codec(mp4, st->codecpar->codec_id, FF_COMPLIANCE_NORMAL) != 1)
        {
            envPrintf("Unable to create receiver for \"%s\" subsession: the MP4 file cannot hold this payload format\n",
                      subsessionName(sub).c_str());
            session.push_back(sub);
            continue;
        }
        sub.taken = true;
        madeOne = true;
        envPrintf("Created receiver for \"%s\" subsession (client ports %d-%d)\n", subsessionName(sub).c_str(),
                  sub.channel, sub.channel + 1);
        session.push_back(sub);
    }
    if (!madeOne)
    {
        shutdown();
        return;
    }
    setupStreams();
}

void setupStreams()
{
    if (stopRequested())
        return;
    // libavformat has set up every stream of the session when it was opened.
    for (MediaSubsession& sub : session)
    {
        if (!sub.taken)
            continue;
        sub.hasRtpSource = true;
        envPrintf("Setup \"%s\" subsession (client ports %d-%d)\n", subsessionName(sub).c_str(), sub.channel,
                  sub.channel + 1);
        madeProgress = true;
    }
    if (!madeProgress)
    {
        shutdown();
        return;
    }

    const std::string why = createWriter();
    if (!why.empty())
    {
        envPrintf("Failed to create QuickTime file sink for stdout: %s\n", why.c_str());
        shutdown();
        return;
    }

    // The play range.
    const double playStartTime = ourClient->start_time != AV_NOPTS_VALUE ? ourClient->start_time / 1e6 : 0.0;
    const double playEndTime = (ourClient->duration != AV_NOPTS_VALUE && ourClient->duration > 0)
                                   ? playStartTime + ourClient->duration / 1e6
                                   : 0.0;
    if (duration == 0)
    {
        if (scale > 0)
            duration = playEndTime - initialSeekTime;
        else if (scale < 0)
            duration = initialSeekTime;
    }
    if (duration < 0)
        duration = 0.0;
    endTime = initialSeekTime;
    if (scale > 0)
        endTime = duration > 0 ? initialSeekTime + duration : -1.0;
    else
    {
        endTime = initialSeekTime - duration;
        if (endTime < 0)
            endTime = 0.0;
    }

    // PLAY from the seek time. libavformat asks for an open end; the session timer ends it.
    int err = 0;
    if (initialSeekTime > 0)
        err = av_seek_frame(ourClient, -1, static_cast<int64_t>(initialSeekTime * AV_TIME_BASE), 0);
    lastFailureText.clear();
    if (err >= 0)
        err = av_read_play(ourClient);
    if (stopRequested())
        return;
    continueAfterPLAY(err >= 0, err >= 0 ? "" : (lastFailureText.empty() ? avErrorText(err) : lastFailureText));
}

// The range the camera plays for the PLAY that libavformat sent: what was asked (from the seek
// time to the end time), within the description's range when it has one. A live stream has none.
void grantedPlayRange(double& start, double& end)
{
    const double sdpStart = ourClient->start_time != AV_NOPTS_VALUE ? ourClient->start_time / 1e6 : 0.0;
    const bool finite = ourClient->duration != AV_NOPTS_VALUE && ourClient->duration > 0;
    if (!finite)
    {
        start = end = 0.0;
        return;
    }
    const double sdpEnd = sdpStart + ourClient->duration / 1e6;
    start = std::max(initialSeekTime, sdpStart);
    end = endTime > 0 ? std::min(endTime, sdpEnd) : sdpEnd;
}

void sessionTimerHandler()
{
    sessionTimerTask.active = false;
    sessionAfterPlaying();
}

void continueAfterPLAY(bool ok, const std::string& resultText)
{
    if (stopRequested())
        return;
    if (!ok)
    {
        envPrintf("Failed to start playing session: %s\n", resultText.c_str());
        shutdown();
        return;
    }
    envPrintf("Started playing session\n");
    recordingStarted = true;
    if (qosMeasurementIntervalMS > 0)
        beginQOSMeasurement();
    if (duration > 0)
    {
        double playStart = 0, playEnd = 0;
        grantedPlayRange(playStart, playEnd);
        const double rangeAdjustment = (playEnd - playStart) - (endTime - initialSeekTime);
        if (duration + rangeAdjustment > 0.0)
            duration += rangeAdjustment;
        const double absScale = scale > 0 ? scale : -scale;
        const double secondsToDelay = duration / absScale + durationSlop;
        const int64_t uSecsToDelay = static_cast<int64_t>(secondsToDelay * 1000000.0);
        scheduleDelayedTask(sessionTimerTask, uSecsToDelay, sessionTimerHandler);
        envPrintf("Receiving streamed data (for up to %f seconds)...\n", secondsToDelay);
    }
    else
    {
        const int pid = static_cast<int>(getpid());
        envPrintf("Receiving streamed data (signal with \"kill -HUP %d\" or \"kill -USR1 %d\" to terminate)...\n", pid,
                  pid);
    }
    checkForPacketArrival();
    checkInterPacketGaps();
}

// The first task of the event loop: OPTIONS, DESCRIBE and the SETUPs (libavformat sends them when
// the session is opened), then the writer and PLAY.
void startSession()
{
    if (stopRequested())
        return;
    AVDictionary* opts = nullptr;
    av_dict_set(&opts, "rtsp_transport", "tcp", 0);
    av_dict_set(&opts, "initial_pause", "1", 0);
    av_dict_set(&opts, "user_agent", progName, 0);
    if (singleMedium)
        av_dict_set(&opts, "allowed_media_types", singleMedium, 0);
    // Only the RTSP connection itself: no other protocol is ever opened for a camera's URL.
    av_dict_set(&opts, "protocol_whitelist", "tcp", 0);
    const std::string url = urlWithCredentials();
    lastFailedMethod.clear();
    lastFailureText.clear();
    captureVerbose = true;
    av_log_set_level(AV_LOG_VERBOSE);
    const int err = avformat_open_input(&ourClient, url.c_str(), av_find_input_format("rtsp"), &opts);
    av_log_set_level(AV_LOG_ERROR);
    captureVerbose = false;
    av_dict_free(&opts);
    if (err < 0)
        ourClient = nullptr;  // freed by libavformat
    continueAfterDESCRIBE(err);
}

// -o: one OPTIONS request over a plain connection, its answer written out.
void sendOptionsOnly()
{
    if (stopRequested())
        return;
    char proto[16], auth[256], host[256], path[2048];
    int port = -1;
    av_url_split(proto, sizeof(proto), auth, sizeof(auth), host, sizeof(host), &port, path, sizeof(path),
                 streamURL.c_str());
    if (port < 0)
        port = 554;
    std::string result;
    bool ok = false;
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    const std::string portText = std::to_string(port);
    int fd = -1;
    if (getaddrinfo(host, portText.c_str(), &hints, &res) == 0 && res)
    {
        fd = socket(res->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd >= 0 && connect(fd, res->ai_addr, res->ai_addrlen) != 0)
        {
            result = strerror(errno);
            close(fd);
            fd = -1;
        }
        freeaddrinfo(res);
    }
    else
        result = "cannot resolve the camera's host name";
    if (fd >= 0)
    {
        const std::string request = "OPTIONS " + urlWithoutUserinfo() + " RTSP/1.0\r\nCSeq: 2\r\nUser-Agent: " +
                                    progName + "\r\n\r\n";
        (void)!write(fd, request.data(), request.size());
        std::string reply;
        char buf[4096];
        while (reply.find("\r\n\r\n") == std::string::npos && reply.size() < 65536 && !stopRequested())
        {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0)
                continue;
            const ssize_t n = read(fd, buf, sizeof(buf));
            if (n <= 0)
                break;
            reply.append(buf, static_cast<size_t>(n));
        }
        close(fd);
        if (stopRequested())
            return;
        int code = 0;
        char reason[256] = {0};
        if (sscanf(reply.c_str(), "RTSP/%*s %d %255[^\r\n]", &code, reason) >= 1)
        {
            if (code == 200)
            {
                ok = true;
                const size_t pub = reply.find("\nPublic:");
                if (pub != std::string::npos)
                {
                    size_t start = pub + 8;
                    while (start < reply.size() && reply[start] == ' ')
                        ++start;
                    result = reply.substr(start, reply.find('\r', start) - start);
                }
            }
            else
                result = std::to_string(code) + " " + reason;
        }
        else
            result = "no RTSP answer";
    }
    envPrintf("%s%s%s\n", clientProtocolName, ok ? " \"OPTIONS\" request returned: " : " \"OPTIONS\" request failed: ",
              result.c_str());
    shutdown();
}

void continueAfterOPTIONS()
{
    if (sendOptionsRequestOnly)
        sendOptionsOnly();
    else
        startSession();
}
bool writerExists()
{
    return writerExistsImpl();
}

unsigned writerActiveSubsessions()
{
    unsigned n = 0;
    for (const MediaSubsession& sub : session)
        n += sub.taken ? 1 : 0;
    return n;
}

void sessionAfterPlaying()
{
    if (!playContinuously)
    {
        shutdown(0);
        return;
    }
    // Play again from the same start.
    unscheduleDelayedTask(sessionTimerTask);
    unscheduleDelayedTask(arrivalCheckTimerTask);
    unscheduleDelayedTask(interPacketGapCheckTimerTask);
    unscheduleDelayedTask(qosMeasurementTimerTask);
    totNumPacketsReceived = ~0u;
    for (MediaSubsession& sub : session)
        sub.rebase = true;
    lastFailureText.clear();
    const int err = av_seek_frame(ourClient, -1, static_cast<int64_t>(initialSeekTime * AV_TIME_BASE), 0);
    continueAfterPLAY(err >= 0, err >= 0 ? "" : (lastFailureText.empty() ? avErrorText(err) : lastFailureText));
}

void shutdown(int /*exitCode*/)
{
    if (areAlreadyShuttingDown)
        return;
    areAlreadyShuttingDown = true;
    for (Task* t : allTasks)
        unscheduleDelayedTask(*t);
    if (qosMeasurementIntervalMS > 0)
    {
        // The report covers the whole recording, to its last packet.
        if (recordingStarted)
            takeQOSMeasurement();
        printQOSData();
    }
    // Closing the session sends its TEARDOWN.
    continueAfterTEARDOWN();
}

void continueAfterTEARDOWN()
{
    recordingHasMedia = closeWriter();
    if (ourClient)
        avformat_close_input(&ourClient);
    session.clear();
    sessionOpen = false;
    ourAuthenticator.reset();
    eventLoopWatchVariable = 1;
}

// One packet from the session into the file, or the end of the input.
void readOnePacket()
{
    if (!streamProbed)
    {
        // Picture size and rate from the stream itself (its packets stay queued for the reads).
        streamProbed = true;
        ourClient->probesize = 1 << 20;
        ourClient->max_analyze_duration = 500000;
        avformat_find_stream_info(ourClient, nullptr);
        return;
    }
    AVPacket* pkt = av_packet_alloc();
    const int err = av_read_frame(ourClient, pkt);
    if (err < 0)
    {
        av_packet_free(&pkt);
        if (interruptCallback(nullptr))
            return;  // the loop acts on what interrupted the read
        // The stream ended (or the connection did): the writer's input is done.
        sessionAfterPlaying();
        return;
    }
    for (MediaSubsession& sub : session)
    {
        if (sub.streamIndex != pkt->stream_index || !sub.taken)
            continue;
        ReceptionStats& st = sub.stats;
        const uint64_t now = nowUs();
        if (st.totNumPacketsReceived > 0)
        {
            const uint64_t gap = now - st.lastArrivalUs;
            if (st.totNumPacketsReceived == 1 || gap < st.minInterPacketGapUS)
                st.minInterPacketGapUS = gap;
            if (gap > st.maxInterPacketGapUS)
                st.maxInterPacketGapUS = gap;
            st.totalInterPacketGapsUS += gap;
        }
        st.lastArrivalUs = now;
        ++st.totNumPacketsReceived;
        st.totBytesReceived += static_cast<uint64_t>(pkt->size);
        writerAddPacket(sub, pkt);
        break;
    }
    av_packet_free(&pkt);
}

void doEventLoop()
{
    bool signalHandled = false;
    while (!eventLoopWatchVariable)
    {
        if (shutdownSignalled && !signalHandled)
        {
            signalHandled = true;
            envPrintf("Got shutdown signal\n");
            shutdown(0);
            continue;
        }
        if (runDueTask())
            continue;
        if (eventLoopWatchVariable)
            break;
        if (recordingStarted && !areAlreadyShuttingDown && ourClient)
        {
            readOnePacket();
            continue;
        }
        // Nothing to read: wait for the next task (or a signal) in short steps.
        const uint64_t now = nowUs();
        const uint64_t next = nextDueUs();
        const uint64_t waitUs = next == UINT64_MAX ? 100000 : (next > now ? std::min<uint64_t>(next - now, 100000) : 0);
        if (waitUs > 0)
            usleep(static_cast<useconds_t>(waitUs));
    }
}

void signalHandlerShutdown(int)
{
    shutdownSignalled = 1;
}

void watchdogHandler(int, siginfo_t*, void*)
{
    watchdogTimerExpired = 1;
    eventLoopWatchVariable = 1;
}

bool setupWatchdog(unsigned seconds)
{
    struct sigaction sa{};
    sa.sa_flags = SA_SIGINFO;
    sa.sa_sigaction = watchdogHandler;
    sigemptyset(&sa.sa_mask);
    if (sigaction(SIGRTMIN, &sa, nullptr) == -1)
    {
        QUELO_LOG(1, " Failed to setup signal handling for watchdog timers");
        return false;
    }
    sigevent sev{};
    sev.sigev_notify = SIGEV_SIGNAL;
    sev.sigev_signo = SIGRTMIN;
    sev.sigev_value.sival_ptr = &watchdogTimerID;
    if (timer_create(CLOCK_REALTIME, &sev, &watchdogTimerID) != 0)
        return false;
    watchdogTimerCreated = true;
    itimerspec its{};
    its.it_value.tv_sec = seconds;
    return timer_settime(watchdogTimerID, 0, &its, nullptr) == 0;
}

void disarmWatchdog()
{
    if (!watchdogTimerCreated)
        return;
    itimerspec its{};
    timer_settime(watchdogTimerID, 0, &its, nullptr);
}

int OpenRTSPMainImpl(int argc, char** argv)
{
    progName = argv[0];
    KolderClock::NowTimeval(&startTime);
    av_log_set_level(AV_LOG_ERROR);
    av_log_set_callback(avLogCallback);
    avformat_network_init();

    signal(SIGHUP, signalHandlerShutdown);
    signal(SIGUSR1, signalHandlerShutdown);

    if (argc < 3)
    {
        usage();
        return 0;
    }

    streamUsingTCP = true;
    generateHintTracks = true;
    generateMP4Format = true;
    outputQuickTimeFile = true;
    if (duration == 0)
        duration = 20;

    if (!parseOptions(argc, argv) || !checkOptionCombination())
        return 0;

    streamURL = argv[1];
    // Only an rtsp:// URL is ever opened: libavformat would open files and other protocols too.
    ourClient = isRtspUrl(streamURL) ? avformat_alloc_context() : nullptr;
    if (!ourClient)
    {
        envPrintf("Failed to create %s client: %s\n", clientProtocolName,
                  isRtspUrl(streamURL) ? "out of memory" : "URL is not of the form \"rtsp://\"");
        shutdown();
        return -1;
    }
    ourClient->interrupt_callback.callback = interruptCallback;

    // OPTIONS (and the rest of the sequence) goes out from the event loop.
    scheduleDelayedTask(connectTask, 0, continueAfterOPTIONS);

    const double watchdogSeconds = duration + 10;
    if (!setupWatchdog(static_cast<unsigned>(watchdogSeconds)))
    {
        QUELO_LOG(1, "FAILED to setup watchdog timer -> will exit");
        return -1;
    }

    doEventLoop();

    disarmWatchdog();
    if (watchdogTimerExpired)
    {
        QUELO_LOG(1, "Recording took too much time -> ending the process");
        return -1;
    }
    if (sendOptionsRequestOnly)
        return 0;
    return recordingHasMedia ? 0 : -1;
}
}  // namespace openrtsp

int OpenRTSPMain(int argc, char** argv)
{
    return openrtsp::OpenRTSPMainImpl(argc, argv);
}
