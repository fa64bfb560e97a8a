// What users take away from runs: the result files of real runs, agreeing
// with the printed report; the seed; runs ended by a signal.
#include <algorithm>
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

#include "ProcessRunner.h"
#include "ReportFormat.h"
#include "TempFiles.h"

namespace {

using e2e::freshDirectory;
using e2e::readFile;

struct CsvRow {
    double frameTimeMs;
    unsigned draws;
    bool warmUp;
    double updateMs, apiMs, submitMs;
    std::string gpuMs;       // empty when the device's time never arrived
    std::string workerApiMs; // empty where no worker records
};

std::vector<CsvRow> readFrameTimes(const std::string& path, std::string& header) {
    std::istringstream text(readFile(path));
    std::getline(text, header);
    std::vector<CsvRow> rows;
    for (std::string line; std::getline(text, line);) {
        std::vector<std::string> fields;
        std::istringstream cells(line);
        for (std::string field; std::getline(cells, field, ',');)
            fields.push_back(field);
        // A line ending in an empty field leaves it out of the split.
        if (fields.size() == 10)
            fields.emplace_back();
        EXPECT_EQ(fields.size(), 11u) << line;
        if (fields.size() != 11)
            continue;
        EXPECT_EQ(std::stoul(fields[0]), rows.size() + 1) << line;
        rows.push_back({std::stod(fields[2]), unsigned(std::stoul(fields[4])), fields[5] == "1", std::stod(fields[6]),
                        std::stod(fields[7]), std::stod(fields[8]), fields[9], fields[10]});
    }
    return rows;
}

// The value of a report line, e.g. "12.345678" of "  Minimum frame time: 12.345678ms".
std::string reported(const std::string& out, const std::string& label) {
    std::smatch match;
    EXPECT_TRUE(std::regex_search(out, match, std::regex("\n  " + label + ": ([^\n]*)\n"))) << label;
    return match.size() > 1 ? match[1].str() : "";
}

struct FileRun {
    std::string name;
    std::vector<std::string> args;
    unsigned minDraws, maxDraws; // per frame
    bool workersRecord;          // recording workers, whose time is their own column
};

void PrintTo(const FileRun& run, std::ostream* os) { *os << run.name; }

class ResultFilesOfRealRuns : public ::testing::TestWithParam<FileRun> {};

TEST_P(ResultFilesOfRealRuns, AgreeWithThePrintedReport) {
    const auto& c = GetParam();
    const std::string dir = freshDirectory();
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"-benchmark", "-time", "2", "-json", dir + "/run.json", "-frametimes", dir + "/run.csv"});
    const auto result = e2e::runApiduel({args, {}, 300.0, ""});
    ASSERT_FALSE(result.timedOut);
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.err, "");

    std::string header;
    const auto rows = readFrameTimes(dir + "/run.csv", header);
    EXPECT_EQ(header, "frame,elapsed_s,frametime_ms,cpu_ms,draws,warmup,update_ms,api_ms,submit_ms,gpu_ms,"
                      "worker_api_ms");
    const auto json = nlohmann::json::parse(readFile(dir + "/run.json"));
    ASSERT_EQ(rows.size(), json["run"]["frames_recorded"].get<std::size_t>());
    ASSERT_FALSE(rows.empty());

    // Minimum and maximum cover every frame, the warm-up's too.
    double min = rows[0].frameTimeMs, max = rows[0].frameTimeMs;
    std::size_t warmUp = 0;
    for (const auto& row : rows) {
        min = std::min(min, row.frameTimeMs);
        max = std::max(max, row.frameTimeMs);
        warmUp += row.warmUp;
        EXPECT_GE(row.draws, c.minDraws);
        EXPECT_LE(row.draws, c.maxDraws);
    }
    EXPECT_EQ(reported(result.out, "Minimum frame time"), std::to_string(min) + "ms");
    EXPECT_EQ(reported(result.out, "Maximum frame time"), std::to_string(max) + "ms");
    EXPECT_EQ(warmUp, json["run"]["warm_up_frames"].get<std::size_t>());
    // Warm-up frames come first.
    for (std::size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(rows[i].warmUp, i < warmUp) << i;

    // The average is the measured time over the measured frames.
    const auto& measured = json["measured"];
    EXPECT_EQ(measured["frames"].get<std::size_t>(), rows.size() - warmUp);
    const double average = measured["elapsed_s"].get<double>() / measured["frames"].get<double>();
    EXPECT_EQ(reported(result.out, "Average frame time"), std::to_string(average * 1000.0) + "ms");

    // The report in the JSON is the report as printed.
    const std::map<std::string, std::string> labels = {
        {"minimum_frame_time", "Minimum frame time"}, {"maximum_frame_time", "Maximum frame time"},
        {"average_frame_time", "Average frame time"}, {"maximum_fps", "Maximum FPS"},
        {"minimum_fps", "Minimum FPS"},               {"average_fps", "Average FPS"}};
    for (const auto& [key, label] : labels)
        EXPECT_EQ(json["report"][key].get<std::string>(), reported(result.out, label)) << key;

    // The CPU cost per draw: the measured frames' API time over their draws,
    // the workers' where workers record.
    double apiMs = 0.0, workerApiMs = 0.0, draws = 0.0;
    for (std::size_t i = warmUp; i < rows.size(); ++i) {
        apiMs += rows[i].apiMs;
        draws += rows[i].draws;
        EXPECT_EQ(rows[i].workerApiMs.empty(), !c.workersRecord) << i;
        if (!rows[i].workerApiMs.empty())
            workerApiMs += std::stod(rows[i].workerApiMs);
    }
    EXPECT_NEAR(measured["api_per_draw_us"].get<double>(), apiMs * 1000.0 / draws, 1e-3 * apiMs * 1000.0 / draws);
    if (c.workersRecord)
        EXPECT_NEAR(measured["worker_api_per_draw_us"].get<double>(), workerApiMs * 1000.0 / draws,
                    1e-3 * workerApiMs * 1000.0 / draws);
    else
        EXPECT_TRUE(measured["worker_api_per_draw_us"].is_null());
    EXPECT_EQ(json["run"]["completed"], true);
    EXPECT_EQ(json["run"]["ended_by"], "time limit");
}

INSTANTIATE_TEST_SUITE_P(Table, ResultFilesOfRealRuns,
                         ::testing::Values(FileRun{"GlShadows", {"-t", "3", "-api", "gl"}, 1602, 1602, false},
                                           FileRun{"VkTerrainFourThreads", {"-t", "2", "-api", "vk", "-m"}, 42000,
                                                   117000, true}),
                         [](const auto& info) { return info.param.name; });

struct PhaseRun {
    std::string name;
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> env;
};

void PrintTo(const PhaseRun& run, std::ostream* os) { *os << run.name; }

class FramePhasesOfRealRuns : public ::testing::TestWithParam<PhaseRun> {};

// Where each frame's time went: the main thread's phases fit in the frame
// time, and the device times the frames, with the queries silent under the
// driver's and the validation layer's checks. The phases are read within the
// frame's interval but for a clock read after the window's measurement, on a
// second clock: 2 ms of tolerance.
TEST_P(FramePhasesOfRealRuns, FitInTheFrameTimeAndTheDeviceTimesTheFrames) {
    const auto& c = GetParam();
    const std::string dir = freshDirectory();
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"-benchmark", "-json", dir + "/run.json", "-frametimes", dir + "/run.csv"});
    const auto result = e2e::runApiduel({args, c.env, 300.0, ""});
    ASSERT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(std::regex_search(result.out, e2e::statisticsBlock())) << result.out.substr(0, 3000);

    std::string header;
    const auto rows = readFrameTimes(dir + "/run.csv", header);
    ASSERT_GE(rows.size(), 3u);
    std::size_t timed = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& row = rows[i];
        EXPECT_GE(row.updateMs, 0.0);
        EXPECT_GE(row.apiMs, 0.0);
        EXPECT_GE(row.submitMs, 0.0);
        EXPECT_LE(row.updateMs + row.apiMs + row.submitMs, row.frameTimeMs + 2.0) << "frame " << i + 1;
        if (!row.gpuMs.empty()) {
            EXPECT_GT(std::stod(row.gpuMs), 0.0) << "frame " << i + 1;
            ++timed;
        }
    }
    // The last frames' results may not have arrived when the run ended.
    EXPECT_GE(timed, std::max<std::size_t>(rows.size() - 3, 1)) << "frames with a device time";
    const auto json = nlohmann::json::parse(readFile(dir + "/run.json"));
    EXPECT_EQ(json["run"]["device_timing"], true);
    EXPECT_GT(json["measured"]["gpu_ms"]["mean"].get<double>(), 0.0);
    EXPECT_GT(json["measured"]["api_ms"]["p99"].get<double>(), 0.0);
}

const std::vector<std::pair<std::string, std::string>> mesaErrors = {{"MESA_DEBUG", "context"}};
const std::vector<std::pair<std::string, std::string>> validation = {
    {"VK_INSTANCE_LAYERS", "VK_LAYER_KHRONOS_validation"},
    {"VK_LAYER_ENABLES", "VK_VALIDATION_FEATURE_ENABLE_SYNCHRONIZATION_VALIDATION_EXT"}};

// The balls take about a second a frame here (three under synchronisation
// validation, four in the sanitizer build while another test runs), a terrain
// frame up to three seconds there; the limits leave a few measured frames.
INSTANTIATE_TEST_SUITE_P(
    Table, FramePhasesOfRealRuns,
    ::testing::Values(PhaseRun{"GlBalls", {"-t", "1", "-api", "gl", "-time", "10"}, mesaErrors},
                      PhaseRun{"GlTerrain", {"-t", "2", "-api", "gl", "-time", "5"}, mesaErrors},
                      PhaseRun{"GlShadows", {"-t", "3", "-api", "gl", "-time", "2"}, mesaErrors},
                      PhaseRun{"VkBallsFourThreads", {"-t", "1", "-api", "vk", "-m", "-time", "8"}, validation},
                      PhaseRun{"VkTerrain", {"-t", "2", "-api", "vk", "-time", "8"}, validation},
                      PhaseRun{"VkShadows", {"-t", "3", "-api", "vk", "-time", "2"}, validation}),
    [](const auto& info) { return info.param.name; });

nlohmann::json firstBall(const std::string& api, const std::string& seed) {
    const std::string dir = freshDirectory();
    std::vector<std::string> args = {"-t", "1", "-api", api, "-benchmark", "-time", "0", "-json", dir + "/run.json"};
    if (!seed.empty())
        args.insert(args.end(), {"-seed", seed});
    const auto result = e2e::runApiduel({args, {}, 300.0, ""});
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    return nlohmann::json::parse(readFile(dir + "/run.json"))["scene"]["first_ball_at_start"];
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
    args.insert(args.end(), {"-benchmark", "-time", "100", "-json", dir + "/run.json", "-frametimes", dir + "/run.csv"});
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
    EXPECT_TRUE(std::regex_search(result.out, e2e::statisticsBlock()));

    const auto json = nlohmann::json::parse(readFile(dir + "/run.json"));
    EXPECT_EQ(json["run"]["completed"], false);
    EXPECT_EQ(json["run"]["ended_by"], signalName);
    std::string header;
    EXPECT_EQ(readFrameTimes(dir + "/run.csv", header).size(), json["run"]["frames_recorded"].get<std::size_t>());
}

INSTANTIATE_TEST_SUITE_P(Table, Signals,
                         ::testing::Values(SignalCase{"InterruptGl", SIGINT, {"-t", "2", "-api", "gl"}},
                                           SignalCase{"TerminateVk", SIGTERM, {"-t", "3", "-api", "vk", "-m"}}),
                         [](const auto& info) { return info.param.name; });

} // namespace
