// What users take away from runs: the result files of real runs, agreeing
// with the printed report; the seed; runs ended by a signal.
#include <algorithm>
#include <cmath>
#include <iostream>
#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "CheckedJson.h"
#include "Checkers.h"
#include "Combinations.h"
#include "FrameTimes.h"
#include "Labels.h"
#include "ProcessRunner.h"
#include "ReportFormat.h"
#include "SceneChecks.h"
#include "TempFiles.h"

namespace {

using e2e::CsvRow;
using e2e::freshDirectory;
using e2e::readFrameTimes;
using e2e::reportedMs;

// The value of a report line, e.g. "12.345678" of "  Minimum frame time: 12.345678ms".
std::string reported(const std::string& out, const std::string& label) {
    std::smatch match;
    EXPECT_TRUE(std::regex_search(out, match, std::regex("\n  " + label + ": ([^\n]*)\n"))) << label;
    return match.size() > 1 ? match[1].str() : "";
}

// Each scene's name in the rows of its runs, and the range of its draws per
// frame (the terrain's depends on where the observer is).
struct SceneDraws {
    std::string name;
    unsigned minDraws, maxDraws;
};

const std::map<std::string, SceneDraws> sceneDraws = {
    {"balls", {"Balls", 200000, 200000}},
    {"terrain", {"Terrain", 42000, 117000}},
    {"shadow mapping", {"Shadows", 1602, 1602}},
};

struct FileRun {
    std::string name; // "VkTerrainFourThreads"
    std::vector<std::string> args;
    std::string scene;
};

// Every combination. A scene without an entry in sceneDraws keeps its
// combination's name, and its rows fail.
std::vector<FileRun> fileRuns() {
    std::vector<FileRun> runs;
    for (const auto& combination : e2e::combinations()) {
        const auto draws = sceneDraws.find(combination.scene);
        runs.push_back({draws == sceneDraws.end() ? combination.name
                                                  : (combination.gl() ? "Gl" : "Vk") + draws->second.name +
                                                        (combination.multithreaded ? "FourThreads" : ""),
                        combination.args, combination.scene});
    }
    return runs;
}

void PrintTo(const FileRun& run, std::ostream* os) { *os << run.name; }

class ResultFilesOfRealRuns : public ::testing::TestWithParam<FileRun> {};

// The statistics, recomputed here from the CSV's frames: linear
// interpolation between the two nearest of the sorted values.
double percentileOf(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    const double rank = p / 100.0 * double(values.size() - 1);
    const std::size_t low = std::size_t(rank);
    const std::size_t high = std::min(low + 1, values.size() - 1);
    return values[low] * (1.0 - (rank - double(low))) + values[high] * (rank - double(low));
}

double meanOf(const std::vector<double>& values) {
    double sum = 0.0;
    for (double value : values)
        sum += value;
    return sum / double(values.size());
}

// FPS of the slowest share of the frames (at least one): 1000 over their mean time.
double lowFpsOf(std::vector<double> ms, double share) {
    std::sort(ms.rbegin(), ms.rend());
    ms.resize(std::max<std::size_t>(1, std::size_t(double(ms.size()) * share)));
    return 1000.0 / meanOf(ms);
}

// The CSV holds every time in ms with six decimals: a statistic recomputed
// from it is off by at most half a unit of the sixth decimal, and one of the
// report's six decimals by as much again.
constexpr double msRounding = 1e-6;
// 1000 / ms then moves by 1000 / ms^2 per ms.
double fpsRounding(double ms) { return 1000.0 / (ms * ms) * msRounding + 1e-6; }

// Every statistic the run printed and wrote, recomputed from its CSV. Keys
// added to the JSON later are named in the test's output until they are
// checked here too.
TEST_P(ResultFilesOfRealRuns, EveryStatisticPrintedOrWrittenIsRecomputedFromTheCsv) {
    const auto& c = GetParam();
    const auto& range = e2e::forScene(sceneDraws, c.scene);
    const std::string dir = freshDirectory();
    std::vector<std::string> args = c.args;
    // Three measured frames on any machine: percentiles between frames, and a median of its own.
    args.insert(args.end(),
                {"-benchmark", "-frames", "3", "-json", dir + "/run.json", "-frametimes", dir + "/run.csv"});
    const auto result = e2e::runApiduel({args, {}, 300.0, ""});
    ASSERT_FALSE(result.timedOut);
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.err, "");

    std::string header;
    const auto rows = readFrameTimes(dir + "/run.csv", header);
    EXPECT_EQ(header, "frame,elapsed_s,frametime_ms,cpu_ms,draws,warmup,update_ms,api_ms,submit_ms,gpu_ms,"
                      "worker_api_ms");
    const auto json = e2e::checkedJson(dir + "/run.json");
    ASSERT_EQ(rows.size(), json["run"]["frames_recorded"].get<std::size_t>());
    ASSERT_FALSE(rows.empty());

    // Warm-up frames come first; every frame's draws are in the scene's range.
    std::size_t warmUp = 0;
    while (warmUp < rows.size() && rows[warmUp].warmUp)
        ++warmUp;
    std::vector<double> all, ms, cpu, update, api, submit, gpu;
    double draws = 0.0, apiSum = 0.0, workerApiSum = 0.0;
    std::size_t workerRows = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& row = rows[i];
        EXPECT_EQ(row.warmUp, i < warmUp) << "frame " << i + 1;
        EXPECT_GE(row.draws, range.minDraws);
        EXPECT_LE(row.draws, range.maxDraws);
        all.push_back(row.frameTimeMs);
        if (i < warmUp)
            continue;
        ms.push_back(row.frameTimeMs);
        cpu.push_back(row.cpuMs);
        draws += row.draws;
        update.push_back(row.updateMs);
        api.push_back(row.apiMs);
        apiSum += row.apiMs;
        if (!row.workerApiMs.empty()) {
            workerApiSum += std::stod(row.workerApiMs);
            ++workerRows;
        }
        submit.push_back(row.submitMs);
        if (!row.gpuMs.empty())
            gpu.push_back(std::stod(row.gpuMs));
    }
    EXPECT_EQ(warmUp, json["run"]["warm_up_frames"].get<std::size_t>());
    ASSERT_EQ(ms.size(), 3u) << "measured frames";

    // The measured time runs from a clock read just after the last warm-up
    // frame (the run's start without one) to the end of the last frame: the
    // CSV's frame ends bound it.
    const auto& measured = json["measured"];
    const double elapsed = measured["elapsed_s"].get<double>();
    const double lastEnd = rows.back().elapsedS;
    const double warmUpEnd = warmUp ? rows[warmUp - 1].elapsedS : 0.0;
    EXPECT_LE(elapsed, lastEnd - warmUpEnd + 1e-6);
    EXPECT_GE(elapsed, lastEnd - rows[warmUp].elapsedS - 1e-6);
    const double frames = double(ms.size());

    // The console.
    const double minimum = *std::min_element(all.begin(), all.end());
    const double maximum = *std::max_element(all.begin(), all.end());
    EXPECT_EQ(reported(result.out, "Minimum frame time"), reportedMs(minimum)) << "every frame, the warm-up's too";
    EXPECT_EQ(reported(result.out, "Maximum frame time"), reportedMs(maximum));
    const double averageSeconds = elapsed / frames;
    EXPECT_EQ(reported(result.out, "Average frame time"), reportedMs(averageSeconds * 1000.0));
    EXPECT_NEAR(std::stod(reported(result.out, "Maximum FPS")), 1000.0 / minimum, fpsRounding(minimum));
    EXPECT_NEAR(std::stod(reported(result.out, "Minimum FPS")), 1000.0 / maximum, fpsRounding(maximum));
    EXPECT_EQ(reported(result.out, "Average FPS"), std::to_string(1.0 / averageSeconds));
    // The report in the JSON is the report as printed.
    const std::map<std::string, std::string> labels = {{"minimum_frame_time", "Minimum frame time"},
                                                       {"maximum_frame_time", "Maximum frame time"},
                                                       {"average_frame_time", "Average frame time"},
                                                       {"maximum_fps", "Maximum FPS"},
                                                       {"minimum_fps", "Minimum FPS"},
                                                       {"average_fps", "Average FPS"}};
    for (const auto& [key, label] : labels)
        EXPECT_EQ(json["report"][key].get<std::string>(), reported(result.out, label)) << key;

    // The JSON's measured frames.
    std::map<std::string, std::pair<double, double>> expected = {
        {"min_ms", {*std::min_element(ms.begin(), ms.end()), msRounding}},
        {"max_ms", {*std::max_element(ms.begin(), ms.end()), msRounding}},
        {"mean_ms", {meanOf(ms), msRounding}},
        {"median_ms", {percentileOf(ms, 50.0), msRounding}},
        {"p90_ms", {percentileOf(ms, 90.0), msRounding}},
        {"p95_ms", {percentileOf(ms, 95.0), msRounding}},
        {"p99_ms", {percentileOf(ms, 99.0), msRounding}},
        {"p99_9_ms", {percentileOf(ms, 99.9), msRounding}},
        {"average_fps", {frames / elapsed, 1e-9}},
        {"low_1pct_fps", {lowFpsOf(ms, 0.01), fpsRounding(*std::max_element(ms.begin(), ms.end()))}},
        {"low_0_1pct_fps", {lowFpsOf(ms, 0.001), fpsRounding(*std::max_element(ms.begin(), ms.end()))}},
        {"cpu_mean_ms", {meanOf(cpu), msRounding}},
        {"draws_per_frame", {draws / frames, 1e-9}},
        {"draw_calls_per_s", {draws / elapsed, 1e-6}},
        // The CPU cost per draw: all the API time over all the draws, in us.
        {"api_per_draw_us", {apiSum * 1000.0 / draws, frames * msRounding * 1000.0 / draws}}};
    // Where workers record, every frame has their time, and so has the run.
    EXPECT_TRUE(workerRows == 0 || workerRows == ms.size()) << workerRows << " of " << ms.size();
    if (workerRows > 0)
        expected["worker_api_per_draw_us"] = {workerApiSum * 1000.0 / draws, frames * msRounding * 1000.0 / draws};
    else
        EXPECT_TRUE(measured["worker_api_per_draw_us"].is_null());
    double squares = 0.0;
    for (double value : ms)
        squares += (value - meanOf(ms)) * (value - meanOf(ms));
    expected["stddev_ms"] = {std::sqrt(squares / frames), 2 * msRounding};
    EXPECT_EQ(measured["frames"].get<std::size_t>(), ms.size());
    for (const auto& [key, value] : expected) {
        ASSERT_TRUE(measured.contains(key) && measured[key].is_number()) << key << ": " << measured.dump();
        EXPECT_NEAR(measured[key].get<double>(), value.first, value.second) << key;
    }
    const std::map<std::string, const std::vector<double>*> phases = {
        {"update_ms", &update}, {"api_ms", &api}, {"submit_ms", &submit}, {"gpu_ms", &gpu}};
    for (const auto& [key, values] : phases) {
        const auto& phase = measured[key];
        ASSERT_EQ(phase["frames"].get<std::size_t>(), values->size()) << key;
        if (values->empty())
            continue;
        EXPECT_NEAR(phase["mean"].get<double>(), meanOf(*values), msRounding) << key;
        EXPECT_NEAR(phase["median"].get<double>(), percentileOf(*values, 50.0), msRounding) << key;
        EXPECT_NEAR(phase["p99"].get<double>(), percentileOf(*values, 99.0), msRounding) << key;
    }
    std::string unchecked;
    for (const auto& [key, value] : measured.items())
        if (key != "frames" && key != "elapsed_s" && key != "worker_api_per_draw_us" && !expected.count(key) &&
            !phases.count(key))
            unchecked += " measured." + key;
    if (!unchecked.empty())
        std::cout << "Not recomputed from the CSV:" << unchecked << std::endl;

    EXPECT_EQ(json["run"]["completed"], true);
    EXPECT_EQ(json["run"]["ended_by"], "frame limit");
}

INSTANTIATE_TEST_SUITE_P(Table, ResultFilesOfRealRuns, ::testing::ValuesIn(fileRuns()),
                         e2e::RowNames<FileRun>{"ResultFilesOfRealRuns"});

struct PhaseRun {
    std::string name;
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> env;
    int frames; // measured
};

void PrintTo(const PhaseRun& run, std::ostream* os) { *os << run.name; }

class FramePhasesOfRealRuns : public ::testing::TestWithParam<PhaseRun> {};

// Where each frame's time went: the main thread's phases fit in the frame
// time, and the device times the frames, with the queries silent under the
// driver's and the validation layer's checks. The phases are read on the
// frame clock and the last one ends on the window's own reading of the
// frame's end, so they fit exactly: the only tolerance is the rounding of
// the CSV's four figures to six decimals of a millisecond.
TEST_P(FramePhasesOfRealRuns, FitInTheFrameTimeAndTheDeviceTimesTheFrames) {
    const auto& c = GetParam();
    const std::string dir = freshDirectory();
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"-benchmark", "-frames", std::to_string(c.frames), "-json", dir + "/run.json",
                             "-frametimes", dir + "/run.csv"});
    const auto result = e2e::runApiduel({args, c.env, 300.0, ""});
    ASSERT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(std::regex_search(result.out, e2e::statisticsBlock())) << result.out.substr(0, 3000);
    const auto json = e2e::checkedJson(dir + "/run.json");
    ASSERT_EQ(json["measured"]["frames"], c.frames);
    // Frames whose device time has not arrived when the run ends: in Vulkan
    // those whose image's fence has not been seen signalled, at most one per
    // image; in OpenGL, whose results llvmpipe has by the next frame, as few.
    const auto& images = json["window"]["image_count"];
    const std::size_t inFlight = images.is_null() ? 3 : images.get<std::size_t>();
    // The assumption that every image's slot is reused and read while measuring.
    ASSERT_GT(std::size_t(c.frames), inFlight) << "measured frames against swapchain images";

    std::string header;
    const auto rows = readFrameTimes(dir + "/run.csv", header);
    std::size_t timed = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& row = rows[i];
        EXPECT_GE(row.updateMs, 0.0);
        EXPECT_GE(row.apiMs, 0.0);
        EXPECT_GE(row.submitMs, 0.0);
        EXPECT_LE(row.updateMs + row.apiMs + row.submitMs, row.frameTimeMs + 4 * 0.5e-6) << "frame " << i + 1;
        if (!row.gpuMs.empty()) {
            EXPECT_GT(std::stod(row.gpuMs), 0.0) << "frame " << i + 1;
            ++timed;
        }
    }
    EXPECT_GE(timed, rows.size() - inFlight) << "frames with a device time";
    EXPECT_EQ(json["run"]["device_timing"], true);
    EXPECT_GT(json["measured"]["gpu_ms"]["mean"].get<double>(), 0.0);
    EXPECT_GT(json["measured"]["api_ms"]["p99"].get<double>(), 0.0);
}

// More measured frames than swapchain images (three), however fast or slow
// the machine: every image's fence and timestamp slot is reused.
INSTANTIATE_TEST_SUITE_P(
    Table, FramePhasesOfRealRuns,
    ::testing::Values(PhaseRun{"GlBalls", {"-t", "1", "-api", "gl"}, e2e::mesaErrors(), 5},
                      PhaseRun{"GlTerrain", {"-t", "2", "-api", "gl"}, e2e::mesaErrors(), 8},
                      PhaseRun{"GlShadows", {"-t", "3", "-api", "gl"}, e2e::mesaErrors(), 8},
                      PhaseRun{"VkBallsFourThreads", {"-t", "1", "-api", "vk", "-m"}, e2e::vulkanValidation(), 5},
                      PhaseRun{"VkTerrain", {"-t", "2", "-api", "vk"}, e2e::vulkanValidation(), 8},
                      PhaseRun{"VkShadows", {"-t", "3", "-api", "vk"}, e2e::vulkanValidation(), 8}),
    e2e::RowNames<PhaseRun>{"FramePhasesOfRealRuns"});

struct LimitCase {
    std::string name;
    std::vector<std::string> args;
    std::string endedBy;
    int measuredFrames; // exactly, for a run the frames end; 0: whatever the time gives
};

void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.name; }

class Limits : public ::testing::TestWithParam<LimitCase> {};

// What ends a benchmark run: -frames alone (no time limit), -time alone, or
// the first of both. The CSV's measured frames and the JSON say which.
TEST_P(Limits, TheFirstLimitReachedEndsTheRunAndTheJsonSaysWhich) {
    const auto& c = GetParam();
    const std::string dir = freshDirectory();
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"-benchmark", "-json", dir + "/run.json", "-frametimes", dir + "/run.csv"});
    const auto result = e2e::runApiduel({args, {}, 300.0, ""});
    ASSERT_FALSE(result.timedOut);
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.err, "");
    std::string header;
    const auto rows = readFrameTimes(dir + "/run.csv", header);
    const auto measured = std::count_if(rows.begin(), rows.end(), [](const CsvRow& row) { return !row.warmUp; });
    const auto json = e2e::checkedJson(dir + "/run.json");
    EXPECT_EQ(json["run"]["ended_by"], c.endedBy);
    EXPECT_EQ(json["run"]["completed"], true);
    EXPECT_EQ(json["measured"]["frames"], measured);
    if (c.measuredFrames) {
        EXPECT_EQ(measured, c.measuredFrames);
        EXPECT_EQ(json["run"]["frame_limit"], c.measuredFrames);
    } else {
        // The time ended it: its last frame ended at the limit or after it,
        // and not before the minimum of measured frames, if one was asked for.
        ASSERT_GT(measured, 0);
        EXPECT_GE(json["measured"]["elapsed_s"].get<double>(), json["run"]["time_limit_s"].get<double>());
        if (!json["run"]["min_frames"].is_null()) {
            EXPECT_GE(measured, json["run"]["min_frames"].get<int>());
        }
    }
    EXPECT_EQ(json["run"]["time_limit_s"].is_null(),
              c.endedBy == "frame limit" && std::find(c.args.begin(), c.args.end(), "-time") == c.args.end());
}

INSTANTIATE_TEST_SUITE_P(
    Table, Limits,
    ::testing::Values(
        LimitCase{"FramesOnly", {"-t", "3", "-api", "gl", "-frames", "7"}, "frame limit", 7},
        LimitCase{"TimeOnly", {"-t", "3", "-api", "vk", "-time", "1"}, "time limit", 0},
        // A hundred seconds would take long: the frames end the run first.
        LimitCase{"BothFramesFirst", {"-t", "2", "-api", "vk", "-m", "-frames", "4", "-time", "100"}, "frame limit", 4},
        // A million frames would take long: the time ends the run first.
        LimitCase{"BothTimeFirst", {"-t", "2", "-api", "gl", "-time", "1", "-frames", "1000000"}, "time limit", 0},
        // A terrain frame takes a few tenths of a second here: the
        // second is up long before the twelfth measured frame.
        LimitCase{"MinimumFrames", {"-t", "2", "-api", "gl", "-time", "1", "-min-frames", "12"}, "time limit", 0}),
    e2e::RowNames<LimitCase>{"Limits"});

struct SlowFirstFrameCase {
    std::string name;
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> checker;
};

void PrintTo(const SlowFirstFrameCase& c, std::ostream* os) { *os << c.name; }

class SlowFirstFrame : public ::testing::TestWithParam<SlowFirstFrameCase> {};

// A first frame far longer than the time limit (here a preloaded library
// sleeps 3 s in the first swap or present; on a real machine the end of the
// set-up and the driver's first compilations) ends the warm-up alone, is
// never measured, and the limit counts from its end: the run measures
// frames after it, and its measured time leaves it out.
TEST_P(SlowFirstFrame, IsTheWarmUpNeverTheMeasurement) {
    const auto& c = GetParam();
    const std::string dir = freshDirectory();
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"-benchmark", "-time", "1", "-min-frames", "4", "-json", dir + "/run.json", "-frametimes",
                             dir + "/run.csv"});
    auto env = c.checker;
    env.insert(env.end(), {{"LD_PRELOAD", APIDUEL_SLOW_FRAME_LIBRARY},
                           {"APIDUEL_SLOW_FIRST_FRAME_S", "3"},
                           // A sanitizer's runtime would otherwise insist on coming first.
                           {"ASAN_OPTIONS", "verify_asan_link_order=0"}});
    const auto result = e2e::runApiduelForScreenshot({args, env, 300.0, " | "});
    ASSERT_FALSE(result.timedOut);
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(std::regex_search(result.out, e2e::statisticsBlock())) << result.out;
    ASSERT_TRUE(result.screenshot.taken) << result.screenshotAttempts;
    e2e::expectLitAndShadowedFloor(result.screenshot);

    std::string header;
    const auto rows = readFrameTimes(dir + "/run.csv", header);
    const auto json = e2e::checkedJson(dir + "/run.json");
    ASSERT_GE(rows.size(), 5u);
    // The slow first frame is the warm-up, alone.
    EXPECT_TRUE(rows[0].warmUp);
    EXPECT_GE(rows[0].frameTimeMs, 3000.0);
    for (std::size_t i = 1; i < rows.size(); ++i)
        EXPECT_FALSE(rows[i].warmUp) << "frame " << i + 1;
    EXPECT_EQ(json["run"]["warm_up_frames"], 1);
    EXPECT_EQ(json["run"]["ended_by"], "time limit");
    EXPECT_EQ(json["run"]["completed"], true);
    EXPECT_EQ(json["measured"]["frames"], rows.size() - 1);
    EXPECT_GE(json["measured"]["frames"].get<int>(), 4);
    // Measured from the warm-up's end to the last frame's: at least the
    // limit, and never any of the first frame.
    const double elapsed = json["measured"]["elapsed_s"].get<double>();
    EXPECT_GE(elapsed, 1.0);
    EXPECT_LE(elapsed, rows.back().elapsedS - rows[0].elapsedS + 1e-6);
    EXPECT_LT(json["measured"]["max_ms"].get<double>(), rows[0].frameTimeMs);
    // The report's maximum keeps the warm-up; its average does not.
    EXPECT_EQ(json["report"]["maximum_frame_time"], reportedMs(rows[0].frameTimeMs));
    EXPECT_EQ(json["report"]["average_frame_time"],
              reportedMs(elapsed / json["measured"]["frames"].get<double>() * 1000.0));
    // What else the machine was doing meanwhile: shares of its capacity.
    const auto& load = json["machine_load"];
    EXPECT_GE(load["logical_cpus"].get<int>(), 1);
    for (const char* share : {"busy_cpu_share", "own_cpu_share", "others_cpu_share", "steal_cpu_share"}) {
        EXPECT_GE(load[share].get<double>(), 0.0) << share;
        EXPECT_LE(load[share].get<double>(), 1.0) << share;
    }
    EXPECT_GE(load["period_s"].get<double>(), elapsed);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SlowFirstFrame,
    ::testing::Values(SlowFirstFrameCase{"GlShadows", {"-t", "3", "-api", "gl"}, e2e::mesaErrors()},
                      SlowFirstFrameCase{"VkShadows", {"-t", "3", "-api", "vk"}, e2e::vulkanValidation()}),
    e2e::RowNames<SlowFirstFrameCase>{"SlowFirstFrame"});

nlohmann::json firstBall(const std::string& api, const std::string& seed) {
    const std::string dir = freshDirectory();
    std::vector<std::string> args = {"-t", "1", "-api", api, "-benchmark", "-time", "0", "-json", dir + "/run.json"};
    if (!seed.empty())
        args.insert(args.end(), {"-seed", seed});
    const auto result = e2e::runApiduel({args, {}, 300.0, ""});
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    return e2e::checkedJson(dir + "/run.json")["scene"]["first_ball_at_start"];
}

TEST(Seed, StartsTheSameBallsInEveryRunAndBothApis) {
    const auto gl = firstBall("gl", "7");
    EXPECT_EQ(firstBall("gl", "7"), gl);
    EXPECT_EQ(firstBall("vk", "7"), gl);
    EXPECT_NE(firstBall("gl", "8"), gl);
    // Without a seed the start stays random.
    EXPECT_NE(firstBall("gl", ""), firstBall("gl", ""));
}

struct SignalCase {
    std::string name;
    int signal;
    std::vector<std::string> args;
};

void PrintTo(const SignalCase& c, std::ostream* os) { *os << c.name; }

class Signals : public ::testing::TestWithParam<SignalCase> {};

TEST_P(Signals, EndTheRunWithItsReportAndFilesAndExitWith128PlusTheSignal) {
    const auto& c = GetParam();
    const std::string dir = freshDirectory();
    std::vector<std::string> args = c.args;
    args.insert(args.end(),
                {"-benchmark", "-time", "100", "-json", dir + "/run.json", "-frametimes", dir + "/run.csv"});
    e2e::RunOptions options{args, {}, 300.0, " | "};
    options.signalOnTitle = c.signal;
    const auto result = e2e::runApiduel(options);
    ASSERT_FALSE(result.timedOut) << "the signal did not end the run";
    EXPECT_EQ(result.exitStatus, 128 + c.signal);
    EXPECT_EQ(result.err, "");
    const std::string signalName = c.signal == SIGINT ? "SIGINT" : "SIGTERM";
    const std::string cutShort = "\nRun cut short\n=============\n  Signal: " + signalName + "\n";
    ASSERT_GE(result.out.size(), cutShort.size());
    EXPECT_EQ(result.out.substr(result.out.size() - cutShort.size()), cutShort);
    const auto json = e2e::checkedJson(dir + "/run.json");
    // The signal may come before the warm-up is over: then nothing was measured.
    EXPECT_TRUE(std::regex_search(result.out, e2e::statisticsBlock(json["measured"]["frames"] > 0))) << result.out;
    EXPECT_EQ(json["run"]["completed"], false);
    EXPECT_EQ(json["run"]["ended_by"], signalName);
    std::string header;
    EXPECT_EQ(readFrameTimes(dir + "/run.csv", header).size(), json["run"]["frames_recorded"].get<std::size_t>());
}

INSTANTIATE_TEST_SUITE_P(Table, Signals,
                         ::testing::Values(SignalCase{"InterruptGl", SIGINT, {"-t", "2", "-api", "gl"}},
                                           SignalCase{"TerminateVk", SIGTERM, {"-t", "3", "-api", "vk", "-m"}}),
                         e2e::RowNames<SignalCase>{"Signals"});

} // namespace
