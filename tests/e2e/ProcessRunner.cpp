#include "ProcessRunner.h"

#include "XDisplay.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <thread>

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

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream stream(text);
    std::string line;
    while (std::getline(stream, line))
        result.push_back(line);
    return result;
}

namespace {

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
        const char* program = options.program.empty() ? APIDUEL_BINARY : options.program.c_str();
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program));
        for (const auto& arg : options.args)
            argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        execv(program, argv.data());
        _exit(127);
    }
    close(outPipe[1]);
    close(errPipe[1]);

    XDisplay display;
    const auto start = std::chrono::steady_clock::now();
    auto lastWindowCheck = start - std::chrono::seconds(1);
    bool outOpen = true, errOpen = true;
    bool signalled = false;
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
            for (const auto& window : display.programWindows()) {
                bool known = false;
                for (const auto& title : result.titlesSeen)
                    known = known || title == window.title;
                if (!known)
                    result.titlesSeen.push_back(window.title);
                if (!options.screenshotWhenTitleContains.empty() && !result.screenshot.taken &&
                    window.title.find(options.screenshotWhenTitleContains) != std::string::npos) {
                    Screenshot shot;
                    shot.title = window.title;
                    if (display.capture(window.id, shot)) {
                        shot.taken = true;
                        result.screenshot = std::move(shot);
                        if (options.signalOnTitle && !signalled) {
                            kill(pid, options.signalOnTitle);
                            signalled = true;
                        }
                    } else {
                        std::ostringstream attempt;
                        attempt << "window " << window.id << " \"" << window.title << "\" could not be read at "
                                << std::chrono::duration<double>(now - start).count() << " s\n";
                        result.screenshotAttempts += attempt.str();
                    }
                }
            }
            if (!display.isOpen())
                result.screenshotAttempts = "no X display to look at\n";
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
    constexpr int attempts = 3;
    std::string missed;
    for (int attempt = 1;; ++attempt) {
        RunResult result = runApiduel(options);
        if (result.screenshot.taken || result.timedOut || attempt == attempts) {
            result.screenshotAttempts = missed + result.screenshotAttempts;
            return result;
        }
        std::ostringstream summary;
        summary << "run " << attempt << " took no picture (exit " << result.exitStatus << ", titles seen:";
        for (const auto& title : result.titlesSeen)
            summary << " \"" << title << "\"";
        summary << "): " << result.screenshotAttempts << "\n";
        missed += summary.str();
    }
}

} // namespace e2e
