#include "XServer.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/Xlib.h>

namespace e2e {

namespace {

namespace fs = std::filesystem;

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

std::string readFile(const std::string& path) {
    std::ifstream stream(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(stream), {});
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

// Replaces this (forked) process by Xvfb, which writes its display number
// to readyFd when it accepts connections.
[[noreturn]] void execXvfb(int readyFd) {
    // The write end stays open across exec.
    fcntl(readyFd, F_SETFD, 0);
    const std::string fd = std::to_string(readyFd);
    // -noreset: by default the server resets when its last client leaves,
    // and a connection made during the reset fails; between two runs of a
    // test, or two tests of a slot, nobody is connected. -s 0 -dpms: a
    // slot's server serves a whole ctest run, without input; after ten
    // minutes its screen saver would cover the windows.
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp", "-noreset",
           "-s", "0", "-dpms", static_cast<char*>(nullptr));
    _exit(127);
}

// Reads lines of text from fd until the first complete one, at most
// timeoutMs; empty when the writer closed it first or time ran out.
std::string readLine(int fd, int timeoutMs) {
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd ready{fd, POLLIN, 0};
        if (poll(&ready, 1, 100) <= 0)
            continue;
        char c;
        const ssize_t n = read(fd, &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return "";
        if (c == '\n')
            return line;
        line += c;
    }
    return "";
}

// Starts Xvfb as a child that gets SIGTERM when this process ends, with
// its output to outputFd. Returns its pid and sets number to its display
// number; -1 when it did not become ready (it is then stopped).
pid_t startXvfb(int outputFd, std::string& number) {
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0)
        return -1;
    const pid_t parent = getpid();
    const pid_t server = fork();
    if (server < 0) {
        close(ready[0]);
        close(ready[1]);
        return -1;
    }
    if (server == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent)
            _exit(1);
        const int devNull = open("/dev/null", O_RDONLY);
        dup2(devNull, STDIN_FILENO);
        dup2(outputFd, STDOUT_FILENO);
        dup2(outputFd, STDERR_FILENO);
        execXvfb(ready[1]);
    }
    close(ready[1]);
    number = readLine(ready[0], startTimeoutMs);
    close(ready[0]);
    if (number.empty()) {
        stop(server);
        return -1;
    }
    return server;
}

// When the process started, in clock ticks after boot (0 when it is gone or
// a zombie): with the pid, it tells a process from a later one that got its
// number.
unsigned long long startTimeOf(pid_t pid) {
    const std::string text = readFile("/proc/" + std::to_string(pid) + "/stat");
    const auto afterName = text.rfind(')');
    if (afterName == std::string::npos)
        return 0;
    std::istringstream fields(text.substr(afterName + 2));
    std::string field;
    // The state (field 3), fields 4 to 21, then the start time (22).
    fields >> field;
    if (field == "Z" || field == "X")
        return 0;
    for (int i = 4; i <= 21; ++i)
        fields >> field;
    unsigned long long start = 0;
    fields >> start;
    return start;
}

bool alive(pid_t pid, unsigned long long start) { return pid > 0 && start != 0 && startTimeOf(pid) == start; }

// The id of this test's "xserver" slot, from the variables CTest sets for a
// test with resource groups ("id:1,slots:1"); empty without one.
std::string ctestSlot() {
    const char* count = std::getenv("CTEST_RESOURCE_GROUP_COUNT");
    for (int i = 0; count && i < std::atoi(count); ++i) {
        const std::string group = "CTEST_RESOURCE_GROUP_" + std::to_string(i);
        const char* type = std::getenv(group.c_str());
        const char* allocation = std::getenv((group + "_XSERVER").c_str());
        if (!type || std::string(type) != "xserver" || !allocation)
            continue;
        const std::string text = allocation;
        if (text.rfind("id:", 0) != 0)
            continue;
        const std::string id = text.substr(3, text.find(',') - 3);
        if (!id.empty() && id.find_first_not_of("0123456789") == std::string::npos)
            return id;
    }
    return "";
}

const fs::path slotsDirectory() { return fs::path(APIDUEL_BUILD_DIR) / "Testing" / "xservers"; }

// What the slot's file records: the server, its watchdog and the ctest run
// it serves.
struct SlotRecord {
    std::string display;
    pid_t watchdog = -1;
    unsigned long long watchdogStart = 0;
    pid_t ctest = -1;
    unsigned long long ctestStart = 0;
};

bool readRecord(const fs::path& path, SlotRecord& record) {
    std::istringstream text(readFile(path));
    return bool(text >> record.display >> record.watchdog >> record.watchdogStart >> record.ctest >> record.ctestStart);
}

void writeRecord(const fs::path& path, const SlotRecord& record) {
    const fs::path temporary = path.string() + ".new";
    {
        std::ofstream file(temporary);
        file << record.display << " " << record.watchdog << " " << record.watchdogStart << " " << record.ctest << " "
             << record.ctestStart << "\n";
        if (!file.flush())
            throw std::runtime_error("cannot write " + temporary.string());
    }
    fs::rename(temporary, path);
}

// Whether the server accepts connections and shows no window: a program
// left running by an earlier test (one that timed out) keeps its window,
// which a test would take for its own program's.
bool usable(const std::string& display) {
    ::Display* connection = XOpenDisplay(display.c_str());
    if (!connection)
        return false;
    ::Window root = 0, parent = 0;
    ::Window* children = nullptr;
    unsigned int count = 0;
    const bool queried = XQueryTree(connection, DefaultRootWindow(connection), &root, &parent, &children, &count);
    if (children)
        XFree(children);
    XCloseDisplay(connection);
    return queried && count == 0;
}

volatile std::sig_atomic_t watchdogStopRequested = 0;

void requestWatchdogStop(int) { watchdogStopRequested = 1; }

// The slot's server's keeper, in a process of its own that no test waits
// for: starts Xvfb, reports "PID :N" on reportFd, and stops the server when
// asked (SIGTERM) or when the ctest run is gone.
[[noreturn]] void runWatchdog(int reportFd, int logFd, pid_t ctest, unsigned long long ctestStart) {
    setsid();
    struct sigaction action {};
    action.sa_handler = requestWatchdogStop;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    // Nothing of the test's: CTest waits for the test's output pipes to close.
    const int devNull = open("/dev/null", O_RDONLY);
    dup2(devNull, STDIN_FILENO);
    dup2(logFd, STDOUT_FILENO);
    dup2(logFd, STDERR_FILENO);
    for (int fd = 3; fd < 1024; ++fd)
        if (fd != reportFd)
            close(fd);

    std::string number;
    const pid_t server = startXvfb(STDOUT_FILENO, number);
    if (server < 0)
        _exit(1);
    const pid_t watchdog = getpid();
    const std::string report = std::to_string(watchdog) + " :" + number + "\n";
    if (write(reportFd, report.data(), report.size()) != ssize_t(report.size())) {
        stop(server);
        _exit(1);
    }
    close(reportFd);

    while (!watchdogStopRequested && alive(ctest, ctestStart)) {
        int status = 0;
        if (waitpid(server, &status, WNOHANG) == server)
            _exit(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    stop(server);
    _exit(0);
}

} // namespace

XServer& XServer::instance() {
    // Destroyed at exit, which stops a private server after the last test.
    static XServer server;
    return server;
}

const std::string& XServer::display() { return instance().name; }

std::string XServer::failure() {
    XServer& server = instance();
    if (server.watchdog > 0) {
        if (alive(server.watchdog, server.watchdogStart))
            return "";
        return "Xvfb " + server.name + " of this test's ctest slot has ended; its output:\n" + readFile(server.logPath);
    }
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
    const std::string slot = ctestSlot();
    if (slot.empty() || !useSlot(slot))
        startPrivate();
}

bool XServer::useSlot(const std::string& slot) {
    std::error_code error;
    fs::create_directories(slotsDirectory(), error);
    if (error)
        return false;
    const fs::path recordPath = slotsDirectory() / ("slot-" + slot);
    const pid_t ctest = getppid();
    const unsigned long long ctestStart = startTimeOf(ctest);
    logPath = (slotsDirectory() / ("slot-" + slot + ".log")).string();

    // The server an earlier test of this ctest run started for the slot; a
    // new one when it is gone or not clean (its watchdog then stops the old
    // one with the run).
    SlotRecord record;
    if (readRecord(recordPath, record) && record.ctest == ctest && record.ctestStart == ctestStart &&
        alive(record.watchdog, record.watchdogStart) && usable(record.display)) {
        name = record.display;
        watchdog = record.watchdog;
        watchdogStart = record.watchdogStart;
        return true;
    }

    const int logFd = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (logFd < 0)
        return false;
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
        close(logFd);
        return false;
    }
    // Twice forked: the watchdog is nobody's child here, and outlives this test.
    const pid_t middle = fork();
    if (middle == 0) {
        close(report[0]);
        const pid_t keeper = fork();
        if (keeper == 0)
            runWatchdog(report[1], logFd, ctest, ctestStart);
        _exit(keeper < 0 ? 1 : 0);
    }
    close(report[1]);
    close(logFd);
    if (middle > 0)
        reap(middle, std::chrono::seconds(10));
    const std::string line = middle > 0 ? readLine(report[0], startTimeoutMs + 5000) : "";
    close(report[0]);
    std::istringstream fields(line);
    record = {};
    if (!(fields >> record.watchdog >> record.display))
        throw std::runtime_error("Xvfb did not become ready for ctest slot " + slot +
                                 " (is the xvfb package installed?). Its output:\n" + readFile(logPath));
    record.watchdogStart = startTimeOf(record.watchdog);
    record.ctest = ctest;
    record.ctestStart = ctestStart;
    writeRecord(recordPath, record);
    name = record.display;
    watchdog = record.watchdog;
    watchdogStart = record.watchdogStart;
    return true;
}

void XServer::startPrivate() {
    std::FILE* log = std::tmpfile();
    if (!log)
        throw std::runtime_error("Xvfb: no temporary file for its output");
    std::string number;
    pid = startXvfb(fileno(log), number);
    if (pid < 0) {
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

int XServer::stopSlotServers() {
    std::error_code error;
    int stopped = 0;
    const pid_t ctest = getppid();
    const unsigned long long ctestStart = startTimeOf(ctest);
    for (const auto& entry : fs::directory_iterator(slotsDirectory(), error)) {
        const std::string file = entry.path().filename();
        if (file.rfind("slot-", 0) != 0 || file.find('.') != std::string::npos)
            continue;
        SlotRecord record;
        if (!readRecord(entry.path(), record))
            continue;
        // This run's servers; those of a run that is gone stop by themselves.
        if (record.ctest != ctest || record.ctestStart != ctestStart)
            continue;
        if (alive(record.watchdog, record.watchdogStart)) {
            kill(record.watchdog, SIGTERM);
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(25);
            while (alive(record.watchdog, record.watchdogStart) && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            ++stopped;
        }
        fs::remove(entry.path(), error);
    }
    return stopped;
}

} // namespace e2e
