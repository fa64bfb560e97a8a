#include "framework/TestLauncher.h"

#include <cmath>
#include <exception>
#include <iostream>
#include <stdexcept>
#include <utility>

#include "framework/BenchmarkableTest.h"

namespace framework {

void printUsage(const std::string& programPath, const std::string& reason) {
    std::cerr << "Invalid usage! " << reason << std::endl
              << "Usage: `" << programPath << " -t T -api API [-m]`" << std::endl
              << "  -t T       - test number (in range [1, " << maxTestNumber << "])" << std::endl
              << "  -api API   - API (`gl` or `vk`)" << std::endl
              << "  -m         - run multithreaded version (if exists)" << std::endl;
}

// A non-finite value would make a run that never ends.
float parseTimeLimit(const std::string& value) {
    float limit = defaultTimeLimit;
    try {
        limit = std::stof(value);
    } catch (...) {
        limit = NAN;
    }
    if (!std::isfinite(limit)) {
        std::cerr << "Invalid value for argument '-time'!";
        return defaultTimeLimit;
    }
    return limit;
}

int launchTest(ArgumentParser parser) { return launchTest(std::move(parser), runGLTest, runVKTest); }

int launchTest(ArgumentParser parser, TestRunner runGL, TestRunner runVK) {
    const std::string& programPath = parser.getProgramPath();
    if (!parser.has("t")) {
        printUsage(programPath, "Missing `-t` argument!");
        return exitUsageError;
    }
    if (!parser.has("api")) {
        printUsage(programPath, "Missing `-api` argument!");
        return exitUsageError;
    }
    int testNumber = 0;
    try {
        testNumber = std::stoi(parser.get("t"));
    } catch (...) {
        testNumber = 0;
    }
    if (testNumber < 1 || testNumber > maxTestNumber) {
        printUsage(programPath, "Invalid test number!");
        return exitUsageError;
    }
    const std::string api = parser.get("api");
    if (api != "gl" && api != "vk") {
        printUsage(programPath, "Invalid `-api` value!");
        return exitUsageError;
    }
    const bool multithreaded = parser.has("m");
    const bool benchmark = parser.has("benchmark");
    float timeLimit = defaultTimeLimit;
    if (benchmark && parser.has("time"))
        timeLimit = parseTimeLimit(parser.get("time"));

    if (api == "gl")
        return runGL(testNumber, multithreaded, benchmark, timeLimit);
    return runVK(testNumber, multithreaded, benchmark, timeLimit);
}

int reportUnknownTest(const char* apiName, int testNumber, bool multithreaded) {
    std::cerr << "Unknown " << (multithreaded ? "multithreaded" : "") << " " << apiName
              << " test: " << testNumber << std::endl;
    return exitUsageError;
}

int runTest(std::unique_ptr<TestInterface> test) {
    try {
        test->setUp();
        if (auto* benchmarkable = dynamic_cast<BenchmarkableTest*>(test.get()))
            benchmarkable->startTimer();
        test->run();
        test->printResults();
        test->tearDown();
        test.reset();
        return exitSuccess;
    } catch (const std::runtime_error& error) {
        std::cerr << "Caught runtime exception during test execution!" << std::endl
                  << error.what() << std::endl;
    } catch (const std::exception& error) {
        std::cerr << "Caught exception during test execution!" << std::endl
                  << error.what() << std::endl;
    } catch (...) {
        std::cerr << "Caught unknown exception during test execution!" << std::endl;
    }
    test.reset();
    return exitTestFailed;
}

} // namespace framework
