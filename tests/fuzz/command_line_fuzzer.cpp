// The command line, parsed and validated by the launcher as the program does,
// with runners that construct nothing. The input holds the words after the
// program path, separated by NUL bytes (no argument can contain one).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iostream>
#include <string>
#include <vector>

#include "framework/ArgumentParser.h"
#include "framework/TestLauncher.h"

namespace {

int runnerCalls = 0;

// A valid combination reaches a runner only with a test number in range and
// a finite time limit, which is the default unless benchmarking.
int checkSelection(int testNumber, bool, bool benchmark, float timeLimit) {
    ++runnerCalls;
    if (testNumber < 1 || testNumber > framework::maxTestNumber || !std::isfinite(timeLimit))
        __builtin_trap();
    if (!benchmark && timeLimit != framework::defaultTimeLimit)
        __builtin_trap();
    return framework::exitSuccess;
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
    std::vector<const char*> argv{"apiduel"};
    for (const auto& word : words)
        argv.push_back(word.c_str());

    runnerCalls = 0;
    const int status = framework::launchTest(
        framework::ArgumentParser(static_cast<int>(argv.size()), argv.data()), checkSelection, checkSelection);
    // Either exactly one runner ran, or the line was refused as a usage error.
    if (runnerCalls > 1 || (runnerCalls == 1 && status != framework::exitSuccess) ||
        (runnerCalls == 0 && status != framework::exitUsageError))
        __builtin_trap();
    return 0;
}
