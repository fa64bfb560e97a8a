// The command line, parsed and validated by the launcher as the program does,
// with a runner that constructs nothing (and writes no result file). The input holds the words after the
// program path, separated by NUL bytes (no argument can contain one).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iostream>
#include <initializer_list>
#include <string>
#include <vector>

#include "framework/ArgumentParser.h"
#include "framework/program/StandardTests.h"
#include "framework/TestLauncher.h"

namespace {

int runnerCalls = 0;

// A valid combination reaches the runner only as a test of the table, with a
// limit that ends it: a finite time limit, which is the default unless
// benchmarking, or a frame limit alone, or the draw-call ramp of the balls
// (a benchmark down to a floor above 0, which ends itself); a frame limit, a
// minimum of frames and result files only when benchmarking, each file with
// a name; a window size within the limits, and neither a device nor mailbox
// for OpenGL.
int checkSelection(const framework::TestEntry& entry, const framework::RunOptions& options) {
    ++runnerCalls;
    const auto& table = framework::standardTests();
    if (table.find(entry.number, entry.api, entry.multithreaded) != &entry)
        __builtin_trap();
    if (options.ramp && (!entry.drawCallRamp || !options.benchmark || options.frameLimit || options.minFrames ||
                         !std::isfinite(options.rampFloorFps) || !(options.rampFloorFps > 0.0)))
        __builtin_trap();
    if (!std::isfinite(options.timeLimit) && !(options.timeLimit == INFINITY && (options.frameLimit || options.ramp)))
        __builtin_trap();
    if ((options.frameLimit && *options.frameLimit == 0) || (options.minFrames && *options.minFrames == 0))
        __builtin_trap();
    if (!options.benchmark && (options.timeLimit != framework::defaultTimeLimit || options.frameLimit ||
                               options.minFrames || !options.frameTimesPath.empty() || !options.jsonPath.empty()))
        __builtin_trap();
    // A window of a size a device can draw into; what OpenGL cannot honour never reaches it.
    const auto& window = options.window;
    if (window.width < 1 || window.height < 1 || window.width > base::WindowRequest::maxSide ||
        window.height > base::WindowRequest::maxSide)
        __builtin_trap();
    if (entry.api == framework::Api::OpenGL &&
        (!options.device.empty() || window.presentMode == base::PresentMode::mailbox))
        __builtin_trap();
    return framework::exitSuccess;
}

bool hasWord(const std::vector<std::string>& words, std::initializer_list<const char*> wanted) {
    for (const auto& word : words)
        for (const char* one : wanted)
            if (word == one)
                return true;
    return false;
}

// The help (-help, --help, -h) comes first and runs no test.
bool asksForHelp(const std::vector<std::string>& words) { return hasWord(words, {"-help", "--help", "-h"}); }

// The help and the list (-list) run no test and succeed.
bool asksForTheList(const std::vector<std::string>& words) { return asksForHelp(words) || hasWord(words, {"-list"}); }

// -list-devices, unless the help comes first, asks the drivers, which is not the command line's work.
bool asksForTheDevices(const std::vector<std::string>& words) {
    return !asksForHelp(words) && hasWord(words, {"-list-devices"});
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Usage texts would only slow the fuzzer down.
    std::cout.rdbuf(nullptr);
    std::cerr.rdbuf(nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> words(1);
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == '\0')
            words.emplace_back();
        else
            words.back() += static_cast<char>(data[i]);
    }
    if (size == 0)
        words.clear();
    if (asksForTheDevices(words))
        return 0;
    std::vector<const char*> argv{"apiduel"};
    for (const auto& word : words)
        argv.push_back(word.c_str());

    runnerCalls = 0;
    const int status = framework::launchTest(framework::ArgumentParser(static_cast<int>(argv.size()), argv.data()),
                                             framework::standardTests(), checkSelection);
    // The list, or exactly one run, or the line was refused as a usage error.
    const bool listed = asksForTheList(words);
    if (runnerCalls > 1 || (listed && (runnerCalls != 0 || status != framework::exitSuccess)) ||
        (!listed && runnerCalls == 1 && status != framework::exitSuccess) ||
        (!listed && runnerCalls == 0 && status != framework::exitUsageError))
        __builtin_trap();
    return 0;
}
