#include "XServer.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace e2e {

namespace {

constexpr int startTimeoutMs = 30000;

std::string readAll(std::FILE* file) {
    std::string text;
    std::rewind(file);
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        text.append(buffer, n);
    return text;
}

// Waits for the child to end, at most timeout; true when it did.
bool reap(pid_t pid, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int status = 0;
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid || (done < 0 && errno != EINTR))
            return true;
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void stop(pid_t pid) {
    kill(pid, SIGTERM);
    if (!reap(pid, std::chrono::seconds(10))) {
        kill(pid, SIGKILL);
        reap(pid, std::chrono::seconds(10));
    }
}

} // namespace

XServer& XServer::instance() {
    // Destroyed at exit, which stops the server after the last test.
    static XServer server;
    return server;
}

const std::string& XServer::display() { return instance().name; }

std::string XServer::failure() {
    XServer& server = instance();
    if (server.pid <= 0)
        return "Xvfb " + server.name + " has ended";
    int status = 0;
    if (waitpid(server.pid, &status, WNOHANG) != server.pid)
        return "";
    server.pid = -1;
    std::string how = WIFSIGNALED(status) ? "was killed by signal " + std::to_string(WTERMSIG(status))
                                          : "exited with status " + std::to_string(WEXITSTATUS(status));
    return "Xvfb " + server.name + " " + how + "; its output:\n" + readAll(server.log);
}

XServer::XServer() {
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0)
        throw std::runtime_error("Xvfb: pipe failed");
    std::FILE* log = std::tmpfile();
    if (!log) {
        close(ready[0]);
        close(ready[1]);
        throw std::runtime_error("Xvfb: no temporary file for its output");
    }
    const pid_t parent = getpid();
    pid = fork();
    if (pid < 0) {
        std::fclose(log);
        close(ready[0]);
        close(ready[1]);
        throw std::runtime_error("Xvfb: fork failed");
    }
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent)
            _exit(1);
        const int devNull = open("/dev/null", O_RDONLY);
        dup2(devNull, STDIN_FILENO);
        dup2(fileno(log), STDOUT_FILENO);
        dup2(fileno(log), STDERR_FILENO);
        // The write end stays open across exec: Xvfb writes its display number there when ready.
        fcntl(ready[1], F_SETFD, 0);
        const std::string fd = std::to_string(ready[1]);
        // -noreset: by default the server resets when its last client leaves,
        // and a connection made during the reset fails; between two runs of a
        // test nobody is connected.
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp", "-noreset",
               static_cast<char*>(nullptr));
        _exit(127);
    }
    close(ready[1]);

    std::string number;
    bool complete = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(startTimeoutMs);
    while (!complete && std::chrono::steady_clock::now() < deadline) {
        pollfd fd{ready[0], POLLIN, 0};
        if (poll(&fd, 1, 100) <= 0)
            continue;
        char c;
        const ssize_t n = read(ready[0], &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break; // the server exited before it was ready
        if (c == '\n')
            complete = !number.empty();
        else
            number += c;
    }
    close(ready[0]);
    if (!complete) {
        stop(pid);
        const std::string output = readAll(log);
        std::fclose(log);
        throw std::runtime_error("Xvfb did not become ready (is the xvfb package installed?). Its output:\n" + output);
    }
    this->log = log;
    name = ":" + number;
}

XServer::~XServer() {
    if (pid > 0)
        stop(pid);
    if (log)
        std::fclose(log);
}

} // namespace e2e
