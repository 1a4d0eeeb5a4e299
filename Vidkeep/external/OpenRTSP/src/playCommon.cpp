// The recorder's RTSP client: the request sequence, the event loop, shutdown, signals and the
// watchdog (the options, the MP4 writer and the packet checks have files of their own).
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
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/avutil.h>
}

#include "HttpText.h"
#include "KolderClock.h"
#include "Recorder/Logger.h"
#include "SecretMask.h"
#include "playCommonState.h"

namespace openrtsp
{
constexpr bool controlConnectionUsesTCP = true;
constexpr bool allowProxyServers = false;
constexpr bool supportCodecSelection = false;
constexpr const char* clientProtocolName = "RTSP";

// ---- State ----------------------------------------------------------------------------------
const char* progName = "";
timeval startTime;
std::string streamURL;
AVFormatContext* ourClient = nullptr;  // the RTSP session (libavformat's RTSP demuxer)
std::unique_ptr<Authenticator> ourAuthenticator;
std::vector<MediaSubsession> session;
bool sessionOpen = false;
std::string sessionSdp;  // the camera's description, as received

Task connectTask;  // runs the request sequence from the event loop
Task sessionTimerTask;
Task arrivalCheckTimerTask;
Task interPacketGapCheckTimerTask;
Task qosMeasurementTimerTask;
unsigned totNumPacketsReceived = ~0u;
bool madeProgress = false;
bool areAlreadyShuttingDown = false;
bool recordingStarted = false;  // PLAY succeeded at least once
bool streamProbed = false;
bool probing = false;  // the stream's parameters are being read from its first packets
uint64_t probeDeadlineUs = 0;
volatile sig_atomic_t eventLoopWatchVariable = 0;
volatile sig_atomic_t shutdownSignalled = 0;
volatile sig_atomic_t watchdogTimerExpired = 0;
bool shutdownPending = false;  // shutdownSoon() was asked
timer_t watchdogTimerID;
bool watchdogTimerCreated = false;
// The last refusal that libavformat reported ("method DESCRIBE failed: 404 Not Found").
std::string lastFailedMethod;
std::string lastFailureText;
bool captureVerbose = false;
// Redirects the camera answered while the session was opened. libavformat follows every one of
// them at once, without a limit, so a camera that sends the client back to itself would be asked
// again and again until the watchdog ends the run. A camera that moved, or a gateway in front of
// a few cameras, needs one or two; beyond kMaxRedirects the open is interrupted and the recording
// ends as refused.
constexpr int kMaxRedirects = 3;
int redirectsSeen = 0;
// libavformat also keeps the credentials across a redirect, whatever host it leads to: it sends
// them (Basic in clear, or a Digest answer to that host's own nonce) to whoever the camera names.
// So a redirect away from the camera's origin (scheme, host and port of the URL given) is refused
// when credentials were given: the open is interrupted before any request goes to the new host
// (libavformat checks the interrupt before each write). foreignRedirect holds the target of such a
// redirect (credentials masked), and is empty while there is none.
std::string foreignRedirect;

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
    if (redirectsSeen > kMaxRedirects || !foreignRedirect.empty())
        return 1;
    if (areAlreadyShuttingDown)
        return 0;  // the TEARDOWN still goes out
    if (shutdownSignalled || eventLoopWatchVariable || shutdownPending)
        return 1;
    if (!recordingStarted)
        return 0;
    const uint64_t now = nowUs();
    // Half a second of a flowing stream is probed well within this; a camera that sends nothing
    // is not waited for any longer (the gap check then judges it).
    if (probing && now >= probeDeadlineUs)
        return 1;
    // With -c the session goes on after the timer: its connection must stay in step, so the timer
    // waits for the read to finish its packet.
    if (sessionTimerTask.active && sessionTimerTask.dueUs <= now && !playContinuously)
        return 1;
    // While the stream is probed its packets are queued, not yet counted: no gap can be judged.
    if (interPacketGapCheckTimerTask.active && interPacketGapCheckTimerTask.dueUs <= now && !probing)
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
    return eventLoopWatchVariable || shutdownSignalled || areAlreadyShuttingDown || shutdownPending;
}

std::string maskedUrl(const std::string& sUrl)
{
    return SecretMask::MaskUrlCredentials(sUrl);
}

bool urlHasUserinfo(const std::string& sUrl);

// True when the open sends credentials: those of -u, or a userinfo of the URL itself.
bool credentialsGiven()
{
    return ourAuthenticator || urlHasUserinfo(streamURL);
}

// The origin of a URL: scheme and host in lower case, and the port (the scheme's own when none is
// written). Empty for a URL without a host.
std::string urlOrigin(const std::string& sUrl)
{
    char proto[32], auth[256], host[256], path[8];
    int port = -1;
    av_url_split(proto, sizeof(proto), auth, sizeof(auth), host, sizeof(host), &port, path, sizeof(path),
                 sUrl.c_str());
    if (!host[0])
        return "";
    std::string origin = std::string(proto) + "://" + host;
    for (char& c : origin)
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    if (port < 0)
        port = strcasecmp(proto, "rtsps") == 0 ? 322 : 554;
    return origin + ":" + std::to_string(port);
}

bool sameOrigin(const std::string& sA, const std::string& sB)
{
    const std::string a = urlOrigin(sA);
    return !a.empty() && a == urlOrigin(sB);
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
    const size_t redirect = text.find("Redirecting to ");
    if (captureVerbose && redirect != std::string::npos)
    {
        ++redirectsSeen;
        std::string target = text.substr(redirect + 15);
        while (!target.empty() && (target.back() == '\n' || target.back() == '\r'))
            target.pop_back();
        if (credentialsGiven() && !sameOrigin(target, streamURL) && foreignRedirect.empty())
            foreignRedirect = maskedUrl(target);
    }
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

// ---- URL and credentials --------------------------------------------------------------------
bool isRtspUrl(const std::string& sUrl)
{
    return strncasecmp(sUrl.c_str(), "rtsp://", 7) == 0 && sUrl.size() > 7;
}

bool urlHasUserinfo(const std::string& sUrl)
{
    if (!isRtspUrl(sUrl))
        return false;
    size_t hostEnd = sUrl.find_first_of("/?#", 7);
    if (hostEnd == std::string::npos)
        hostEnd = sUrl.size();
    return sUrl.find('@', 7) < hostEnd;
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
    return "rtsp://" + utils::URLEncode(ourAuthenticator->user) + ":" + utils::URLEncode(ourAuthenticator->password) + "@" +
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
    if (!foreignRedirect.empty())
    {
        // Whatever libavformat made of the interrupted open, the session goes no further.
        if (err >= 0 && ourClient)
            avformat_close_input(&ourClient);
        QUELO_LOG(1, "Camera redirected the request to another host -> recording ended");
        envPrintf("Failed to get a SDP description for the URL \"%s\": redirected to another host (%s), which is "
                  "not given the credentials\n",
                  maskedUrl(streamURL).c_str(), foreignRedirect.c_str());
        shutdown();
        return;
    }
    if (err < 0 && redirectsSeen > kMaxRedirects)
    {
        QUELO_LOG(1, "Camera redirected the request more than %d times -> recording ended", kMaxRedirects);
        envPrintf("Failed to get a SDP description for the URL \"%s\": more than %d redirects\n",
                  maskedUrl(streamURL).c_str(), kMaxRedirects);
        shutdown();
        return;
    }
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
        envPrintf("Failed to create QuickTime file sink for %s: %s\n", outputFileName, why.c_str());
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
    redirectsSeen = 0;
    foreignRedirect.clear();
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
            const int ready = poll(&p, 1, 100);
            if (ready < 0 && errno != EINTR)
                break;  // a broken socket would otherwise spin here until the watchdog
            if (ready <= 0)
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
    lastFailureText.clear();
    // A second PLAY on the playing session, from the same start (libavformat keeps the seek time).
    const int err = av_read_play(ourClient);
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

void shutdownSoon()
{
    shutdownPending = true;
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
        probing = true;
        probeDeadlineUs = nowUs() + 3000000;
        avformat_find_stream_info(ourClient, nullptr);
        probing = false;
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
        if (shutdownPending && !areAlreadyShuttingDown)
        {
            shutdown();
            continue;
        }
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

bool OpenRTSPUsageShown()
{
    return openrtsp::usageShown;
}

void OpenRTSPSetUsage(const char* sUsage)
{
    openrtsp::ownUsage = sUsage;
}
