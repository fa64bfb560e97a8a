/*
 * Launches a program as a child process on the test's X server, collects its output through two
 * pipes, and watches its windows until it ends or runs out of time. A single loop in runUnchecked
 * does the reading, the window looks and the timeout, and fills one RunResult as it goes.
 * runApiduel puts the checker requirement in front of that, and runApiduelForScreenshot repeats
 * runApiduel while clean runs miss their picture. The remaining functions prepare the environment
 * or help tests read pictures, output and the way a run ended.
 */
#include "ProcessRunner.h"

#include "Checkers.h"
#include "ChildEnvironment.h"
#include "XDisplay.h"
#include "XServer.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <glob.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace e2e {

// The bytes are promoted to int before the subtraction, so a darker channel gives a negative
// difference that abs can handle. The tolerance itself still counts as equal: with r = 250 and
// tolerance 10, a red of 240 matches and 239 does not.
std::size_t Screenshot::countPixelsDifferentFrom(int r, int g, int b, int tolerance) const {
    std::size_t count = 0;
    // The bound i + 2 keeps a whole triple inside the buffer: an empty picture counts 0, and with
    // 7 bytes the loop reads two pixels and leaves the odd byte alone.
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

// A final newline adds no empty last element, but blank lines in between are kept: "a\n\nb\n"
// gives "a", "" and "b". Empty text gives an empty vector, so check that before calling back() on
// the result.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream stream(text);
    std::string line;
    while (std::getline(stream, line))
        result.push_back(line);
    return result;
}

std::vector<std::string> resultsFolders(const std::string& err) {
    std::vector<std::string> folders;
    const std::string said = "Results go to ";
    for (const auto& line : lines(err))
        if (line.rfind(said, 0) == 0)
            folders.push_back(line.substr(said.size()));
    return folders;
}

namespace {

// Makes one read of at most 4096 bytes; longer output stays in the pipe and the next poll reports
// it again. End of file or a real error clears open, which is what lets the caller's loop finish,
// while EINTR and EAGAIN only mean trying again later.
void drain(int fd, std::string& into, bool& open) {
    char buffer[4096];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0)
        into.append(buffer, static_cast<std::size_t>(n));
    else if (n == 0 || (errno != EINTR && errno != EAGAIN))
        open = false;
}

// The child's side of the fork: only calls that are safe after a fork in a
// process that may have threads; everything else was made before it.
[[noreturn]] void execProgram(const char* program, char* const* argv, char* const* envp, const char* directory,
                              bool ownProcessGroup, int outPipe[2], int errPipe[2], pid_t parent) {
    // A test process that dies (a crash, CTest's timeout) takes the program with it.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The death signal covers only a parent that dies after prctl. If it died between fork and
    // prctl, this process already has another parent, and the comparison with the pid taken before
    // the fork catches that.
    if (getppid() != parent)
        _exit(127);
    if (ownProcessGroup)
        setpgid(0, 0);
    // The pipe ends are close-on-exec, but the copies dup2 makes are not, so the program keeps
    // just its standard output and error.
    dup2(outPipe[1], STDOUT_FILENO);
    dup2(errPipe[1], STDERR_FILENO);
    if (chdir(directory) != 0)
        _exit(127);
    execve(program, argv, envp);
    // Reached only when execve failed. _exit skips the exit handlers and stdio buffers copied from
    // the test process, which would otherwise run or be written a second time.
    _exit(127);
}

// An empty part matches nothing, unlike with find alone. The window loop relies on this: an option
// left empty asks for no picture and no close request.
bool contains(const std::string& text, const std::string& part) {
    return !part.empty() && text.find(part) != std::string::npos;
}

} // namespace

std::vector<std::pair<std::string, std::string>> softwareDriverEnvironment() {
    glob_t found{};
    std::string icdFiles;
    // Several matches are joined with colons, so two files a and b become "a:b", the list form
    // both Vulkan variables take.
    if (glob("/usr/share/vulkan/icd.d/lvp_icd.*.json", 0, nullptr, &found) == 0)
        for (std::size_t i = 0; i < found.gl_pathc; ++i)
            icdFiles += (icdFiles.empty() ? "" : ":") + std::string(found.gl_pathv[i]);
    globfree(&found);
    if (icdFiles.empty())
        throw std::runtime_error("lavapipe's ICD file /usr/share/vulkan/icd.d/lvp_icd.*.json is missing "
                                 "(package mesa-vulkan-drivers)");
    // The loader reads VK_DRIVER_FILES since 1.3.207 and VK_ICD_FILENAMES before.
    return {{"VK_ICD_FILENAMES", icdFiles},
            {"VK_DRIVER_FILES", icdFiles},
            {"LIBGL_ALWAYS_SOFTWARE", "1"},
            {"GALLIUM_DRIVER", "llvmpipe"},
            {"__GLX_VENDOR_LIBRARY_NAME", "mesa"}};
}

RunResult runApiduel(const RunOptions& options) {
    // Goes by the variable's name alone, whatever its value, and before the program starts, so a
    // missing checker throws without a run.
    for (const auto& [name, value] : options.env) {
        if (name == "MESA_DEBUG")
            requireChecker(Checker::MesaErrors);
        if (name == "VK_INSTANCE_LAYERS")
            requireChecker(Checker::VulkanValidation);
    }
    return runUnchecked(options);
}

RunResult runUnchecked(const RunOptions& options) {
    RunResult result;
    // Everything that can fail or allocate happens before the fork.
    XDisplay display;
    // The suite's scripts run from the source tree: no bytecode there.
    Variables forced = {{"DISPLAY", XServer::display()}, {"PYTHONDONTWRITEBYTECODE", "1"}};
    for (auto& variable : softwareDriverEnvironment())
        forced.push_back(std::move(variable));
    // The sanitizer stage preloads a library that keeps the drivers mapped
    // until the program exits (tests/sanitizers/keep_loaded.cpp), before
    // whatever the test itself preloads.
    if (const char* preload = std::getenv("APIDUEL_E2E_PRELOAD"); preload && *preload)
        forced.emplace_back("LD_PRELOAD", preload);
    const Variables env = childEnvironment(currentEnvironment(), forced, options.env);
    const ExecEnvironment envp(env);
    const std::string program = options.program.empty() ? APIDUEL_BINARY : options.program;
    std::vector<std::string> argText = {program};
    argText.insert(argText.end(), options.args.begin(), options.args.end());
    std::vector<char*> argv;
    // argv points into the strings of argText, so it is filled only once that vector is complete;
    // adding an argument afterwards could move the strings and leave dangling pointers. The null
    // that execve needs as terminator comes last.
    for (auto& arg : argText)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    const std::string directory = options.workingDirectory.empty() ? APIDUEL_BUILD_DIR : options.workingDirectory;

    int outPipe[2], errPipe[2];
    if (pipe2(outPipe, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    if (pipe2(errPipe, O_CLOEXEC) != 0) {
        close(outPipe[0]);
        close(outPipe[1]);
        throw std::runtime_error("pipe failed");
    }
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0) {
        for (int fd : {outPipe[0], outPipe[1], errPipe[0], errPipe[1]})
            close(fd);
        throw std::runtime_error("fork failed");
    }
    if (pid == 0)
        execProgram(program.c_str(), argv.data(), envp.envp(), directory.c_str(), options.signalProcessGroup, outPipe,
                    errPipe, parent);
    // Both sides set the group, so that it exists whichever runs first.
    if (options.signalProcessGroup)
        setpgid(pid, pid);
    // The parent must give up its write ends: while it held them, the reads would never see end of
    // file and the loop would run on until the timeout.
    close(outPipe[1]);
    close(errPipe[1]);

    const auto start = std::chrono::steady_clock::now();
    // Set one second back so that the first pass already looks at the windows instead of waiting
    // out the 250 ms interval.
    auto lastWindowCheck = start - std::chrono::seconds(1);
    bool outOpen = true, errOpen = true;
    bool signalled = false;
    while (outOpen || errOpen) {
        pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
        // Waits 100 ms at most, so a program that prints nothing still gets its window looks and
        // its timeout check.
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
                if (!result.screenshot.taken && contains(window.title, options.screenshotWhenTitleContains)) {
                    Screenshot shot;
                    shot.title = window.title;
                    // After a failed capture taken stays false, so the next look tries again; each
                    // failure adds its own line to the attempts.
                    if (display.capture(window.id, shot)) {
                        shot.taken = true;
                        result.screenshot = std::move(shot);
                        if (options.signalOnTitle && !signalled) {
                            // A negative pid addresses the whole process group, which has the
                            // child's pid as its id because the child leads it.
                            kill(options.signalProcessGroup ? -pid : pid, options.signalOnTitle);
                            signalled = true;
                        }
                    } else {
                        std::ostringstream attempt;
                        attempt << "window " << window.id << " \"" << window.title << "\" could not be read at "
                                << std::chrono::duration<double>(now - start).count() << " s\n";
                        result.screenshotAttempts += attempt.str();
                    }
                }
                // The order is picture, then window steps, then close request. Each stage counts
                // as done when it was not asked for, and one look can pass through all three.
                const bool pictureDone = options.screenshotWhenTitleContains.empty() || result.screenshot.taken;
                if (pictureDone && options.windowSteps && !result.windowStepsDone)
                    result.windowStepsDone = options.windowSteps(display, window);
                const bool stepsDone = !options.windowSteps || result.windowStepsDone;
                if (!result.closeRequested && pictureDone && stepsDone &&
                    contains(window.title, options.closeWhenTitleContains))
                    result.closeRequested = display.requestClose(window.id);
            }
            if (options.whileRunning)
                options.whileRunning();
        }
        // Output read up to this point stays in the result. The killed child is still reaped by
        // waitpid below.
        if (std::chrono::duration<double>(now - start).count() > options.timeoutSeconds) {
            result.timedOut = true;
            kill(pid, SIGKILL);
            break;
        }
    }
    close(outPipe[0]);
    close(errPipe[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return result;
}

RunResult runApiduelForScreenshot(const RunOptions& options) {
    constexpr int attempts = 3;
    std::string missed;
    for (int attempt = 1;; ++attempt) {
        RunResult result = runApiduel(options);
        const bool cleanRun = result.exitStatus == 0 && result.err.empty() && !result.timedOut;
        // A picture, an unclean run or the third attempt ends the loop. A run ended by a signal
        // has exit status -1 and so is not clean. If two runs miss and the third succeeds, the
        // property says 2 and screenshotAttempts begins with the summaries of both missed runs.
        if (result.screenshot.taken || !cleanRun || attempt == attempts) {
            result.screenshotAttempts = missed + result.screenshotAttempts;
            if (attempt > 1) {
                ::testing::Test::RecordProperty("screenshot_retries", attempt - 1);
                std::cout << "[ RETRIED  ] " << attempt << " runs for one picture; the last one "
                          << (result.screenshot.taken ? "took it" : "took none either") << std::endl;
            }
            return result;
        }
        std::ostringstream summary;
        summary << "run " << attempt << " took no picture (exit " << result.exitStatus << ", titles seen:";
        for (const auto& title : result.titlesSeen)
            summary << " \"" << title << "\"";
        summary << "): " << result.screenshotAttempts << "\n";
        missed += summary.str();
        std::cout << "[ RETRY    ] " << summary.str() << "[ RETRY    ] running it again" << std::endl;
    }
}

std::string describeEnd(const RunResult& result) {
    // Tested before the signal, because a run that timed out was killed with SIGKILL and would
    // otherwise read as "signal 9".
    if (result.timedOut)
        return "timed out";
    if (result.signal)
        return "signal " + std::to_string(result.signal) + " (" + strsignal(result.signal) + ")";
    return "exit " + std::to_string(result.exitStatus);
}

} // namespace e2e
