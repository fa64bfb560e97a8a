#pragma once

#include <memory>
#include <string>

#include "framework/ArgumentParser.h"
#include "framework/TestInterface.h"

namespace framework {

// Exit statuses, so that scripts can tell a failed benchmark from a good one.
constexpr int exitSuccess = 0;
constexpr int exitTestFailed = 1;
constexpr int exitUsageError = 2;

constexpr int maxTestNumber = 3;
constexpr float defaultTimeLimit = 15.0f;

// Constructs and runs the test of a valid combination, or reports that it
// does not exist: runGLTest and runVKTest.
using TestRunner = int (*)(int testNumber, bool multithreaded, bool benchmark, float timeLimit);

// Validates the options, then constructs and runs the selected test.
int launchTest(ArgumentParser parser);
// The same with other runners, e.g. ones that construct nothing.
int launchTest(ArgumentParser parser, TestRunner runGL, TestRunner runVK);

void printUsage(const std::string& programPath, const std::string& reason);

// The -time value in seconds; a value that is no number, out of range or not
// finite is reported (without line end) and gives defaultTimeLimit.
float parseTimeLimit(const std::string& value);

// Construct the test for (test number, multithreaded) and run it; the
// combinations without a test print "Unknown ... test" and return exitUsageError.
int runGLTest(int testNumber, bool multithreaded, bool benchmark, float timeLimit);
int runVKTest(int testNumber, bool multithreaded, bool benchmark, float timeLimit);

// Owns the test: setUp, startTimer, run, printResults, tearDown, delete.
// Exceptions are reported on standard error and give exitTestFailed.
int runTest(std::unique_ptr<TestInterface> test);

// Writes the factory's line for a combination that has no test.
int reportUnknownTest(const char* apiName, int testNumber, bool multithreaded);

} // namespace framework
