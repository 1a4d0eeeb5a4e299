// The RTSP client's options: their settings with the start values, the usage text and the checks
// of the command line.
#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "playCommonState.h"

namespace openrtsp
{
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

bool usageShown = false;
const char* ownUsage = nullptr;

void usage()
{
    usageShown = true;
    if (ownUsage)
    {
        envPrintf("%s\n", ownUsage);
        shutdown();
        return;
    }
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

namespace
{
// What one option did with the command line.
enum class Parsed
{
    notMine,  // the option is not of this kind
    done,     // taken, with whatever argument it has
    usage     // a usage error: the usage text is written and the shutdown sequence has run
};

Parsed usageError()
{
    usage();
    return Parsed::usage;
}

// Moves the command line past an option's argument.
Parsed tookArgument(int& argc, char**& argv)
{
    ++argv;
    --argc;
    return Parsed::done;
}

// The options that only set flags.
Parsed flagOption(char opt)
{
    switch (opt)
    {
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
    case 'c':
        playContinuously = true;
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
    case 'l':
        packetLossCompensate = true;
        break;
    case 'y':
        syncStreams = true;
        break;
    case 'H':
        generateHintTracks = true;
        break;
    case 't':
        streamUsingTCP = true;
        break;
    default:
        return Parsed::notMine;
    }
    return Parsed::done;
}

// "-p": the client's first RTP port, even and in (0,65536).
Parsed portOption(int& argc, char**& argv)
{
    int portArg;
    if (sscanf(argv[2], "%d", &portArg) != 1)
        return usageError();
    if (portArg <= 0 || portArg >= 65536 || (portArg & 1))
    {
        envPrintf("bad port number: %d (must be even, and in the range (0,65536))\n", portArg);
        return usageError();
    }
    desiredPortNum = static_cast<unsigned short>(portArg);
    return tookArgument(argc, argv);
}

// "-d": the length to record; "-d -N" takes it from the description, with N seconds of slop.
Parsed durationOption(int& argc, char**& argv)
{
    float arg;
    if (sscanf(argv[2], "%g", &arg) != 1)
        return usageError();
    if (argv[2][0] == '-')
    {
        // "-0" too.
        duration = 0;
        durationSlop = -arg;
    }
    else
    {
        duration = arg;
        durationSlop = 0;
    }
    return tookArgument(argc, argv);
}

// The options whose argument is one number.
Parsed numberOption(char opt, int& argc, char**& argv)
{
    bool ok = true;
    switch (opt)
    {
    case 'D':
        ok = scanUnsigned(argv[2], interPacketGapMaxTime);
        break;
    case 'S':
        if (sscanf(argv[2], "%d", &simpleRTPoffsetArg) != 1)
            return usageError();
        if (simpleRTPoffsetArg < 0)
        {
            envPrintf("offset argument to \"-S\" must be >= 0\n");
            return usageError();
        }
        break;
    case 'b':
        ok = scanUnsigned(argv[2], fileSinkBufferSize);
        break;
    case 'B':
        ok = scanUnsigned(argv[2], socketInputBufferSize);
        break;
    case 's':
    {
        float arg;
        ok = sscanf(argv[2], "%g", &arg) == 1 && arg >= 0;
        if (ok)
            initialSeekTime = arg;
        break;
    }
    case 'z':
        ok = sscanf(argv[2], "%g", &scale) == 1 && scale != 0.0f;
        break;
    case 'A':
        ok = scanUnsigned(argv[2], desiredAudioRTPPayloadFormat) && desiredAudioRTPPayloadFormat < 96;
        break;
    case 'w':
        ok = scanUnsignedShort(argv[2], movieWidth);
        if (ok)
            movieWidthOptionSet = true;
        break;
    case 'h':
        ok = scanUnsignedShort(argv[2], movieHeight);
        if (ok)
            movieHeightOptionSet = true;
        break;
    case 'f':
        ok = scanUnsigned(argv[2], movieFPS);
        if (ok)
            movieFPSOptionSet = true;
        break;
    case 'C':
        closeRTSPStream = atoi(argv[2]);
        break;
    default:
        return Parsed::notMine;
    }
    return ok ? tookArgument(argc, argv) : usageError();
}

// "-I": the address of the interface to receive on. A name that does not resolve is said and
// its argument is not taken.
Parsed interfaceOption(int& argc, char**& argv)
{
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* res = nullptr;
    if (getaddrinfo(argv[2], nullptr, &hints, &res) != 0 || !res)
    {
        envPrintf("Failed to find network address for \"%s\"", argv[2]);
        return Parsed::done;
    }
    ReceivingInterfaceAddr = reinterpret_cast<sockaddr_in*>(res->ai_addr)->sin_addr;
    freeaddrinfo(res);
    return tookArgument(argc, argv);
}

// "-u <user> <password>": both must stand before the URL.
Parsed userOption(int& argc, char**& argv)
{
    if (argc < 5)
        return usageError();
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
    return Parsed::done;
}

// The options with an argument of another form, or an optional one.
Parsed otherOption(char opt, int& argc, char**& argv)
{
    switch (opt)
    {
    case 'p':
        return portOption(argc, argv);
    case 'd':
        return durationOption(argc, argv);
    case 'I':
        return interfaceOption(argc, argv);
    case 'u':
        return userOption(argc, argv);
    case 'Q':
        qosMeasurementIntervalMS = 1000;
        if (argc > 3 && argv[2][0] != '-')
        {
            if (!scanUnsigned(argv[2], qosMeasurementIntervalMS))
                return usageError();
            qosMeasurementIntervalMS *= 100;
            return tookArgument(argc, argv);
        }
        return Parsed::done;
    case 'T':
        if (argc > 3 && argv[2][0] != '-' && scanUnsignedShort(argv[2], tunnelOverHTTPPortNum) &&
            tunnelOverHTTPPortNum > 0)
            return tookArgument(argc, argv);
        return usageError();
    case 'K':
    case 'N':
    case 'R':
        // The record manager's own options.
        return tookArgument(argc, argv);
    case 'M':
        mimeSubtype = argv[2];
        if (desiredAudioRTPPayloadFormat == 0)
            desiredAudioRTPPayloadFormat = 96;
        return tookArgument(argc, argv);
    case 'F':
        outputFileName = argv[2];
        fileNamePrefix = argv[2];
        return tookArgument(argc, argv);
    default:
        return Parsed::notMine;
    }
}
}  // namespace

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
        Parsed parsed = flagOption(opt[1]);
        if (parsed == Parsed::notMine)
            parsed = numberOption(opt[1], argc, argv);
        if (parsed == Parsed::notMine)
            parsed = otherOption(opt[1], argc, argv);
        if (parsed == Parsed::notMine)
            parsed = usageError();
        if (parsed == Parsed::usage)
            return false;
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
}  // namespace openrtsp
