/*
 * Takes a command line to an exit status. launchTest() answers the help and list options, checks
 * the arguments into RunOptions, finds the table's entry and hands both to a runner. runEntry(),
 * the default runner, opens the result files, makes the test and sets its limits, and runTest()
 * drives it through its lifecycle. Usage errors end before a test is made; exceptions during the
 * lifecycle are caught in runTest() and become a failure status.
 */
#include "framework/TestLauncher.h"

#include <cmath>
#include <exception>
#include <iostream>
#include <stdexcept>

#include "framework/CommandLineHelp.h"
#include "framework/DeviceList.h"
#include "framework/Interruption.h"
#include "framework/ResultFiles.h"
#include "framework/WindowOptions.h"

namespace framework {

namespace {

int runFromTable(const TestTable& table, Api api, int testNumber, bool multithreaded, const RunOptions& options,
                 const EntryRunner& run) {
    // Number, API and -m together select the entry, so a valid number can still find none, for
    // example with -m on a test without a multithreaded version. That counts as a usage error.
    const TestEntry* entry = table.find(testNumber, api, multithreaded);
    if (!entry)
        return reportUnknownTest(api == Api::OpenGL ? "OpenGL" : "Vulkan", testNumber, multithreaded);
    return run(*entry, options);
}

// The file of -frametimes or -json; a missing name is a usage error.
bool readResultPath(const ArgumentParser& parser, const std::string& key, std::string& path) {
    // An absent option is fine and leaves the path empty, which means no file; only an option
    // given without a name fails.
    if (!parser.has(key))
        return true;
    path = parser.get(key);
    if (!path.empty())
        return true;
    std::cerr << "Missing file name for `-" << key << "`!" << std::endl;
    return false;
}

// -ramp and -ramp-fps into the options; the reason for a usage error, or empty.
std::string readRampOptions(const ArgumentParser& parser, const TestTable& table, int testNumber, RunOptions& options) {
    // Set before the checks, so options may be partly filled when a reason is returned; the caller
    // then ends without using them.
    options.ramp = parser.has("ramp");
    if (!options.ramp)
        return parser.has("ramp-fps") ? "`-ramp-fps` needs `-ramp`!" : "";
    if (!table.rampRuns(testNumber))
        return "`-ramp` is for " + table.rampTests() + " only!";
    // The ramp ends the run itself.
    if (parser.has("time") || parser.has("frames") || parser.has("min-frames"))
        return "`-ramp` takes no `-time`, `-frames` or `-min-frames`!";
    if (parser.has("ramp-fps")) {
        const auto floor = parseRampFloor(parser.get("ramp-fps"));
        // A bad floor ends the launch, unlike a bad -time, which falls back to its default.
        if (!floor)
            return "Invalid `-ramp-fps` value!";
        options.rampFloorFps = *floor;
    }
    // -ramp implies -benchmark, so the result file options are read for it too. The infinite time
    // limit set here stays, because -time was refused above.
    options.benchmark = true;
    options.timeLimit = INFINITY;
    return "";
}

} // namespace

std::optional<double> parseRampFloor(const std::string& value) {
    std::size_t used = 0;
    double fps = NAN;
    try {
        fps = std::stod(value, &used);
    } catch (...) {
        return std::nullopt;
    }
    // The whole text must be the number: "30fps" uses 2 of 5 characters and is refused. stod also
    // reads "inf" and "nan", hence the test for a finite value.
    if (used != value.size() || !std::isfinite(fps) || !(fps > 0.0))
        return std::nullopt;
    return fps;
}

// Only prints, to standard error; the caller returns the exit status.
void printUsage(const std::string& programPath, const std::string& reason, int highestTestNumber) {
    std::cerr << "Invalid usage! " << reason << std::endl
              << "Usage: `" << programPath << " -t T -api API [-m]`" << std::endl
              << "  -t T       - test number (in range [1, " << highestTestNumber << "])" << std::endl
              << "  -api API   - API (`gl` or `vk`)" << std::endl
              << "  -m         - run multithreaded version (if exists)" << std::endl;
}

// A numeric prefix is read as with -t ("2.5s" is 2.5 seconds); a non-finite
// value would make a run that never ends.
float parseTimeLimit(const std::string& value) {
    float limit = defaultTimeLimit;
    try {
        limit = std::stof(value);
    } catch (...) {
        // Joins the failed conversion with the non-finite values, so that one test below gives
        // both the message and the default.
        limit = NAN;
    }
    if (!std::isfinite(limit)) {
        std::cerr << "Invalid value for argument '-time'!";
        return defaultTimeLimit;
    }
    return limit;
}

namespace {

// A whole decimal number from lowest to 2^32 - 1, digits only; otherwise the
// option's message, without line end, and none.
std::optional<std::uint32_t> parseWholeNumber(const std::string& value, const char* option, unsigned long long lowest) {
    std::size_t used = 0;
    unsigned long long number = 0;
    try {
        number = std::stoull(value, &used);
    } catch (...) {
        used = 0;
    }
    // used is 0 when the conversion threw. Otherwise it must reach the end of the text: "12x" uses
    // 2 of 3 characters and is refused. The plus sign has a test of its own because stoull accepts
    // it.
    if (used == 0 || used != value.size() || value[0] == '+' || number < lowest || number > 0xFFFFFFFFull) {
        std::cerr << "Invalid value for argument '-" << option << "'!";
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(number);
}

} // namespace

std::optional<std::uint32_t> parseSeed(const std::string& value) { return parseWholeNumber(value, "seed", 0); }

// Starts at 1: a limit of 0 gets the message and counts as no limit.
std::optional<std::uint32_t> parseFrameLimit(const std::string& value) { return parseWholeNumber(value, "frames", 1); }

std::optional<std::uint32_t> parseMinFrames(const std::string& value) {
    return parseWholeNumber(value, "min-frames", 1);
}

int launchTest(const ArgumentParser& parser, const TestTable& table) { return launchTest(parser, table, runEntry); }

// The runner is a parameter, so the checks and the table lookup work with any function that takes
// an entry and its options. Help and the lists come first because they need neither -t nor -api.
int launchTest(const ArgumentParser& parser, const TestTable& table, const EntryRunner& run) {
    if (helpAsked(parser)) {
        std::cout << helpText(parser.getProgramPath(), table.highestTestNumber()) << std::flush;
        return exitSuccess;
    }
    // Asks the drivers, and runs no test.
    if (parser.has("list-devices"))
        return listDevices() ? exitSuccess : exitTestFailed;
    if (parser.has("list")) {
        std::cout << table.listing() << std::flush;
        return exitSuccess;
    }
    const std::string& programPath = parser.getProgramPath();
    const int highest = table.highestTestNumber();
    if (!parser.has("t")) {
        printUsage(programPath, "Missing `-t` argument!", highest);
        return exitUsageError;
    }
    if (!parser.has("api")) {
        printUsage(programPath, "Missing `-api` argument!", highest);
        return exitUsageError;
    }
    int testNumber = 0;
    try {
        testNumber = std::stoi(parser.get("t"));
    } catch (...) {
        // 0 lies below the valid range, so text that is no number ends in the same usage error as
        // a number out of range.
        testNumber = 0;
    }
    if (testNumber < 1 || testNumber > highest) {
        printUsage(programPath, "Invalid test number!", highest);
        return exitUsageError;
    }
    const std::string api = parser.get("api");
    if (api != "gl" && api != "vk") {
        printUsage(programPath, "Invalid `-api` value!", highest);
        return exitUsageError;
    }
    RunOptions options;
    const bool multithreaded = parser.has("m");
    options.benchmark = parser.has("benchmark");
    // Before the limits: a ramp has none.
    const std::string rampError = readRampOptions(parser, table, testNumber, options);
    if (!rampError.empty()) {
        printUsage(programPath, rampError, highest);
        return exitUsageError;
    }
    if (options.benchmark && parser.has("time"))
        options.timeLimit = parseTimeLimit(parser.get("time"));
    // With -frames alone, the frames end the run; with -time too, whichever limit comes first.
    if (options.benchmark && parser.has("frames")) {
        // "-frames 500" alone gives 500 frames and no time limit. An invalid value gives no frame
        // limit, so the time limit must stay finite: that is why the parsed result is tested
        // before it is lifted.
        options.frameLimit = parseFrameLimit(parser.get("frames"));
        if (options.frameLimit && !parser.has("time"))
            options.timeLimit = INFINITY;
    }
    if (options.benchmark && parser.has("min-frames"))
        options.minFrames = parseMinFrames(parser.get("min-frames"));
    if (parser.has("seed"))
        options.seed = parseSeed(parser.get("seed"));
    options.still = parser.has("still");
    // Result files cover benchmark runs only, like -time.
    if (options.benchmark && (!readResultPath(parser, "frametimes", options.frameTimesPath) ||
                              !readResultPath(parser, "json", options.jsonPath)))
        return exitUsageError;
    // Both results would be renamed onto one target, and the JSON, written last, would replace the
    // CSV. Without result files both paths are empty and samePath is false.
    if (ResultFiles::samePath(options.frameTimesPath, options.jsonPath)) {
        std::cerr << "`-json` and `-frametimes` name the same file: '" << options.jsonPath << "'" << std::endl;
        return exitUsageError;
    }
    const Api chosenApi = api == "gl" ? Api::OpenGL : Api::Vulkan;
    if (!readWindowOptions(parser, chosenApi, options))
        return exitUsageError;

    // Where a GPU is there to choose, a run says when the other API would
    // run on another device; a machine without one renders in software alike.
    if (machineHasGpu()) {
        // The warning does not stop the run.
        const std::string warning = singleRunDeviceWarning(options.device);
        if (!warning.empty())
            std::cerr << warning << std::endl;
    }
    return runFromTable(table, chosenApi, testNumber, multithreaded, options, run);
}

int runEntry(const TestEntry& entry, const RunOptions& options) {
    // Lives until runTest() has returned, as the test's files are written in there; its destructor
    // then clears up temporary files on each return below.
    ResultFiles files(options, entry);
    if (files.wanted()) {
        try {
            files.open();
        } catch (const std::runtime_error& error) {
            std::cerr << error.what() << std::endl;
            return exitTestFailed;
        }
    }
    // A failure while the test is made reaches main, as specified.
    auto test = [&] {
        // The WindowChoice exists only while the entry makes the test and is gone before the
        // limits are set.
        const WindowChoice window(options);
        return entry.make(options);
    }();
    // Limits, stillness, ramp and device timing are all set before runTest(), which begins with
    // setUp().
    test->limitFrames(options.frameLimit);
    test->requireFrames(options.minFrames);
    test->holdStill(options.still);
    if (options.ramp) {
        DrawCallRamp::Settings ramp;
        ramp.floorFps = options.rampFloorFps;
        test->rampDrawCalls(ramp);
    }
    if (files.wanted())
        test->enableDeviceTiming();
    // Without result files a null pointer is passed, and runTest() skips its steps for them.
    return runTest(std::move(test), files.wanted() ? &files : nullptr);
}

int reportUnknownTest(const char* apiName, int testNumber, bool multithreaded) {
    std::cerr << "Unknown " << (multithreaded ? "multithreaded" : "") << " " << apiName << " test: " << testNumber
              << std::endl;
    return exitUsageError;
}

// Owns the test and destroys it on both paths, but only borrows files, which may be null. The
// results are printed before the files are written, so a file that fails does not cost the printed
// report.
int runTest(std::unique_ptr<BenchmarkableTest> test, ResultFiles* files) {
    std::string error;
    // Result files that could not be written are not tried again with the error.
    bool filesTried = false;
    try {
        test->setUp();
        test->startTimer();
        if (files)
            files->runStarted();
        test->run();
        test->endMeasurement();
        test->printResults();
        // A signal takes precedence over the reason the test itself gives.
        const std::string endedBy = Interruption::requested() ? Interruption::signalName() : test->endedBy();
        if (files) {
            // Set before write(), not after: when write() throws, the handler below must find it
            // true.
            filesTried = true;
            files->write(*test, endedBy);
        }
        // Fetched while the test still exists, since it is destroyed before the message is
        // printed. After a signal the message may still appear, but the status is 128 plus the
        // signal's number, 130 for SIGINT.
        const std::string shortfall = test->shortfall(endedBy);
        test->tearDown();
        test.reset();
        if (!shortfall.empty())
            std::cerr << shortfall << std::endl;
        // A signal's status says what ended the run, with a result or without.
        if (Interruption::requested())
            return 128 + Interruption::signal();
        return shortfall.empty() ? exitSuccess : exitTestFailed;
    } catch (const std::runtime_error& caught) {
        std::cerr << "Caught runtime exception during test execution!" << std::endl << caught.what() << std::endl;
        error = caught.what();
    } catch (const std::exception& caught) {
        std::cerr << "Caught exception during test execution!" << std::endl << caught.what() << std::endl;
        error = caught.what();
    } catch (...) {
        std::cerr << "Caught unknown exception during test execution!" << std::endl;
        error = "unknown exception";
    }
    // The frames measured before the failure are still a record of the run.
    if (files && !filesTried && !test->frameRecord().frames().empty()) {
        try {
            // The failure may have come before the normal call to endMeasurement(), so it is made
            // here ahead of write(). The test still exists at this point: with files set,
            // filesTried is true before the test is reset above. A second failure is only printed,
            // and the status stays the same.
            test->endMeasurement();
            files->write(*test, "error", error);
        } catch (const std::exception& caught) {
            std::cerr << caught.what() << std::endl;
        }
    }
    // tearDown() is not called after a failure; destruction alone ends the test.
    test.reset();
    return exitTestFailed;
}

} // namespace framework
