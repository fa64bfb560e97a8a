// The statistics of a run's frames and the files that carry them: known
// frame-time series through the record, the statistics, the CSV and the JSON.
#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "StreamCapture.h"
#include "framework/BenchmarkableTest.h"
#include "base/core/FrameStatistics.h"
#include "framework/Interruption.h"
#include "framework/ResultFiles.h"
#include "framework/TestLauncher.h"

using namespace framework;
using base::FrameStatistics;

namespace {

// A run driven by hand-set clocks: each frame advances the clock by its
// frame time and the CPU clock by its CPU time.
class ClockedRun : public BenchmarkableTest {
public:
    explicit ClockedRun(float limit, std::vector<double> frames = {}, std::vector<std::uint32_t> draws = {})
        : BenchmarkableTest(
              true, limit, [this] { return now; }, [this] { return cpu; }),
          frameTimes(std::move(frames)),
          drawCounts(std::move(draws)) {}

    void setUp() override {}
    // Feeds the frames until the limit or a signal ends the run, as a frame loop does.
    void run() override {
        for (std::size_t i = 0; i < frameTimes.size() && !Interruption::requested(); ++i) {
            now += frameTimes[i];
            cpu += frameTimes[i] / 2;
            if (endOfFrame(frameTimes[i], drawCounts.empty() ? 10 : drawCounts[i], phases))
                break;
            if (i + 1 == interruptAfter)
                Interruption::request(SIGINT);
            if (i + 1 == failAfter)
                throw std::runtime_error("device lost \xff");
        }
        // Then the loop goes round without a frame (a swapchain that stays
        // out of date) until the clock reads stuckUntil.
        if (stuckUntil > now) {
            now = stuckUntil;
            timeLimitPassedWithoutFrame();
        }
    }
    void tearDown() override {}

    double now = 50.0;
    double cpu = 3.0;
    std::size_t interruptAfter = 0;
    std::size_t failAfter = 0;
    double stuckUntil = 0.0;
    FramePhases phases{0.001, 0.002, 0.003};

private:
    std::vector<double> frameTimes;
    std::vector<std::uint32_t> drawCounts;
};

const TestEntry& fakeEntry() {
    static const TestEntry entry{2, Api::Vulkan, true, "terrain", "MultithreadedTerrainSceneTest", false, {}};
    return entry;
}

std::vector<FrameSample> framesOfMs(const std::vector<double>& ms) {
    std::vector<FrameSample> frames;
    double clock = 0.0;
    for (double value : ms) {
        clock += value / 1000.0;
        frames.push_back(
            {clock, value / 1000.0, value / 2000.0, 100, {value / 4000.0, value / 2000.0, 0.0}, std::nullopt});
    }
    return frames;
}

TEST(FrameStatistics, PercentilesInterpolateBetweenClosestRanks) {
    const std::vector<double> sorted = {10, 20, 30, 40};
    const std::pair<double, double> cases[] = {{0, 10}, {50, 25}, {90, 37}, {99, 39.7}, {100, 40}};
    for (const auto& [p, expected] : cases)
        EXPECT_NEAR(FrameStatistics::percentile(sorted, p), expected, 1e-9) << p;
    EXPECT_EQ(FrameStatistics::percentile({7.5}, 99.9), 7.5);
}

struct SeriesCase {
    std::string name;
    std::vector<double> ms;
    double elapsed;
    double mean, median, p99, stddev, low1, low01, averageFps;
};

class KnownSeries : public ::testing::TestWithParam<SeriesCase> {};

TEST_P(KnownSeries, GiveTheirStatistics) {
    const auto& c = GetParam();
    const auto s = FrameStatistics::of(framesOfMs(c.ms), c.elapsed);
    ASSERT_EQ(s.frames, c.ms.size());
    EXPECT_NEAR(*s.meanMs, c.mean, 1e-9);
    EXPECT_NEAR(*s.medianMs, c.median, 1e-9);
    EXPECT_NEAR(*s.p99Ms, c.p99, 1e-9);
    EXPECT_NEAR(*s.stddevMs, c.stddev, 1e-9);
    EXPECT_NEAR(*s.low1PercentFps, c.low1, 1e-9);
    EXPECT_NEAR(*s.low01PercentFps, c.low01, 1e-9);
    EXPECT_NEAR(*s.averageFps, c.averageFps, 1e-9);
    EXPECT_NEAR(*s.drawsPerFrame, 100.0, 1e-9);
    EXPECT_NEAR(*s.drawCallsPerSecond, 100.0 * double(c.ms.size()) / c.elapsed, 1e-6);
    EXPECT_NEAR(*s.cpuMeanMs, c.mean / 2, 1e-9);
    EXPECT_NEAR(*s.update.meanMs, c.mean / 4, 1e-9);
    EXPECT_NEAR(*s.api.medianMs, c.median / 2, 1e-9);
    EXPECT_NEAR(*s.api.p99Ms, c.p99 / 2, 1e-9);
    // No device time arrived for these frames: none is reported.
    EXPECT_EQ(s.device.frames, 0u);
    EXPECT_FALSE(s.device.meanMs);
    // Half the frame time in API calls, over 100 draws a frame.
    EXPECT_NEAR(*s.apiPerDrawUs, c.mean / 2 / 100 * 1000.0, 1e-6);
    EXPECT_FALSE(s.workerApiPerDrawUs);
}

std::vector<double> steadyWithSpikes() {
    // 1000 frames: 990 of 10 ms, then 10 of 50 ms.
    std::vector<double> ms(990, 10.0);
    ms.insert(ms.end(), 10, 50.0);
    return ms;
}

INSTANTIATE_TEST_SUITE_P(
    Table, KnownSeries,
    ::testing::Values(
        // A single frame is its own median, p99 and lows; no spread.
        SeriesCase{"SingleFrame", {16.0}, 0.016, 16.0, 16.0, 16.0, 0.0, 62.5, 62.5, 62.5},
        SeriesCase{"FourFrames", {10, 20, 30, 40}, 0.1, 25.0, 25.0, 39.7, std::sqrt(125.0), 25.0, 25.0, 40.0},
        // The slowest 1 % are the ten spikes; the slowest 0.1 % one of them.
        // p99 falls between the last steady frame and the first spike.
        SeriesCase{"SpikesMakeTheLows", steadyWithSpikes(), 10.4, 10.4, 10.0, 10.4, std::sqrt(15.84), 20.0, 20.0,
                   1000.0 / 10.4}),
    [](const auto& info) { return info.param.name; });

// The cost per draw weighs every frame by its draws: all the API time over
// all the draws, not a mean of per-frame ratios.
TEST(FrameStatistics, CostPerDrawIsTheApiTimeOverTheDraws) {
    auto frames = framesOfMs({10.0, 30.0});
    frames[0].draws = 100;
    frames[0].phases.api = 0.001;
    frames[0].phases.workerApi = 0.004;
    frames[1].draws = 300;
    frames[1].phases.api = 0.007;
    frames[1].phases.workerApi = 0.002;
    const auto s = FrameStatistics::of(frames, 0.04);
    EXPECT_NEAR(*s.apiPerDrawUs, 0.008 / 400 * 1e6, 1e-9);
    EXPECT_NEAR(*s.workerApiPerDrawUs, 0.006 / 400 * 1e6, 1e-9);
    // Frames without draws have no cost per draw, never an infinite one.
    frames[0].draws = frames[1].draws = 0;
    const auto none = FrameStatistics::of(frames, 0.04);
    EXPECT_FALSE(none.apiPerDrawUs || none.workerApiPerDrawUs);
}

TEST(FrameStatistics, NoFramesGiveNoValuesNeverInfinity) {
    const auto s = FrameStatistics::of({}, 0.0);
    EXPECT_EQ(s.frames, 0u);
    EXPECT_FALSE(s.meanMs || s.p99Ms || s.low1PercentFps || s.averageFps || s.drawCallsPerSecond);
    // Zero-length frames give no lows rather than an infinite rate.
    EXPECT_FALSE(FrameStatistics::lowFps({0.0, 0.0}, 0.01));
}

struct StutterCase {
    std::string name;
    std::vector<double> ms;
    std::vector<std::size_t> stutters; // indices of the frames that are stutter
};

std::vector<double> repeated(std::initializer_list<std::pair<std::size_t, double>> runs) {
    std::vector<double> ms;
    for (const auto& [count, value] : runs)
        ms.insert(ms.end(), count, value);
    return ms;
}

class StutterTable : public ::testing::TestWithParam<StutterCase> {};

// A frame is stutter when it is longer than 2.5 times the mean of the up to
// 1000 frames before it; the count and the share of the time follow.
TEST_P(StutterTable, NamesTheFramesLongerThanTheMovingAverageAllows) {
    const auto& c = GetParam();
    const auto flags = FrameStatistics::stutter(c.ms);
    std::vector<std::size_t> found;
    for (std::size_t i = 0; i < flags.size(); ++i)
        if (flags[i])
            found.push_back(i);
    EXPECT_EQ(found, c.stutters);
    const auto s = FrameStatistics::of(framesOfMs(c.ms), 1.0);
    EXPECT_EQ(s.stutterFrames, c.stutters.size());
    double stutterMs = 0.0, totalMs = 0.0;
    for (std::size_t i : c.stutters)
        stutterMs += c.ms[i];
    for (double value : c.ms)
        totalMs += value;
    EXPECT_NEAR(*s.stutterTimeShare, stutterMs / totalMs, 1e-12);
}

INSTANTIATE_TEST_SUITE_P(Table, StutterTable,
                         ::testing::Values(StutterCase{"Steady", repeated({{50, 10.0}}), {}},
                                           StutterCase{"OneSpike", repeated({{20, 10.0}, {1, 30.0}, {20, 10.0}}), {20}},
                                           // Just 2.5 times the average is not above it.
                                           StutterCase{"AtTheFactor", repeated({{20, 10.0}, {1, 25.0}}), {}},
                                           // Twice as slow for good: a plateau, not stutter.
                                           StutterCase{"SlowPlateau", repeated({{500, 10.0}, {500, 20.0}}), {}},
                                           // Fewer frames than the window: the average is over all before.
                                           StutterCase{"ShorterThanTheWindow", {10.0, 10.0, 10.0, 26.0, 10.0}, {3}},
                                           // The first frame has nothing before it.
                                           StutterCase{"FirstFrameAlone", {100.0, 10.0, 10.0}, {}},
                                           // Frames older than the window are forgotten: after 1000 frames of
                                           // 10 ms the slow start no longer lifts the average.
                                           StutterCase{"WindowForgetsOlderFrames",
                                                       repeated({{1000, 40.0}, {1000, 10.0}, {1, 30.0}}),
                                                       {2000}}),
                         [](const auto& info) { return info.param.name; });

// 990 frames of 10 ms, 9 of 20 ms and one of 200 ms: the three common
// definitions of "1% low" give three answers.
TEST(FrameStatistics, LowsByEachDefinition) {
    const auto s = FrameStatistics::of(framesOfMs(repeated({{990, 10.0}, {9, 20.0}, {1, 200.0}})), 10.28);
    // The mean of the slowest 10 frames: (200 + 9 x 20) / 10 = 38 ms.
    EXPECT_NEAR(*s.lows1Percent.meanFps, 1000.0 / 38.0, 1e-9);
    EXPECT_NEAR(*s.low1PercentFps, *s.lows1Percent.meanFps, 1e-12);
    // p99: rank 989.01, between 10 and 20 ms.
    EXPECT_NEAR(*s.lows1Percent.percentileFps, 1000.0 / 10.1, 1e-9);
    // 1 % of the 10,280 ms is 102.8 ms: the 200 ms frame alone fills it.
    EXPECT_NEAR(*s.lows1Percent.timeShareFps, 5.0, 1e-9);
    // 0.1 %: the slowest frame; p99.9 at rank 998.001, between 20 and 200 ms.
    EXPECT_NEAR(*s.lows01Percent.meanFps, 5.0, 1e-9);
    EXPECT_NEAR(*s.lows01Percent.percentileFps, 1000.0 / 20.18, 1e-6);
    EXPECT_NEAR(*s.lows01Percent.timeShareFps, 5.0, 1e-9);
    // The percentile lows are exactly those of the p99 and p99.9 reported beside them.
    EXPECT_EQ(*s.lows1Percent.percentileFps, 1000.0 / *s.p99Ms);
    EXPECT_EQ(*s.lows01Percent.percentileFps, 1000.0 / *s.p999Ms);

    // A single frame is its own low by every definition; no frames give none.
    const auto single = FrameStatistics::of(framesOfMs({16.0}), 0.016);
    for (const auto& lows : {single.lows1Percent, single.lows01Percent})
        for (const auto& value : {lows.meanFps, lows.percentileFps, lows.timeShareFps})
            EXPECT_NEAR(*value, 62.5, 1e-9);
    const auto none = FrameStatistics::of({}, 0.0);
    EXPECT_FALSE(none.lows1Percent.meanFps || none.lows1Percent.percentileFps || none.lows1Percent.timeShareFps ||
                 none.stutterTimeShare);
    EXPECT_EQ(none.stutterFrames, 0u);
}

TEST(FrameRecord, WarmUpFramesAreRecordedButNotMeasured) {
    ClockedRun run(2.0f, std::vector<double>(40, 0.1));
    run.startTimer();
    run.run();
    const FrameRecord& record = run.frameRecord();
    // Frames end at 0.1 .. 1.0 s: the tenth ends the warm-up, the run then
    // lasts 2 s more.
    EXPECT_EQ(record.firstMeasuredFrame(), 10u);
    EXPECT_EQ(record.frames().size(), 30u);
    EXPECT_EQ(record.frameCount(), 20u);
    EXPECT_EQ(record.measuredFrames().size(), 20u);
    EXPECT_NEAR(record.elapsedTime(), 2.0, 1e-9);
}

// The frame that ends the warm-up is the last one: nothing was measured
// after it, and the warm-up's frames are never reported as the measurement.
// The JSON says so (no measured frame, not completed), with no figure that
// is infinite or NaN.
TEST(FrameRecord, ARunCutShortRightAfterTheWarmUpMeasuredNothing) {
    ClockedRun run(15.0f, std::vector<double>(10, 0.1));
    run.startTimer();
    run.run();
    run.endMeasurement();
    EXPECT_EQ(run.frameRecord().frameCount(), 0u);
    EXPECT_EQ(run.frameRecord().firstMeasuredFrame(), 10u);
    EXPECT_EQ(run.frameRecord().elapsedTime(), 0.0);
    EXPECT_EQ(run.endedBy(), "window closed");
    const std::string report = run.statisticsReport();
    EXPECT_NE(report.find("  Average frame time: ---\n"), std::string::npos) << report;
    EXPECT_NE(report.find("  Maximum frame time: 100.000000ms\n"), std::string::npos) << report;

    RunOptions options;
    options.benchmark = true;
    ResultFiles files(options, fakeEntry());
    const auto json = files.document(run, run.endedBy());
    EXPECT_EQ(json["run"]["completed"], false);
    EXPECT_EQ(json["run"]["warm_up_frames"], 10);
    EXPECT_EQ(json["measured"]["frames"], 0);
    EXPECT_EQ(json["measured"]["mean_ms"], nullptr);
    EXPECT_EQ(json["machine_load"]["others_cpu_share"], nullptr);
    // Where the threads ran: every key, each null, for a period that never began.
    EXPECT_EQ(json["placement"], nlohmann::ordered_json::parse(R"({"cpus_online": null, "cpus_allowed": null,
        "threads": null, "migrations": null, "main_thread_migrations": null,
        "context_switches": {"voluntary": null, "involuntary": null}, "cpu_governor": null,
        "lp_num_threads": null})"));
    const std::string text = json.dump();
    for (const char* word : {"inf", "nan", "NaN", "Infinity"})
        EXPECT_EQ(text.find(word), std::string::npos) << word << " in " << text;
}

TEST(ResultFiles, CsvHasOneRowPerFrameWithTheWarmUpMarked) {
    ClockedRun run(0.25f, {0.25, 0.125, 0.125}, {7, 8, 9});
    run.startTimer();
    run.run();
    // The time limit is under a second: every frame is measured.
    EXPECT_EQ(ResultFiles::frameTimesCsv(run.frameRecord()),
              "frame,elapsed_s,frametime_ms,cpu_ms,draws,warmup,update_ms,api_ms,submit_ms,gpu_ms,worker_api_ms\n"
              "1,0.250000,250.000000,125.000000,7,0,1.000000,2.000000,3.000000,,\n");

    // The fourth frame ends the warm-up second; six more make the 1.5 s.
    ClockedRun longer(1.5f, std::vector<double>(20, 0.25), std::vector<std::uint32_t>(20, 5));
    longer.startTimer();
    longer.run();
    std::string expected =
        "frame,elapsed_s,frametime_ms,cpu_ms,draws,warmup,update_ms,api_ms,submit_ms,gpu_ms,worker_api_ms\n";
    for (int frame = 1; frame <= 10; ++frame)
        expected += std::to_string(frame) + "," + std::to_string(frame * 0.25) + ",250.000000,125.000000,5," +
                    (frame <= 4 ? "1" : "0") + ",1.000000,2.000000,3.000000,,\n";
    EXPECT_EQ(ResultFiles::frameTimesCsv(longer.frameRecord()), expected);
}

TEST(ResultFiles, JsonCarriesTheRunTheReportAsPrintedAndTheMeasuredFrames) {
    ClockedRun run(1.5f, std::vector<double>(20, 0.25));
    run.startTimer();
    run.run();
    RunOptions options;
    options.benchmark = true;
    options.timeLimit = 1.5f;
    options.seed = 42;
    ResultFiles files(options, fakeEntry());
    files.runStarted();
    const auto json = files.document(run, "time limit");

    EXPECT_EQ(json["schema_version"], 2);
    EXPECT_EQ(json["test"]["command_line"], "-t 2 -api vk -m");
    EXPECT_EQ(json["test"]["seed"], 42);
    EXPECT_EQ(json["run"]["completed"], true);
    EXPECT_EQ(json["run"]["error"], nullptr);
    EXPECT_EQ(json["run"]["warm_up_frames"], 4);
    EXPECT_EQ(json["run"]["min_frames"], nullptr);
    EXPECT_EQ(json["run"]["still"], false);
    EXPECT_EQ(json["measured"]["frames"], 6);
    EXPECT_DOUBLE_EQ(json["measured"]["mean_ms"].get<double>(), 250.0);
    EXPECT_DOUBLE_EQ(json["measured"]["average_fps"].get<double>(), 4.0);
    EXPECT_TRUE(json["measured"]["low_1pct_fps"].is_number());
    for (const char* key :
         {"low_1pct_mean_fps", "low_1pct_percentile_fps", "low_1pct_time_share_fps", "low_0_1pct_mean_fps",
          "low_0_1pct_percentile_fps", "low_0_1pct_time_share_fps", "stutter_time_share"})
        EXPECT_TRUE(json["measured"][key].is_number()) << key;
    EXPECT_EQ(json["measured"]["stutter_frames"], 0);
    // The report block as the program prints it.
    std::istringstream report(run.statisticsReport());
    std::string line, printed;
    while (std::getline(report, line))
        if (line.rfind("  Average frame time: ", 0) == 0)
            printed = line.substr(22);
    EXPECT_EQ(json["report"]["average_frame_time"], printed);
    EXPECT_EQ(json["report"]["minimum_fps"], "4.000000");
}

// A signal before the first frame leaves nothing to measure: every figure
// is "---" or null, never "inf" or "nan", on the console and in both files.
TEST(ResultFiles, ARunCutShortBeforeItsFirstFrameHasNoInfinityOrNan) {
    ClockedRun run(15.0f, {});
    run.startTimer();
    run.run();
    const std::string report = run.statisticsReport();
    EXPECT_EQ(report, "Frame rate statistics\n=====================\n  Minimum frame time: ---\n"
                      "  Maximum frame time: ---\n  Average frame time: ---\n\n  Maximum FPS: ---\n"
                      "  Minimum FPS: ---\n  Average FPS: ---\n");
    RunOptions options;
    options.benchmark = true;
    ResultFiles files(options, fakeEntry());
    const std::string json = files.document(run, "SIGINT").dump();
    for (const char* word : {"inf", "nan", "NaN", "Infinity"})
        EXPECT_EQ(json.find(word), std::string::npos) << word << " in " << json;
    EXPECT_EQ(ResultFiles::frameTimesCsv(run.frameRecord()),
              "frame,elapsed_s,frametime_ms,cpu_ms,draws,warmup,update_ms,api_ms,submit_ms,gpu_ms,worker_api_ms\n");
}

std::string readText(const std::string& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// A run that fails after some frames keeps them: both files are written,
// marked not completed, with the error's message (bytes that are not UTF-8
// replaced), and the exit status still says it failed.
TEST(ResultFiles, ARunThatFailsAfterItsFirstFramesStillWritesThem) {
    const std::string base = ::testing::TempDir() + "apiduel_failed_run";
    RunOptions options;
    options.benchmark = true;
    options.jsonPath = base + ".json";
    options.frameTimesPath = base + ".csv";
    auto run = std::make_unique<ClockedRun>(15.0f, std::vector<double>(100, 0.25));
    run->failAfter = 7;
    ResultFiles files(options, fakeEntry());
    files.open();
    StreamCapture out(std::cout);
    StreamCapture err(std::cerr);
    EXPECT_EQ(runTest(std::move(run), &files), exitTestFailed);
    EXPECT_EQ(err.text(), "Caught runtime exception during test execution!\ndevice lost \xff\n");

    const auto json = nlohmann::json::parse(readText(options.jsonPath));
    EXPECT_EQ(json["run"]["completed"], false);
    EXPECT_EQ(json["run"]["ended_by"], "error");
    EXPECT_EQ(json["run"]["error"], "device lost \xef\xbf\xbd");
    EXPECT_EQ(json["run"]["frames_recorded"], 7);
    EXPECT_EQ(json["measured"]["frames"], 3); // the fourth frame ends the warm-up second
    EXPECT_DOUBLE_EQ(json["measured"]["mean_ms"].get<double>(), 250.0);
    const std::string csv = readText(options.frameTimesPath);
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 1 + 7) << csv;
    std::remove(options.jsonPath.c_str());
    std::remove(options.frameTimesPath.c_str());
}

TEST(ResultFiles, AreRenamedIntoPlaceOnlyWhenWritten) {
    const std::string path = ::testing::TempDir() + "apiduel_results_test.csv";
    std::remove(path.c_str());
    RunOptions options;
    options.frameTimesPath = path;
    {
        ResultFiles files(options, fakeEntry());
        files.open();
        EXPECT_TRUE(std::ifstream(path + ".partial").good());
        EXPECT_FALSE(std::ifstream(path).good());
    }
    // Not written: the partial file goes, nothing takes its place.
    EXPECT_FALSE(std::ifstream(path + ".partial").good());
    EXPECT_FALSE(std::ifstream(path).good());

    ClockedRun run(0.0f, {0.5});
    run.startTimer();
    run.run();
    ResultFiles files(options, fakeEntry());
    files.open();
    files.write(run, "time limit");
    std::ifstream written(path);
    std::stringstream text;
    text << written.rdbuf();
    EXPECT_EQ(text.str(), ResultFiles::frameTimesCsv(run.frameRecord()));
    std::remove(path.c_str());

    RunOptions unwritable;
    unwritable.jsonPath = "/nonexistent-directory/run.json";
    ResultFiles bad(unwritable, fakeEntry());
    EXPECT_THROW(bad.open(), std::runtime_error);
}

// A directory in the file's place is found before the run, not when the
// file is to be renamed into place at its end.
TEST(ResultFiles, ADirectoryInTheFilesPlaceIsRefusedBeforeTheRun) {
    RunOptions options;
    options.jsonPath = ::testing::TempDir();
    ResultFiles files(options, fakeEntry());
    try {
        files.open();
        ADD_FAILURE() << "a directory was taken for a file";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(error.what(), "Cannot write result file: '" + options.jsonPath + "' is a directory");
    }
    const std::string file = ::testing::TempDir() + "run.json";
    EXPECT_TRUE(ResultFiles::samePath(file, ::testing::TempDir() + "./run.json"));
    EXPECT_TRUE(ResultFiles::samePath(file, ::testing::TempDir() + "x/../run.json"));
    EXPECT_FALSE(ResultFiles::samePath(file, file + ".csv"));
    EXPECT_FALSE(ResultFiles::samePath("", ""));
}

// A draw-call ramp whose frames cost a fixed part and a part per draw call,
// driven as a frame loop drives it until the ramp ends the run (or until
// maxFrames, as when the window is closed). Times are powers of two, exact
// in binary, so that the printed figures are exact.
class RampedRun : public BenchmarkableTest {
public:
    RampedRun(double fixedSeconds, double perDrawSeconds, std::size_t maxFrames = 1000000)
        : BenchmarkableTest(
              true, INFINITY, [this] { return now; }, [this] { return now / 2; }),
          fixedSeconds(fixedSeconds),
          perDrawSeconds(perDrawSeconds),
          maxFrames(maxFrames) {
        rampDrawCalls({});
    }
    void setUp() override {}
    void run() override {
        for (std::size_t i = 0; i < maxFrames; ++i) {
            const std::uint32_t draws = drawsThisFrame(0);
            const double frameTime = fixedSeconds + perDrawSeconds * draws;
            now += frameTime;
            if (endOfFrame(frameTime, draws, {0.0, frameTime / 2, 0.0}))
                break;
        }
    }
    void tearDown() override {}

    double now = 64.0;

private:
    double fixedSeconds;
    double perDrawSeconds;
    std::size_t maxFrames;
};

const std::string rampTitle = "Draw-call ramp\n==============\n  Floor:    30.0 FPS\n"
                              "  Cap:      6,553,600 draw calls per frame\n";

// 62.5 ms a frame: the warm-up second is 16 frames, the first step 3
// settling and 10 measured frames at 16 FPS, below the floor: no peak, said
// on standard error, and exit status 1; the files say the ramp ran to its end.
TEST(Ramp, AFirstStepBelowTheFloorHasNoPeakAndExitsWithOne) {
    const std::string base = ::testing::TempDir() + "apiduel_ramp_below";
    RunOptions options;
    options.ramp = true;
    options.jsonPath = base + ".json";
    options.frameTimesPath = base + ".csv";
    ResultFiles files(options, fakeEntry());
    files.open();
    StreamCapture out(std::cout);
    StreamCapture err(std::cerr);
    EXPECT_EQ(runTest(std::make_unique<RampedRun>(0.0625, 0.0), &files), exitTestFailed);
    EXPECT_EQ(err.text(),
              "The draw-call ramp found no peak: its first step, 100 draw calls per frame, ran at 16.00 FPS, "
              "below the floor of 30.0 FPS.\n");
    EXPECT_EQ(out.text(), rampTitle +
                              "  Step 1:         100 draw calls per frame,   62.500 ms,   16.00 FPS, below the floor\n"
                              "\n"
                              "  Peak:     none: the first step ran below the floor\n");

    const auto json = nlohmann::json::parse(readText(options.jsonPath));
    EXPECT_EQ(json["run"]["completed"], true);
    EXPECT_EQ(json["run"]["ended_by"], "ramp over");
    EXPECT_EQ(json["report"], nullptr);
    const auto& ramp = json["ramp"];
    EXPECT_EQ(ramp["ended_by"], "first step below the floor");
    EXPECT_EQ(ramp["peak"], nullptr);
    EXPECT_EQ(ramp["next_step_below"], nullptr);
    ASSERT_EQ(ramp["steps"].size(), 1u);
    const auto& step = ramp["steps"][0];
    EXPECT_EQ(step["first_frame"], 17);
    EXPECT_EQ(step["settle_frames"], 3);
    EXPECT_EQ(step["above_floor"], false);
    EXPECT_EQ(step["measured"]["frames"], 10);
    EXPECT_DOUBLE_EQ(step["measured"]["average_fps"].get<double>(), 16.0);
    EXPECT_DOUBLE_EQ(step["measured"]["draw_calls_per_s"].get<double>(), 1600.0);
    EXPECT_DOUBLE_EQ(step["measured"]["api_per_draw_us"].get<double>(), 312.5);

    // Warm-up frames have no step; the step's first three frames settle.
    const std::string csv = readText(options.frameTimesPath);
    EXPECT_EQ(csv.substr(0, csv.find('\n')), "frame,elapsed_s,frametime_ms,cpu_ms,draws,warmup,update_ms,api_ms,"
                                             "submit_ms,gpu_ms,worker_api_ms,ramp_step,ramp_settling");
    std::vector<std::string> rows;
    std::istringstream lines(csv);
    for (std::string line; std::getline(lines, line);)
        rows.push_back(line);
    ASSERT_EQ(rows.size(), 1u + 16 + 13);
    EXPECT_EQ(rows[16], "16,1.000000,62.500000,31.250000,100,1,0.000000,31.250000,0.000000,,,,");
    EXPECT_EQ(rows[17], "17,1.062500,62.500000,31.250000,100,0,0.000000,31.250000,0.000000,,,1,1");
    EXPECT_EQ(rows[20], "20,1.250000,62.500000,31.250000,100,0,0.000000,31.250000,0.000000,,,1,0");
    std::remove(options.jsonPath.c_str());
    std::remove(options.frameTimesPath.c_str());
}

// About 1 ms a frame whatever it draws: sixteen doublings up to the cap,
// still far above the floor, and the peak is at least the cap's.
TEST(Ramp, TheCapEndsARampThatNeverReachesTheFloor) {
    auto run = std::make_unique<RampedRun>(1.0 / 1024, 0.0);
    const RampedRun& ramp = *run;
    StreamCapture out(std::cout);
    StreamCapture err(std::cerr);
    run->startTimer();
    run->run();
    run->printResults();
    EXPECT_EQ(run->endedBy(), "ramp over");
    EXPECT_EQ(run->shortfall("ramp over"), "");
    EXPECT_EQ(err.text(), "");
    const std::string text = out.text();
    EXPECT_EQ(text.substr(text.find("\n  Peak:")),
              "\n  Peak:     at least 6,710,886,400 draw calls per second: the cap, "
              "6,553,600 per frame, still ran at 1024.00 FPS\n");
    EXPECT_NE(text.find("  Step 17:  6,553,600 draw calls per frame,    0.977 ms, 1024.00 FPS\n"), std::string::npos)
        << text;
    RunOptions options;
    options.ramp = true;
    ResultFiles files(options, fakeEntry());
    const auto json = files.document(ramp, "ramp over");
    EXPECT_EQ(json["ramp"]["ended_by"], "cap reached");
    EXPECT_EQ(json["ramp"]["peak"]["step"], 17);
    EXPECT_EQ(json["ramp"]["peak"]["draws_per_frame"], 6553600);
    EXPECT_EQ(json["ramp"]["next_step_below"], nullptr);
}

// Closed during its first step: no peak, and the step says it was cut short.
TEST(Ramp, ARampCutShortHasNoPeak) {
    RampedRun run(1.0 / 64, 0.0, 64 + 20);
    StreamCapture out(std::cout);
    run.startTimer();
    run.run();
    run.printResults();
    EXPECT_EQ(run.endedBy(), "window closed");
    EXPECT_EQ(run.shortfall("window closed"), "");
    EXPECT_EQ(out.text(), rampTitle + "  Step 1:         100 draw calls per frame, cut short\n\n"
                                      "  Peak:     none: the ramp was cut short\n");
    RunOptions options;
    options.ramp = true;
    ResultFiles files(options, fakeEntry());
    const auto json = files.document(run, "window closed");
    EXPECT_EQ(json["run"]["completed"], false);
    EXPECT_EQ(json["ramp"]["ended_by"], "cut short");
    EXPECT_EQ(json["ramp"]["peak"], nullptr);
    EXPECT_EQ(json["ramp"]["steps"][0]["complete"], false);
    EXPECT_EQ(json["ramp"]["steps"][0]["above_floor"], nullptr);
    EXPECT_EQ(json["ramp"]["steps"][0]["measured"]["frames"], 17);
}

TEST(Interruption, EndsTheRunWhichReportsTheFramesSoFarAndSaysSo) {
    auto run = std::make_unique<ClockedRun>(15.0f, std::vector<double>(100, 0.05));
    run->interruptAfter = 30;
    StreamCapture out(std::cout);
    StreamCapture err(std::cerr);
    const int status = runTest(std::move(run));
    Interruption::clear();
    EXPECT_EQ(status, 130);
    EXPECT_EQ(err.text(), "");
    const std::string text = out.text();
    // 20 warm-up frames, then 10 measured.
    EXPECT_NE(text.find("  Average frame time: 50.000000ms\n"), std::string::npos) << text;
    EXPECT_EQ(text.substr(text.find("\nRun cut short")), "\nRun cut short\n=============\n  Signal: SIGINT\n");
}

struct NoFrameCase {
    std::string name;
    std::size_t warmUpFrames; // of 0.05 s, all within the warm-up second
    std::size_t interruptAfter;
    double stuckUntil;
    int expectedStatus;
    std::string endedBy;
    std::string why;
};

void PrintTo(const NoFrameCase& c, std::ostream* os) { *os << c.name; }

class NoMeasuredFrame : public ::testing::TestWithParam<NoFrameCase> {};

// A benchmark run that ends before its first measured frame has no result:
// one line on standard error says why, the exit status is not 0 (a signal's
// own status where one ended it), and the JSON is written, not completed.
TEST_P(NoMeasuredFrame, SaysWhyInOneLineAndDoesNotExitWithZero) {
    const auto& c = GetParam();
    const std::string base = ::testing::TempDir() + "apiduel_no_measured_frame";
    RunOptions options;
    options.benchmark = true;
    options.jsonPath = base + ".json";
    auto run = std::make_unique<ClockedRun>(2.0f, std::vector<double>(c.warmUpFrames, 0.05));
    run->interruptAfter = c.interruptAfter;
    run->stuckUntil = c.stuckUntil;
    ResultFiles files(options, fakeEntry());
    files.open();
    StreamCapture out(std::cout);
    StreamCapture err(std::cerr);
    const int status = runTest(std::move(run), &files);
    Interruption::clear();
    EXPECT_EQ(status, c.expectedStatus);
    EXPECT_EQ(err.text(),
              "The benchmark run measured no frame: " + c.why + " before its first measured frame ended.\n");
    EXPECT_NE(out.text().find("  Average frame time: ---\n"), std::string::npos) << out.text();
    const auto json = nlohmann::json::parse(readText(options.jsonPath));
    EXPECT_EQ(json["run"]["completed"], false);
    EXPECT_EQ(json["run"]["ended_by"], c.endedBy);
    EXPECT_EQ(json["run"]["frames_recorded"], c.interruptAfter ? c.interruptAfter : c.warmUpFrames);
    EXPECT_EQ(json["measured"]["frames"], 0);
    std::remove(options.jsonPath.c_str());
}

INSTANTIATE_TEST_SUITE_P(Table, NoMeasuredFrame,
                         ::testing::Values(NoFrameCase{"WindowClosedInTheWarmUp", 10, 0, 0.0, exitTestFailed,
                                                       "window closed", "its window was closed"},
                                           NoFrameCase{"InterruptedInTheWarmUp", 10, 4, 0.0, 130, "SIGINT",
                                                       "SIGINT cut it short"},
                                           // The warm-up second and the two-second limit pass without a frame.
                                           NoFrameCase{"StuckUntilTheTimeLimit", 1, 0, 60.0, exitTestFailed,
                                                       "time limit", "its time limit ran out"}),
                         [](const auto& info) { return info.param.name; });

} // namespace
