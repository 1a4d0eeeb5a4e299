// Settings and state of the recorder's RTSP client, shared by its two source files (the session
// in playCommon.cpp, the packet checks and the QOS report in playCommon_Qos.cpp). Everything here
// is process-wide, set once per run and never reset: the client runs once per process, on the
// main thread only; the signal handlers touch nothing but the sig_atomic_t flags.
#ifndef VIDKEEP_OPENRTSP_PLAYCOMMONSTATE_H
#define VIDKEEP_OPENRTSP_PLAYCOMMONSTATE_H

#include <netinet/in.h>
#include <signal.h>
#include <sys/time.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

namespace openrtsp
{
// One delayed task of the client's event loop. Inactive until scheduled; the loop runs a due task
// once and forgets it.
struct Task
{
    bool active = false;
    uint64_t dueUs = 0;
    void (*proc)() = nullptr;
};

// What the client saw of one stream, counted when libavformat hands over a packet (an access unit
// of the stream): over TCP interleaving nothing is lost in transit, so these are the whole truth.
struct ReceptionStats
{
    unsigned totNumPacketsReceived = 0;
    uint64_t totBytesReceived = 0;
    uint64_t lastArrivalUs = 0;
    uint64_t minInterPacketGapUS = 0;
    uint64_t maxInterPacketGapUS = 0;
    uint64_t totalInterPacketGapsUS = 0;
};

// One media stream of the session description, in its order.
struct MediaSubsession
{
    std::string medium;  // "video", "audio", ...
    std::string codec;   // the payload format's name, e.g. "H264"
    int streamIndex = -1;  // libavformat's stream
    int channel = 0;       // first interleaved channel of the stream
    bool taken = false;    // recorded into the file
    bool hasRtpSource = false;  // set up (taken)
    ReceptionStats stats;
    // The writer's side.
    int outIndex = -1;
    bool started = false;
    void* bsf = nullptr;  // AVBSFContext* while the parameter sets are still missing
    int64_t lastDts = AV_NOPTS_VALUE;
    int64_t lastInDts = AV_NOPTS_VALUE;
    int64_t lastStep = 1;
    int64_t shift = 0;
    AVPacket* held = nullptr;  // a first frame without a time, until the next one gives it one
};

// ---- Settings (playCommon_Options.cpp), with the options that change them ----
extern bool streamUsingTCP;           // -t (forced on)
extern bool outputQuickTimeFile;      // -q, -4 (forced on)
extern bool generateMP4Format;        // -4 (forced on)
extern bool generateHintTracks;       // -H (forced on)
extern bool outputAVIFile;            // -i
extern bool createReceivers;          // -r switches it off
extern bool sendOptionsRequest;       // -O switches it off
extern bool sendOptionsRequestOnly;   // -o
extern double duration;               // -d, seconds
extern double durationSlop;           // -d; -1 until the options were checked
extern double initialSeekTime;        // -s
extern double endTime;                // computed before PLAY
extern float scale;                   // -z
extern bool playContinuously;         // -c
extern int verbosityLevel;            // -V sets 0
extern const char* outputFileName;    // -F
extern const char* fileNamePrefix;    // -F
extern unsigned fileSinkBufferSize;   // -b
extern unsigned socketInputBufferSize;  // -B (no effect: one TCP connection)
extern unsigned short movieWidth;     // -w
extern bool movieWidthOptionSet;
extern unsigned short movieHeight;    // -h
extern bool movieHeightOptionSet;
extern unsigned movieFPS;             // -f
extern bool movieFPSOptionSet;
extern bool packetLossCompensate;     // -l (no effect)
extern bool syncStreams;              // -y
extern const char* singleMedium;      // -a "audio", -v "video"
extern bool audioOnly;
extern bool videoOnly;
extern unsigned short desiredPortNum;  // -p (no effect: no UDP ports)
extern int simpleRTPoffsetArg;        // -S (no effect)
extern in_addr ReceivingInterfaceAddr;  // -I (no effect)
extern unsigned short tunnelOverHTTPPortNum;  // -T
extern unsigned interPacketGapMaxTime;  // -D, seconds; 0 is off
extern unsigned qosMeasurementIntervalMS;  // -Q; 0 is off
extern bool notifyOnPacketArrival;    // -n
extern const char* username;          // -u
extern const char* password;          // -u
extern int closeRTSPStream;           // -C (read by nothing)
extern unsigned desiredAudioRTPPayloadFormat;  // -A (read by nothing)
extern const char* mimeSubtype;       // -M (read by nothing)
extern bool oneFilePerFrame;          // -m (no effect on the MP4 writer)

// The credentials of -u (the password of "-" is read from VIDKEEP_RTSP_PASSWORD).
struct Authenticator
{
    std::string user;
    std::string password;
};

// ---- State (playCommon.cpp) ----
extern const char* progName;
extern AVFormatContext* ourClient;  // the RTSP session (libavformat's RTSP demuxer)
extern std::unique_ptr<Authenticator> ourAuthenticator;
extern std::vector<MediaSubsession> session;
extern bool sessionOpen;
extern Task arrivalCheckTimerTask;
extern Task interPacketGapCheckTimerTask;
extern Task qosMeasurementTimerTask;
extern unsigned totNumPacketsReceived;

// The event loop's clock: wall-clock microseconds.
uint64_t nowUs();
void scheduleDelayedTask(Task& task, int64_t delayUs, void (*proc)());
void unscheduleDelayedTask(Task& task);

// Writes to the client's message output (standard error).
void envPrintf(const char* sFormat, ...) __attribute__((format(printf, 1, 2)));
// libavformat's text for an error code.
std::string avErrorText(int err);

// The shutdown sequence: runs once; TEARDOWN, the file completed, the event loop ended.
void shutdown(int exitCode = 1);
// Has the event loop start the shutdown sequence as soon as the step that runs now has returned,
// before anything else: for a failure found deep inside a step whose state the sequence frees
// (the writer's, found while it writes a packet).
void shutdownSoon();
// Ends the recording as the session timer would (shutdown, or a replay with -c).
void sessionAfterPlaying();

// ---- Options (playCommon_Options.cpp) ----
// Writes the usage text and runs the shutdown sequence.
void usage();
extern bool usageShown;  // set by usage()
extern const char* ownUsage;  // a program's own usage text in place of the client's (OpenRTSPSetUsage)
// Reads the options; argv[1] is the URL afterwards. False after a usage error.
bool parseOptions(int& argc, char**& argv);
// The combination rules, in their order, and the duration slop. False after a usage error.
bool checkOptionCombination();

// ---- The MP4 writer (playCommon_Writer.cpp) ----
// Opens the output file and prepares one track per taken subsession. "" or the reason it failed.
std::string createWriter();
// Takes a packet of a taken subsession into the file.
void writerAddPacket(MediaSubsession& sub, AVPacket* pkt);
// Completes (or, without media, removes) the file. True when it holds at least one media sample.
bool closeWriter();
bool writerExists();
// Subsessions with a track in the file.
unsigned writerActiveSubsessions();

// ---- The packet checks and the QOS measurement (playCommon_Qos.cpp) ----
void checkForPacketArrival();
void checkInterPacketGaps();
void beginQOSMeasurement();
void takeQOSMeasurement();
void printQOSData();
void deleteQOSRecords();
}  // namespace openrtsp

#endif
