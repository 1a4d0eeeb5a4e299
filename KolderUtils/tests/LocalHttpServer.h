// Test helpers: a temporary folder, a throw-away CA with server certificates made by the openssl
// program, and the small HTTP(S) server of tests/data (or another such script) run by Debian's
// python3 on 127.0.0.1.
#ifndef KOLDERUTILS_TESTS_LOCALHTTPSERVER_H
#define KOLDERUTILS_TESTS_LOCALHTTPSERVER_H

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace hxtest
{
// Starts a program with its arguments (no shell), its output to /dev/null and, with bNoInput, its
// input from /dev/null; its pid, or -1.
inline pid_t SpawnQuiet(const std::vector<std::string>& args, bool bNoInput = false)
{
    pid_t pid = fork();
    if (pid == 0)
    {
        int fd = open("/dev/null", O_RDWR);
        if (fd >= 0)
        {
            if (bNoInput)
                dup2(fd, 0);
            dup2(fd, 1);
            dup2(fd, 2);
        }
        std::vector<char*> argv;
        for (const std::string& s : args)
            argv.push_back(const_cast<char*>(s.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

// Runs a program with its arguments (no shell), output to /dev/null; its exit status or -1.
inline int RunProgram(const std::vector<std::string>& args)
{
    pid_t pid = SpawnQuiet(args);
    if (pid < 0)
        return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// A port on 127.0.0.1 on which nothing listens: bound, then closed again; 0 when none was had.
inline int FreePort()
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    close(fd);
    return port;
}

// A temporary folder, removed with everything in it.
struct TempDir
{
    std::string path;
    TempDir()
    {
        char tmpl[] = "/tmp/hx_test_XXXXXX";
        if (mkdtemp(tmpl))
            path = tmpl;
    }
    ~TempDir()
    {
        std::error_code ec;
        if (!path.empty())
            std::filesystem::remove_all(path, ec);
    }
};

// Makes "<dir>/ca.pem" (a CA) and, per call of MakeServerCert, a key and certificate it signed.
struct TestCa
{
    std::string dir;
    bool ok = false;

    explicit TestCa(const std::string& d) : dir(d)
    {
        ok = RunProgram({"/usr/bin/openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                         "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", dir + "/ca.key", "-out",
                         dir + "/ca.pem", "-days", "2", "-subj", "/CN=Hubrix Test CA", "-addext",
                         "basicConstraints=critical,CA:TRUE", "-addext",
                         "keyUsage=critical,keyCertSign,cRLSign"}) == 0;
    }
    std::string CaFile() const { return dir + "/ca.pem"; }

    // A server certificate for the subject alternative name (e.g. "IP:127.0.0.1"), written to
    // "<dir>/<name>.pem" and "<dir>/<name>.key".
    bool MakeServerCert(const std::string& name, const std::string& altName)
    {
        std::string ext = dir + "/" + name + ".ext";
        std::ofstream(ext) << "subjectAltName=" << altName
                           << "\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n";
        return RunProgram({"/usr/bin/openssl", "req", "-newkey", "ec", "-pkeyopt",
                           "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", dir + "/" + name + ".key",
                           "-out", dir + "/" + name + ".csr", "-subj", "/CN=" + name}) == 0 &&
               RunProgram({"/usr/bin/openssl", "x509", "-req", "-in", dir + "/" + name + ".csr", "-CA",
                           CaFile(), "-CAkey", dir + "/ca.key", "-CAcreateserial", "-out",
                           dir + "/" + name + ".pem", "-days", "2", "-extfile", ext}) == 0;
    }
};

// The test server as a child process; stopped (SIGTERM, then reaped) when the object goes.
class LocalHttpServer
{
public:
    // Plain HTTP when certFile is empty, else HTTPS with that certificate and key. extraArgs go to
    // the server as further options (e.g. "--behaviour", file, "--record", file).
    bool Start(const std::string& logFile, const std::string& certFile = "", const std::string& keyFile = "",
               const std::vector<std::string>& extraArgs = {})
    {
        std::vector<std::string> args;
        if (!certFile.empty())
            args.insert(args.end(), {"--cert", certFile, "--key", keyFile});
        args.insert(args.end(), extraArgs.begin(), extraArgs.end());
        return StartScript(std::string(HX_TEST_DATA_DIR) + "/http_test_server.py", args, logFile);
    }

    // Another server script of the same kind (it prints its port on its first line), run by python3
    // with these arguments; its standard error goes to logFile.
    bool StartScript(const std::string& script, const std::vector<std::string>& scriptArgs,
                     const std::string& logFile)
    {
        int fds[2];
        if (pipe(fds) != 0)
            return false;
        std::vector<std::string> args = {HX_PYTHON3, script};
        args.insert(args.end(), scriptArgs.begin(), scriptArgs.end());
        m_pid = fork();
        if (m_pid == 0)
        {
            dup2(fds[1], 1);
            int fd = open(logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (fd >= 0)
                dup2(fd, 2);
            close(fds[0]);
            std::vector<char*> argv;
            for (const std::string& s : args)
                argv.push_back(const_cast<char*>(s.c_str()));
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(fds[1]);
        if (m_pid < 0)
        {
            close(fds[0]);
            return false;
        }
        // The port comes as the first line; wait for it at most 20 s.
        std::string line;
        pollfd p{fds[0], POLLIN, 0};
        while (line.find('\n') == std::string::npos && poll(&p, 1, 20000) == 1)
        {
            char buf[64];
            ssize_t n = read(fds[0], buf, sizeof buf);
            if (n <= 0)
                break;
            line.append(buf, static_cast<size_t>(n));
        }
        close(fds[0]);
        m_port = std::atoi(line.c_str());
        return m_port > 0;
    }

    ~LocalHttpServer() { Stop(); }

    void Stop()
    {
        if (m_pid > 0)
        {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }
    }

    int Port() const { return m_port; }

private:
    pid_t m_pid = -1;
    int m_port = 0;
};
}  // namespace hxtest

#endif
