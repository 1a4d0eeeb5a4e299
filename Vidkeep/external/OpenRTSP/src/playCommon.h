// The recorder's RTSP client: records one camera stream, carried inside the RTSP TCP connection,
// into an MP4 file with RTP hint tracks. Built on FFmpeg's libavformat (the RTSP session and the
// MP4 writer), libavcodec and libavutil.
//
// Progress and errors go to standard error; the recorder log gets only the watchdog's lines.
#ifndef VIDKEEP_OPENRTSP_PLAYCOMMON_H
#define VIDKEEP_OPENRTSP_PLAYCOMMON_H

// Runs the client once on the program's argument vector (the record manager's options -K, -N and
// -R are skipped with their values; the last argument is the stream URL). Returns 0 when the
// recording ended normally (its duration, the end of the stream, SIGHUP or SIGUSR1, a stop in
// packet arrival with -D), when the command line was rejected (the usage text was written) and
// after -o; -1 when the watchdog (duration + 10 s) ended it or could not be set up, and when a
// recording wrote no media sample (its file is then removed). Called once per process: the
// settings are process-wide and never reset.
int OpenRTSPMain(int argc, char** argv);

// True once a run rejected its command line and wrote the usage text.
bool OpenRTSPUsageShown();

// A program that runs the client as a tool of its own gives its own usage text (kept alive by the
// caller), written with a line end in place of the client's on a usage error. Call before
// OpenRTSPMain.
void OpenRTSPSetUsage(const char* sUsage);

#endif
