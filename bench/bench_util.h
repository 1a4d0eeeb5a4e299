// What the benchmarks share: --help, rounds of a figure and its reference run interleaved (A, B,
// A, B) and printed as min/median/max with the ratio of the medians, a private network namespace
// for the servers they start, cleaning up on an interrupt, and for the server benchmarks a free
// loopback port, waiting for a port or for an answer, wrk's requests per second and p99, nginx as
// a child on a temporary configuration, one plain HTTP GET, the common start of an engine
// benchmark, and ending a child in order. Header
// only: every bench/*.cpp is its own program.
#pragma once

#include <arpa/inet.h>
#include <ctype.h>
#include <errno.h>
#include <limits.h>
#include <fcntl.h>
#include <pthread.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sched.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "CommandRunner.h"
#include "Logger.h"
#include "LoggerWrapper.h"

namespace bench
{
// One benchmark's command line, read in one place: --help or -h anywhere prints the usage on
// standard output; then the options the benchmark names (a flag, or a name followed by its value)
// and the positional arguments in their order, each a whole number not below its least value or a
// word. Anything else (an unknown option, a word where a number goes, a number below its least,
// an argument too many, an option without its value) prints what was wrong and the usage on
// standard error. Values not given keep the defaults the caller put in them.
//
//     int rounds = 9, size = 6000000;
//     if (int rc = bench::Args(argc, argv, kUsage).Number(&rounds, 1).Number(&size, 1000).Read(); rc >= 0)
//         return rc;
class Args
{
public:
    Args(int argc, char** argv, const char* sUsage) : m_argc(argc), m_argv(argv), m_sUsage(sUsage) {}
    // The next positional argument: a whole number, at least iLeast.
    Args& Number(int* pValue, int iLeast)
    {
        m_positional.push_back({nullptr, pValue, nullptr, nullptr, iLeast});
        return *this;
    }
    // The next positional argument: any word.
    Args& Word(std::string* pValue)
    {
        m_positional.push_back({nullptr, nullptr, pValue, nullptr, 0});
        return *this;
    }
    // "--name NUMBER", the number at least iLeast.
    Args& Number(const char* sName, int* pValue, int iLeast)
    {
        m_options.push_back({sName, pValue, nullptr, nullptr, iLeast});
        return *this;
    }
    // "--name WORD".
    Args& Word(const char* sName, std::string* pValue)
    {
        m_options.push_back({sName, nullptr, pValue, nullptr, 0});
        return *this;
    }
    // "--name" alone.
    Args& Flag(const char* sName, bool* pValue)
    {
        m_options.push_back({sName, nullptr, nullptr, pValue, 0});
        return *this;
    }
    // Reads the command line into the values: -1 when the benchmark goes on, else the status main
    // returns (0 after the usage asked for, 2 after a wrong argument).
    int Read()
    {
        for (int i = 1; i < m_argc; ++i)
            if (strcmp(m_argv[i], "--help") == 0 || strcmp(m_argv[i], "-h") == 0)
            {
                fputs(m_sUsage, stdout);
                return 0;
            }
        size_t iNext = 0;
        for (int i = 1; i < m_argc; ++i)
        {
            const char* sArg = m_argv[i];
            const Value* pOption = nullptr;
            for (const Value& o : m_options)
                if (strcmp(o.sName, sArg) == 0)
                    pOption = &o;
            if (pOption && pOption->pbFlag)
            {
                *pOption->pbFlag = true;
                continue;
            }
            if (pOption)
            {
                if (i + 1 >= m_argc)
                    return Wrong(std::string(sArg) + " needs a value");
                if (!Take(*pOption, m_argv[++i]))
                    return Wrong(std::string("bad value for ") + sArg + ": '" + m_argv[i] + "'");
                continue;
            }
            // A negative number is a value, anything else starting with '-' an option we lack.
            if (sArg[0] == '-' && !isdigit(static_cast<unsigned char>(sArg[1])))
                return Wrong(std::string("unknown option '") + sArg + "'");
            if (iNext >= m_positional.size())
                return Wrong(std::string("one argument too many: '") + sArg + "'");
            if (!Take(m_positional[iNext++], sArg))
                return Wrong(std::string("not a number of at least ") + std::to_string(m_positional[iNext - 1].iLeast) +
                             ": '" + sArg + "'");
        }
        return -1;
    }

private:
    struct Value
    {
        const char* sName;
        int* piNumber;
        std::string* psWord;
        bool* pbFlag;
        int iLeast;
    };
    static bool Take(const Value& v, const char* sText)
    {
        if (v.psWord)
        {
            *v.psWord = sText;
            return true;
        }
        char* pEnd = nullptr;
        errno = 0;
        const long l = strtol(sText, &pEnd, 10);
        if (*sText == '\0' || *pEnd != '\0' || errno != 0 || l < v.iLeast || l > INT_MAX)
            return false;
        *v.piNumber = int(l);
        return true;
    }
    int Wrong(const std::string& sWhy) const
    {
        const char* sSlash = strrchr(m_argv[0], '/');
        fprintf(stderr, "%s: %s\n%s", sSlash ? sSlash + 1 : m_argv[0], sWhy.c_str(), m_sUsage);
        return 2;
    }

    int m_argc;
    char** m_argv;
    const char* m_sUsage;
    std::vector<Value> m_positional;
    std::vector<Value> m_options;
};

// The figures of one side over the rounds.
struct Samples
{
    std::vector<double> v;
    void Add(double d) { v.push_back(d); }
    bool Empty() const { return v.empty(); }
    double Min() const { return v.empty() ? 0 : *std::min_element(v.begin(), v.end()); }
    double Max() const { return v.empty() ? 0 : *std::max_element(v.begin(), v.end()); }
    double Median() const
    {
        if (v.empty())
            return 0;
        std::vector<double> s = v;
        std::sort(s.begin(), s.end());
        return s.size() % 2 ? s[s.size() / 2] : (s[s.size() / 2 - 1] + s[s.size() / 2]) / 2;
    }
};

// Runs a() and b() in turn, rounds times each (A, B, A, B, ...), collecting what each returns, so
// that a machine getting busier or quieter during the run weighs on both sides alike.
inline void Interleave(int rounds, Samples& sa, const std::function<double()>& a, Samples& sb,
                       const std::function<double()>& b)
{
    for (int i = 0; i < rounds; ++i)
    {
        sa.Add(a());
        sb.Add(b());
    }
}

// Megabytes of bytes per second of what fn() took.
inline double MBps(size_t bytes, const std::function<void()>& fn)
{
    auto t0 = std::chrono::steady_clock::now();
    fn();
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    return s > 0 ? bytes / 1e6 / s : 0;
}

// "name  min / median / max unit" of one side.
inline void PrintSamples(const char* name, const Samples& s, const char* unit)
{
    printf("  %-44s %11.2f / %11.2f / %11.2f %s  (min / median / max of %zu)\n", name, s.Min(), s.Median(), s.Max(),
           unit, s.v.size());
}

// The ratio of the medians, ours over the reference's.
inline double Ratio(const Samples& ours, const Samples& reference)
{
    double r = reference.Median();
    return r != 0 ? ours.Median() / r : 0;
}

// One figure against its reference: both sides and the ratio of their medians.
inline void PrintPair(const char* name, const Samples& ours, const char* refName, const Samples& reference,
                      const char* unit)
{
    PrintSamples(name, ours, unit);
    PrintSamples(refName, reference, unit);
    printf("  %-44s %11.3f\n", "ratio of the medians (ours / reference)", Ratio(ours, reference));
}

// Removes the folders and ends the children registered here when the benchmark is interrupted
// (SIGINT, SIGTERM, SIGHUP), then exits with 130. Those signals are blocked in every thread and
// taken by one waiting thread, so the clean-up runs as ordinary code, not in a signal handler.
// Call Install() first thing in main, after EnterPrivateNetwork() and before any thread starts.
// Children started by the benchmark must unblock the signals (UnblockedChild does).
//
// Whatever the moment of the interrupt: a child is registered in the same step as it is forked
// and a folder as it is made, and once the clean-up has begun no child is started and no folder
// made any more, so the main thread, still running meanwhile, cannot leave one behind. Each
// child leads a process group of its own, and the whole group is ended: what a child started
// (the peer a script runs, the engine's helpers) ends with it. Children of every kind are
// registered the one way, ForkRegistered: those of UnblockedChild and, once Install has run,
// those the command runner starts (a root's layout, wrk, curl, ip ...).
class Cleanup
{
public:
    static void Install()
    {
        // A benchmark started in the background of a script inherits SIGINT ignored, and an ignored
        // signal never reaches sigwait: take it back (it stays blocked, so nothing else changes).
        signal(SIGINT, SIG_DFL);
        signal(SIGTERM, SIG_DFL);
        sigset_t set = Signals();
        pthread_sigmask(SIG_BLOCK, &set, nullptr);
        CommandRunner::ChildHooks hooks;
        hooks.fnFork = &ForkRegistered;
        hooks.fnReaped = &RemoveChild;
        CommandRunner::SetChildHooks(hooks);
        // A main that returns (or exits) while an interrupt's clean-up runs waits for it: the
        // clean-up ends the process itself, with 130, once everything is gone.
        atexit([] {
            sigset_t pending;
            sigemptyset(&pending);
            sigpending(&pending);
            bool bPending = false;
            for (int sig : {SIGINT, SIGTERM, SIGHUP})
                bPending = bPending || sigismember(&pending, sig) == 1;
            if (State().bInterrupted || bPending)
                for (;;)
                    pause();
        });
        std::thread([] {
            sigset_t s = Signals();
            int sig = 0;
            sigwait(&s, &sig);
            State().bInterrupted = true;
            fprintf(stderr, "\ninterrupted (signal %d): ending children and removing temporary folders\n", sig);
            Run();
            _exit(130);
        }).detach();
    }
    static void AddDir(const std::string& dir)
    {
        std::lock_guard<std::mutex> g(State().mutex);
        State().dirs.push_back(dir);
    }
    static void AddChild(pid_t pid)
    {
        std::lock_guard<std::mutex> g(State().mutex);
        State().children.push_back(pid);
    }
    static void RemoveChild(pid_t pid)
    {
        std::lock_guard<std::mutex> g(State().mutex);
        auto& c = State().children;
        c.erase(std::remove(c.begin(), c.end(), pid), c.end());
    }
    // As fork(), the child registered in the same step, leading a process group of its own; -1
    // (nothing forked) once the clean-up has begun. The child (0) must exec or _exit at once.
    static pid_t ForkRegistered()
    {
        pid_t pid = -1;
        Registered([&](std::vector<pid_t>& children, std::vector<std::string>&) {
            pid = fork();
            if (pid == 0)
                setpgid(0, 0);
            else if (pid > 0)
            {
                // Here as well as in the child, so that the group exists before anyone signals it.
                setpgid(pid, pid);
                children.push_back(pid);
            }
        });
        return pid;
    }
    // Runs make() under the registry's lock unless the clean-up has begun: a child forked or a
    // folder made there is registered before an interrupt can look. False when it has begun.
    static bool Registered(const std::function<void(std::vector<pid_t>&, std::vector<std::string>&)>& make)
    {
        std::lock_guard<std::mutex> g(State().mutex);
        if (State().bClosing)
            return false;
        make(State().children, State().dirs);
        return true;
    }
    // Ends the registered children with their process groups (SIGTERM, SIGKILL after 10 s) and
    // removes the registered folders; also the normal end. Nothing is registered afterwards.
    static void Run()
    {
        std::vector<pid_t> children;
        std::vector<std::string> dirs;
        {
            std::lock_guard<std::mutex> g(State().mutex);
            State().bClosing = true;
            children.swap(State().children);
            dirs.swap(State().dirs);
        }
        for (pid_t pid : children)
            Signal(pid, SIGTERM);
        for (pid_t pid : children)
        {
            int i = 0;
            while (waitpid(pid, nullptr, WNOHANG) == 0 && i++ < 100)
                usleep(100000);
            // The group too: a grandchild may outlive its parent, and write on in a folder.
            Signal(pid, SIGKILL);
            if (i > 100)
                waitpid(pid, nullptr, 0);
            for (int j = 0; j < 100 && kill(-pid, 0) == 0; ++j)
                usleep(50000);
        }
        for (const std::string& d : dirs)
        {
            std::error_code ec;
            for (int i = 0; i < 5 && (std::filesystem::remove_all(d, ec), std::filesystem::exists(d, ec)); ++i)
                usleep(100000);
        }
    }

private:
    struct St
    {
        std::mutex mutex;
        std::vector<std::string> dirs;
        std::vector<pid_t> children;
        bool bClosing = false;
        std::atomic<bool> bInterrupted{false};
    };
    static St& State()
    {
        static St* p = new St;  // never freed: the interrupt thread may use it during exit
        return *p;
    }
    static sigset_t Signals()
    {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGINT);
        sigaddset(&set, SIGTERM);
        sigaddset(&set, SIGHUP);
        return set;
    }
    // The child's process group, or the child alone when it has none of its own.
    static void Signal(pid_t pid, int sig)
    {
        if (kill(-pid, sig) != 0)
            kill(pid, sig);
    }
};

// A temporary folder under /tmp, registered for removal on an interrupt; "" when it cannot be made
// (or the clean-up has begun).
inline std::string MakeTempDir(const char* prefix)
{
    std::string tmpl = std::string("/tmp/") + prefix + "XXXXXX";
    bool bMade = false;
    Cleanup::Registered([&](std::vector<pid_t>&, std::vector<std::string>& dirs) {
        bMade = mkdtemp(&tmpl[0]) != nullptr;
        if (bMade)
            dirs.push_back(tmpl);
    });
    return bMade ? tmpl : "";
}

// Forks and execs argv (searched on PATH) with an empty signal mask, no descriptors beyond the
// standard three, its output to /dev/null (standard error kept with bKeepStderr), as the leader
// of its own process group; registered with Cleanup. The child's pid, or -1 (also once an
// interrupt's clean-up has begun).
inline pid_t UnblockedChild(const std::vector<std::string>& argv, bool bKeepStderr = false)
{
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const pid_t pid = Cleanup::ForkRegistered();
    if (pid == 0)
    {
        int null = open("/dev/null", O_RDWR);
        if (null >= 0)
        {
            dup2(null, 0);
            dup2(null, 1);
            if (!bKeepStderr)
                dup2(null, 2);
        }
        close_range(3, ~0U, 0);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    return pid;
}

// Runs argv as UnblockedChild does and waits for it: its exit status, or -1 when it could not
// run or was ended by a signal. Registered meanwhile, so an interrupt ends it too.
inline int RunChild(const std::vector<std::string>& argv)
{
    const pid_t pid = UnblockedChild(argv, true);
    if (pid <= 0)
        return -1;
    int iStatus = 0;
    const pid_t got = waitpid(pid, &iStatus, 0);
    Cleanup::RemoveChild(pid);
    return got == pid && WIFEXITED(iStatus) ? WEXITSTATUS(iStatus) : -1;
}

// Moves this process into a network namespace of its own, with loopback up, one veth pair
// (10.99.0.1/24 on hxv0) so that the UPnP library finds an interface, and multicast routed to
// loopback. The servers and clients started afterwards inherit it, so fixed ports never meet
// those of a running controller or another benchmark, and the traffic stays inside. Needs root
// or unprivileged user namespaces; call it while the process has a single thread. False (and the
// benchmark runs in the machine's own network) when namespaces cannot be made.
inline bool EnterPrivateNetwork()
{
    const uid_t uid = geteuid();
    const gid_t gid = getegid();
    if (uid == 0)
    {
        if (unshare(CLONE_NEWNET) != 0)
            return false;
    }
    else
    {
        if (unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0)
            return false;
        std::ofstream("/proc/self/setgroups") << "deny";
        std::ofstream("/proc/self/uid_map") << "0 " << uid << " 1";
        std::ofstream("/proc/self/gid_map") << "0 " << gid << " 1";
    }
    auto ip = [](const std::vector<std::string>& args) {
        std::vector<std::string> argv = {"ip"};
        argv.insert(argv.end(), args.begin(), args.end());
        return CommandRunner::RunTool(argv).iExitCode == 0;
    };
    return ip({"link", "set", "lo", "up"}) && ip({"link", "add", "hxv0", "type", "veth", "peer", "name", "hxv1"}) &&
           ip({"addr", "add", "10.99.0.1/24", "dev", "hxv0"}) && ip({"link", "set", "hxv0", "up"}) &&
           ip({"link", "set", "hxv1", "up"}) && ip({"route", "add", "239.0.0.0/8", "dev", "lo"});
}

// A port on 127.0.0.1 that nothing listened on a moment ago.
inline int FreePort()
{
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, (sockaddr*)&sa, sizeof(sa));
    socklen_t len = sizeof(sa);
    getsockname(s, (sockaddr*)&sa, &len);
    close(s);
    return ntohs(sa.sin_port);
}

// A connected socket to 127.0.0.1:port, or -1.
inline int Connect(int port)
{
    int s = socket(AF_INET, SOCK_STREAM, 0);
    if (s < 0)
        return -1;
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sa.sin_port = htons((uint16_t)port);
    if (connect(s, (sockaddr*)&sa, sizeof(sa)) != 0)
    {
        close(s);
        return -1;
    }
    return s;
}

// True when nothing accepts on the engine's port here; otherwise says so, for the benchmarks that
// start an engine of their own.
inline bool EnginePortFree(int port)
{
    const int busy = Connect(port);
    if (busy < 0)
        return true;
    close(busy);
    printf("port %d is in use: stop what serves it first\n", port);
    return false;
}

// True when something accepts on the port (tries for about five seconds).
inline bool WaitForPort(int port)
{
    for (int i = 0; i < 100; i++)
    {
        int s = Connect(port);
        if (s >= 0)
        {
            close(s);
            return true;
        }
        usleep(50000);
    }
    return false;
}

// Sends a GET for pathAndQuery on an open socket (one request, then the server closes).
inline bool SendGet(int s, const std::string& pathAndQuery)
{
    std::string req = "GET " + pathAndQuery + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    return send(s, req.data(), req.size(), MSG_NOSIGNAL) == (ssize_t)req.size();
}

// Reads until the server closes; the body (after the header) into *body. False on a time-out or
// an answer without a header.
inline bool ReadAnswer(int s, std::string* body, int timeoutSeconds)
{
    timeval tv{timeoutSeconds, 0};
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    std::string all;
    char buf[16384];
    ssize_t n;
    while ((n = recv(s, buf, sizeof(buf), 0)) > 0)
        all.append(buf, (size_t)n);
    if (n < 0)
        return false;
    size_t end = all.find("\r\n\r\n");
    if (end == std::string::npos)
        return false;
    *body = all.substr(end + 4);
    return true;
}

// One GET on 127.0.0.1:port; the body, or false.
inline bool HttpGet(int port, const std::string& pathAndQuery, std::string* body, int timeoutSeconds = 10)
{
    int s = Connect(port);
    if (s < 0)
        return false;
    bool ok = SendGet(s, pathAndQuery) && ReadAnswer(s, body, timeoutSeconds);
    close(s);
    return ok;
}

// Polls GET pathAndQuery on 127.0.0.1:port every 0.1 s, at most tenths times, until it answers
// expected; false at once when child (the server being waited for) has exited. The last answer is
// in *last, for the failure message.
inline bool WaitForAnswer(int port, pid_t child, const std::string& pathAndQuery, const std::string& expected,
                          int tenths, std::string* last = nullptr)
{
    std::string body;
    for (int i = 0; i < tenths; i++)
    {
        body.clear();
        if (HttpGet(port, pathAndQuery, &body, 2) && body == expected)
        {
            if (last)
                *last = body;
            return true;
        }
        if (waitpid(child, nullptr, WNOHANG) == child)
            break;
        usleep(100000);
    }
    if (last)
        *last = body;
    return false;
}

// The common start of a benchmark that runs the engine on enginePort (after entering its network):
// says when the figures come from the machine's own network, refuses when the port is taken
// (another engine would answer the requests), silences the process log and makes the temporary
// folder. The folder, or "" to give up.
inline std::string StartEngineBench(bool bPrivate, int enginePort, const char* dirPrefix)
{
    if (!bPrivate)
        printf("note: no private network namespace here; running in the machine's own network\n");
    if (!EnginePortFree(enginePort))
        return "";
    HX::LoggerWrapper::m_pLogger = new HX::Logger("/dev/null");
    HX::LoggerWrapper::m_pLogger->SetLevelTable({0, 1});
    return MakeTempDir(dirPrefix);
}

struct Figures
{
    double rps = 0;
    double p99_ms = 0;
    long errors = 0;  // failed connects, writes and time-outs, and answers other than 2xx/3xx
    bool ok = false;
};

// How long the engine takes to come to rest after a load: the web server's idle workers end
// after 10 s (and one more), and the server hands freed memory back once it is quiet.
const int kEngineRestSeconds = 14;

inline double ToMs(double value, const std::string& unit)
{
    if (unit == "us")
        return value / 1000;
    if (unit == "s")
        return value * 1000;
    return value;
}

// wrk on url for the given seconds and connections: one request per connection (as the engine's
// web server serves them), or with keep-alive when bKeepAlive.
inline Figures RunWrk(const std::string& url, int seconds, int connections, bool bKeepAlive = false)
{
    Figures f;
    std::vector<std::string> argv = {"wrk", "-t2", "-c" + std::to_string(connections),
                                     "-d" + std::to_string(seconds) + "s", "--latency"};
    if (!bKeepAlive)
    {
        argv.push_back("-H");
        argv.push_back("Connection: close");
    }
    argv.push_back(url);
    CommandRunner::Result r = CommandRunner::RunTool(argv, true, (seconds + 30) * 1000);
    std::smatch m;
    if (r.iExitCode != 0)
    {
        fprintf(stderr, "wrk failed: %s\n", r.sErr.c_str());
        return f;
    }
    if (std::regex_search(r.sOut, m, std::regex("Requests/sec:\\s+([0-9.]+)")))
        f.rps = std::stod(m[1]);
    if (std::regex_search(r.sOut, m, std::regex("99%\\s+([0-9.]+)(us|ms|s)")))
        f.p99_ms = ToMs(std::stod(m[1]), m[2]);
    if (std::regex_search(r.sOut, m, std::regex("Non-2xx or 3xx responses:\\s+([0-9]+)")))
        f.errors += std::stol(m[1]);
    // wrk counts every answer whose end is the connection's close as a read error as well, so
    // read errors say nothing here.
    if (std::regex_search(r.sOut, m,
                          std::regex("Socket errors: connect ([0-9]+), read [0-9]+, write ([0-9]+), timeout ([0-9]+)")))
        f.errors += std::stol(m[1]) + std::stol(m[2]) + std::stol(m[3]);
    f.ok = f.rps > 0;
    return f;
}

// One request per connection, read to the connection's end, from `connections` threads that each
// send their next request as soon as the last has ended, for the given seconds: requests per
// second and p99 of the time from connect to the end. The engine ends its answers by closing the
// connection (they carry no length), which wrk answers with a second reconnect of its own per
// request, so wrk's figures for such a server mostly measure wrk's connects; this client does the
// same work against every server. url: "http://127.0.0.1:PORT/path".
inline Figures RunCloseClient(const std::string& url, int seconds, int connections)
{
    Figures f;
    std::smatch m;
    if (!std::regex_match(url, m, std::regex("http://127\\.0\\.0\\.1:([0-9]+)(/.*)")))
    {
        fprintf(stderr, "RunCloseClient: not a loopback url: %s\n", url.c_str());
        return f;
    }
    const int port = std::stoi(m[1]);
    const std::string request = "GET " + std::string(m[2]) + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::string(m[1]) +
                                "\r\nConnection: close\r\n\r\n";
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    const Clock::time_point end = start + std::chrono::seconds(seconds);
    std::vector<std::vector<float>> latencies(connections);
    std::vector<long> errors(connections, 0);
    std::vector<std::thread> threads;
    for (int c = 0; c < connections; ++c)
        threads.emplace_back([&, c] {
            std::vector<char> buf(65536);
            while (Clock::now() < end)
            {
                const Clock::time_point t0 = Clock::now();
                const int s = Connect(port);
                if (s < 0)
                {
                    errors[c]++;
                    continue;
                }
                bool ok = send(s, request.data(), request.size(), MSG_NOSIGNAL) == (ssize_t)request.size();
                size_t got = 0;
                char head[16] = {0};
                for (ssize_t n; ok && (n = recv(s, buf.data(), buf.size(), 0)) != 0;)
                {
                    if (n < 0)
                    {
                        ok = false;
                        break;
                    }
                    if (got < sizeof(head) - 1)
                        memcpy(head + got, buf.data(), std::min(sizeof(head) - 1 - got, (size_t)n));
                    got += (size_t)n;
                }
                close(s);
                // A 2xx or 3xx status line, as wrk counts.
                if (!ok || strncmp(head, "HTTP/1.", 7) != 0 || (head[9] != '2' && head[9] != '3'))
                    errors[c]++;
                else
                    latencies[c].push_back(std::chrono::duration<float, std::milli>(Clock::now() - t0).count());
            }
        });
    for (std::thread& t : threads)
        t.join();
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    std::vector<float> all;
    for (int c = 0; c < connections; ++c)
    {
        all.insert(all.end(), latencies[c].begin(), latencies[c].end());
        f.errors += errors[c];
    }
    if (all.empty())
        return f;
    const size_t k = std::min(all.size() - 1, (size_t)(all.size() * 0.99));
    std::nth_element(all.begin(), all.begin() + (long)k, all.end());
    f.p99_ms = all[k];
    f.rps = (double)all.size() / elapsed;
    f.ok = true;
    return f;
}

// True when wrk and nginx can be run.
inline bool HaveWrk()
{
    return CommandRunner::RunTool({"wrk", "--version"}).iExitCode != CommandRunner::kFailed;
}

inline bool HaveWrkAndNginx()
{
    return HaveWrk() && CommandRunner::RunTool({"nginx", "-v"}).iExitCode == 0;
}

// The wrk benchmarks' command line and common start: [seconds] [rounds] [connections] (3 s, 3
// rounds and the benchmark's own number of connections by default), read by WrkArgs, to which a
// benchmark adds its further arguments; then, before any thread, the private network, the clean-up
// at exit, and wrk (and nginx, when the benchmark compares with it) present: false, after saying
// what is missing, when they are not.
struct WrkRun
{
    int seconds = 3;
    int rounds = 3;
    int connections = 1;
    bool bPrivate = false;
};

inline Args WrkArgs(int argc, char** argv, const char* sUsage, int defaultConnections, WrkRun* run)
{
    run->connections = defaultConnections;
    return Args(argc, argv, sUsage).Number(&run->seconds, 1).Number(&run->rounds, 1).Number(&run->connections, 1);
}

inline bool StartWrkBench(WrkRun* run, bool bNginx = true)
{
    run->bPrivate = EnterPrivateNetwork();
    Cleanup::Install();
#if defined(__SANITIZE_ADDRESS__)
    printf("note: built with AddressSanitizer; figures are not representative\n");
#endif
    if (bNginx ? !HaveWrkAndNginx() : !HaveWrk())
    {
        printf("%s missing: run bash scripts/deps.sh --bench\n", bNginx ? "wrk or nginx" : "wrk");
        return false;
    }
    return true;
}

// Starts nginx in the foreground (one worker, no access log) on 127.0.0.1:port with its
// configuration and temporary files in dir; serverBody is the text inside "server { }" after the
// listen line. Keep-alive is on: a client that sends "Connection: close" gets one request per
// connection. The child's pid, or -1.
inline pid_t StartNginx(const std::string& dir, int port, const std::string& serverBody)
{
    std::ofstream conf(dir + "/nginx.conf");
    conf << "daemon off;\nworker_processes 1;\npid " << dir << "/nginx.pid;\nerror_log " << dir
         << "/error.log;\nevents { worker_connections 4096; }\nhttp {\n  access_log off;\n  keepalive_timeout 65;\n"
         << "  keepalive_requests 1000000;\n"
         << "  client_body_temp_path " << dir << "/body;\n  proxy_temp_path " << dir << "/proxy;\n"
         << "  fastcgi_temp_path " << dir << "/fcgi;\n  uwsgi_temp_path " << dir << "/uwsgi;\n"
         << "  scgi_temp_path " << dir << "/scgi;\n"
         << "  server {\n    listen 127.0.0.1:" << port << ";\n"
         << serverBody << "  }\n}\n";
    conf.close();
    return UnblockedChild({"nginx", "-p", dir + "/", "-c", dir + "/nginx.conf", "-e", dir + "/error.log"});
}

// Ends a child of ours: SIGTERM, then SIGKILL when it has not ended within graceSeconds.
inline void StopChild(pid_t pid, int graceSeconds = 15)
{
    if (pid <= 0)
        return;
    // Registered until reaped: an interrupt meanwhile still ends it before removing its folders.
    kill(pid, SIGTERM);
    for (int i = 0; i < graceSeconds * 10; i++)
    {
        if (waitpid(pid, nullptr, WNOHANG) != 0)
        {
            Cleanup::RemoveChild(pid);
            return;
        }
        usleep(100000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    Cleanup::RemoveChild(pid);
}
}  // namespace bench
