#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "XDisplay.h"

namespace e2e {

// An RGB picture of a window.
struct Screenshot {
    bool taken = false;
    std::string title; // the window title when the picture was taken
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb; // width * height * 3 bytes, row by row

    // Pixels whose colour differs from (r, g, b) by more than tolerance in any channel.
    std::size_t countPixelsDifferentFrom(int r, int g, int b, int tolerance) const;
    std::size_t countPixels(bool (*predicate)(int r, int g, int b)) const;
};

struct RunOptions {
    RunOptions(std::vector<std::string> args = {}, std::vector<std::pair<std::string, std::string>> env = {},
               double timeoutSeconds = 600.0, std::string screenshotWhenTitleContains = "", std::string program = "")
        : args(std::move(args)),
          env(std::move(env)),
          timeoutSeconds(timeoutSeconds),
          screenshotWhenTitleContains(std::move(screenshotWhenTitleContains)),
          program(std::move(program)) {}

    std::vector<std::string> args;
    // The test's own variables, set last (see runApiduel).
    std::vector<std::pair<std::string, std::string>> env;
    double timeoutSeconds;
    // When set, a picture of the window is taken as soon as a window whose
    // title contains this text exists (e.g. the frame-time suffix " | ").
    std::string screenshotWhenTitleContains;
    // Another program to run in place of apiduel (with args), e.g. a script.
    std::string program;
    // When set, this signal is sent once a window whose title contains
    // screenshotWhenTitleContains has been seen (after its picture).
    int signalOnTitle = 0;
    // The program leads a process group of its own, and signalOnTitle goes to
    // the whole group, as Ctrl-C on a terminal does.
    bool signalProcessGroup = false;
    // The program's working directory; the build directory when empty.
    std::string workingDirectory = {};
    // When set, the window is sent a window manager's close request (after
    // its picture and its window steps, if any are asked for) once its title
    // contains this text.
    std::string closeWhenTitleContains = {};
    // When set, called at every look at the program's window (four a
    // second) once its picture is taken, if one is asked for, until it
    // returns true: steps such as resizing or minimising the window, through
    // the harness's own X connection.
    std::function<bool(XDisplay& display, const XDisplay::Window& window)> windowSteps = {};
    // When set, called at every look at the program's windows (four a
    // second), for what the X server cannot see: a Wayland compositor's
    // pictures.
    std::function<void()> whileRunning = {};
};

struct RunResult {
    int exitStatus = -1; // the process's exit status, or -1 after a signal
    int signal = 0;      // the signal that ended the process, or 0
    bool timedOut = false;
    std::string out;
    std::string err;
    Screenshot screenshot;
    std::string screenshotAttempts;      // what failed screenshot attempts reported
    std::vector<std::string> titlesSeen; // every distinct title of the program's windows
    bool closeRequested = false;         // the close request was delivered to the window
    bool windowStepsDone = false;        // windowSteps returned true
};

// The variables that make the program use Mesa's software drivers whatever
// the machine has: lavapipe as the only Vulkan driver, llvmpipe for OpenGL.
// Throws std::runtime_error when lavapipe's ICD file is not installed.
std::vector<std::pair<std::string, std::string>> softwareDriverEnvironment();

// Runs the built program with the build directory (or the given one) as
// working directory, on the test process's own X server (see XServer), in an
// environment of its own (childEnvironment): the allowed variables of the
// test process, implicit Vulkan layers off, the display, the software drivers
// (softwareDriverEnvironment), LD_PRELOAD set to $APIDUEL_E2E_PRELOAD when
// that is set (./test.sh --sanitize), then options.env. The test process
// alone talks to X, from this call's thread.
// When options.env switches on a checker (MESA_DEBUG, VK_INSTANCE_LAYERS),
// that checker's canary must have reported its errors (see Checkers.h);
// otherwise this throws, saying that the checker is off.
RunResult runApiduel(const RunOptions& options);

// runApiduel without the canary requirement, for the canaries themselves.
RunResult runUnchecked(const RunOptions& options);

// As runApiduel, but runs the program again (three runs at most) when it
// took no picture although the run itself was clean (exit status 0, nothing
// on standard error, no timeout): on a busy shared machine the window is now
// and then not seen with its frame-time title during a short run. A crash,
// any other exit status or any message ends it at once, with that run's
// result. What the missed runs saw stays in screenshotAttempts, and every
// run repeated is reported on standard output (the test's output) and as the
// test property "screenshot_retries", also when a later run passes.
RunResult runApiduelForScreenshot(const RunOptions& options);

// "exit 1", "signal 11 (Segmentation fault)" or "timed out", for messages.
std::string describeEnd(const RunResult& result);

std::vector<std::string> lines(const std::string& text);

// The folders a suite, ramp or A/B sitting said its results go to, from its
// standard error's "Results go to DIR" lines, in order.
std::vector<std::string> resultsFolders(const std::string& err);

} // namespace e2e
