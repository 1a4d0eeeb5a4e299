// Settings and state of the recorder's RTSP client, shared by its two source files (the session
// in playCommon.cpp, the packet checks and the QOS report in playCommon_Qos.cpp). Everything here
// is process-wide, set once per run and never reset: the client runs once per process, on the
// main thread only; the signal handlers touch nothing but the sig_atomic_t flags.
#ifndef VIDKEEP_OPENRTSP_PLAYCOMMONSTATE_H
#define VIDKEEP_OPENRTSP_PLAYCOMMONSTATE_H

#include <signal.h>
#include <sys/time.h>

#include <cstdint>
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
    bool rebase = false;
    AVPacket* held = nullptr;  // a first frame without a time, until the next one gives it one
};

// Settings (the client's options).
extern bool syncStreams;
extern unsigned interPacketGapMaxTime;
extern unsigned qosMeasurementIntervalMS;
extern bool notifyOnPacketArrival;
extern bool playContinuously;

// State.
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

// Ends the recording as the session timer would (shutdown, or a replay with -c).
void sessionAfterPlaying();
// Subsessions with a stream being received, and whether the file writer exists.
bool writerExists();
unsigned writerActiveSubsessions();

// The packet checks and the QOS measurement (playCommon_Qos.cpp).
void checkForPacketArrival();
void checkInterPacketGaps();
void beginQOSMeasurement();
void takeQOSMeasurement();
void printQOSData();
void deleteQOSRecords();
}  // namespace openrtsp

#endif
