#include "ProcessRunner.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace e2e {

std::size_t Screenshot::countPixelsDifferentFrom(int r, int g, int b, int tolerance) const {
    std::size_t count = 0;
    for (std::size_t i = 0; i + 2 < rgb.size(); i += 3)
        if (std::abs(rgb[i] - r) > tolerance || std::abs(rgb[i + 1] - g) > tolerance ||
            std::abs(rgb[i + 2] - b) > tolerance)
            ++count;
    return count;
}

std::size_t Screenshot::countPixels(bool (*predicate)(int, int, int)) const {
    std::size_t count = 0;
    for (std::size_t i = 0; i + 2 < rgb.size(); i += 3)
        if (predicate(rgb[i], rgb[i + 1], rgb[i + 2]))
            ++count;
    return count;
}

std::string commandOutput(const std::string& command) {
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return output;
    char buffer[65536];
    std::size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, n);
    pclose(pipe);
    return output;
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream stream(text);
    std::string line;
    while (std::getline(stream, line))
        result.push_back(line);
    return result;
}

namespace {

struct WindowInfo {
    std::string id;
    std::string title;
};

// Windows of the program on the display, found by their "[GL] " or "[VK] " title.
std::vector<WindowInfo> programWindows() {
    std::vector<WindowInfo> windows;
    static const std::regex line(R"(^\s*(0x[0-9a-f]+) \"(\[(GL|VK)\] [^\"]*)\")");
    for (const auto& text : lines(commandOutput("xwininfo -root -tree 2>/dev/null"))) {
        std::smatch match;
        if (std::regex_search(text, match, line))
            windows.push_back({match[1], match[2]});
    }
    return windows;
}

bool parsePpm(const std::string& data, Screenshot& shot) {
    std::istringstream stream(data);
    std::string magic;
    int maxValue = 0;
    stream >> magic >> shot.width >> shot.height >> maxValue;
    if (magic != "P6" || maxValue != 255 || shot.width <= 0 || shot.height <= 0)
        return false;
    stream.get();
    const std::size_t size = std::size_t(shot.width) * shot.height * 3;
    shot.rgb.resize(size);
    stream.read(reinterpret_cast<char*>(shot.rgb.data()), static_cast<std::streamsize>(size));
    return static_cast<std::size_t>(stream.gcount()) == size;
}

void drain(int fd, std::string& into, bool& open) {
    char buffer[4096];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0)
        into.append(buffer, static_cast<std::size_t>(n));
    else if (n == 0 || (errno != EINTR && errno != EAGAIN))
        open = false;
}

} // namespace

RunResult runApiduel(const RunOptions& options) {
    RunResult result;
    int outPipe[2], errPipe[2];
    if (pipe(outPipe) != 0 || pipe(errPipe) != 0)
        throw std::runtime_error("pipe failed");

    const pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        dup2(outPipe[1], STDOUT_FILENO);
        dup2(errPipe[1], STDERR_FILENO);
        close(outPipe[0]);
        close(errPipe[0]);
        close(outPipe[1]);
        close(errPipe[1]);
        if (chdir(APIDUEL_BUILD_DIR) != 0)
            _exit(127);
        for (const auto& [name, value] : options.env)
            setenv(name.c_str(), value.c_str(), 1);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(APIDUEL_BINARY));
        for (const auto& arg : options.args)
            argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        execv(APIDUEL_BINARY, argv.data());
        _exit(127);
    }
    close(outPipe[1]);
    close(errPipe[1]);

    const auto start = std::chrono::steady_clock::now();
    auto lastWindowCheck = start - std::chrono::seconds(1);
    bool outOpen = true, errOpen = true;
    while (outOpen || errOpen) {
        pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
        poll(fds, 2, 100);
        if (outOpen && (fds[0].revents & (POLLIN | POLLHUP | POLLERR)))
            drain(outPipe[0], result.out, outOpen);
        if (errOpen && (fds[1].revents & (POLLIN | POLLHUP | POLLERR)))
            drain(errPipe[0], result.err, errOpen);

        const auto now = std::chrono::steady_clock::now();
        if (now - lastWindowCheck > std::chrono::milliseconds(250)) {
            lastWindowCheck = now;
            for (const auto& window : programWindows()) {
                bool known = false;
                for (const auto& title : result.titlesSeen)
                    known = known || title == window.title;
                if (!known)
                    result.titlesSeen.push_back(window.title);
                if (!options.screenshotWhenTitleContains.empty() && !result.screenshot.taken &&
                    window.title.find(options.screenshotWhenTitleContains) != std::string::npos) {
                    Screenshot shot;
                    shot.title = window.title;
                    // 8-bit samples whatever ImageMagick's own depth; and a
                    // window that closes while it is read can leave import
                    // waiting for ever. What import says goes into the result,
                    // so that a missing picture can be explained.
                    const std::string errors = ::testing::TempDir() + "apiduel_import_" + std::to_string(getpid());
                    const auto started = std::chrono::steady_clock::now();
                    if (parsePpm(commandOutput("timeout 10 import -silent -window " + window.id +
                                               " -depth 8 ppm:- 2>" + errors),
                                 shot)) {
                        shot.taken = true;
                        result.screenshot = std::move(shot);
                    } else {
                        std::ostringstream attempt;
                        attempt << "import of " << window.id << " \"" << window.title << "\" at "
                                << std::chrono::duration<double>(started - start).count() << " s failed after "
                                << std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count()
                                << " s: " << commandOutput("cat " + errors) << "\n";
                        result.screenshotAttempts += attempt.str();
                    }
                    std::remove(errors.c_str());
                }
            }
        }
        if (std::chrono::duration<double>(now - start).count() > options.timeoutSeconds) {
            result.timedOut = true;
            kill(pid, SIGKILL);
            break;
        }
    }
    close(outPipe[0]);
    close(errPipe[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

RunResult runApiduelForScreenshot(const RunOptions& options) {
    RunResult first = runApiduel(options);
    if (first.screenshot.taken || first.timedOut)
        return first;
    RunResult second = runApiduel(options);
    second.screenshotAttempts = "first run: " + first.screenshotAttempts + "second run: " + second.screenshotAttempts;
    return second;
}

} // namespace e2e
