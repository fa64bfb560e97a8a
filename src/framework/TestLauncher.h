#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "framework/ArgumentParser.h"
#include "framework/BenchmarkableTest.h"
#include "framework/RunOptions.h"
#include "framework/TestTable.h"

namespace framework {

class ResultFiles;

// Exit statuses, so that scripts can tell a failed benchmark from a good one.
// A run ended by a signal exits with 128 + the signal's number.
constexpr int exitSuccess = 0;
constexpr int exitTestFailed = 1;
constexpr int exitUsageError = 2;

// Runs a valid combination: runEntry, or for tests one that constructs nothing.
using EntryRunner = std::function<int(const TestEntry& entry, const RunOptions& options)>;

// Validates the options, then constructs and runs the selected test of the
// table with the runner (runEntry unless given). "-help" (also "--help",
// "-h") prints every option, "-list-devices" the devices and "-list" the
// table instead.
int launchTest(const ArgumentParser& parser, const TestTable& table);
int launchTest(const ArgumentParser& parser, const TestTable& table, const EntryRunner& run);

void printUsage(const std::string& programPath, const std::string& reason, int highestTestNumber);

// The -time value in seconds, read from its numeric prefix ("2.5s" is 2.5); a
// value that begins with no number, is out of range or is not finite is
// reported (without line end) and gives defaultTimeLimit.
float parseTimeLimit(const std::string& value);
// The -frames value: a whole number of measured frames from 1 to 2^32 - 1;
// anything else is reported (without line end) and gives none.
std::optional<std::uint32_t> parseFrameLimit(const std::string& value);
// The -min-frames value, read as -frames is.
std::optional<std::uint32_t> parseMinFrames(const std::string& value);
// The -seed value; a value that is not a whole number from 0 to 2^32 - 1 is
// reported (without line end) and gives none: the balls start at random.
std::optional<std::uint32_t> parseSeed(const std::string& value);

// The -ramp-fps value: a frame rate above 0, the whole value a number;
// none for anything else (a usage error).
std::optional<double> parseRampFloor(const std::string& value);

// Makes the entry's test and runs it, writing the result files the options ask for.
int runEntry(const TestEntry& entry, const RunOptions& options);

// Owns the test: setUp, startTimer, run, printResults, the result files (if
// any), tearDown, delete. Exceptions are reported on standard error and give
// exitTestFailed; the frames recorded before one still go to the result
// files, which then say the run ended by an error, and which. A run that a
// signal cut short gives 128 + the signal. A run that ended without a
// result (a benchmark run that measured no frame, a ramp whose first step
// was below its floor) says why in one line on standard error and gives
// exitTestFailed, or 128 + the signal that cut it short.
int runTest(std::unique_ptr<BenchmarkableTest> test, ResultFiles* files = nullptr);

// Writes the factory's line for a combination that has no test.
int reportUnknownTest(const char* apiName, int testNumber, bool multithreaded);

} // namespace framework
