// What users take away from runs: what ended a run, in its files; a slow
// first frame left to the warm-up; the seed; the Vulkan layers active in a
// run; runs ended by a signal. (Every
// combination's result files, agreeing with its printed report, are checked
// on its run in SceneRunsTest.cpp.)
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "CheckedJson.h"
#include "Checkers.h"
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
                           {"LP_NUM_THREADS", "2"},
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
    // Where the threads ran: the driver's threads besides the main one, on
    // the CPUs the process may use, with its thread count from the environment.
    const auto& placement = json["placement"];
    EXPECT_GE(placement["cpus_online"].get<int>(), placement["cpus_allowed"].get<int>());
    EXPECT_GE(placement["cpus_allowed"].get<int>(), 1);
    EXPECT_GT(placement["threads"].get<int>(), 1);
    EXPECT_GE(placement["context_switches"]["voluntary"].get<int>(), 0);
    EXPECT_GE(placement["context_switches"]["involuntary"].get<int>(), 0);
    if (!placement["migrations"].is_null()) {
        EXPECT_LE(placement["main_thread_migrations"].get<int>(), placement["migrations"].get<int>());
    }
    EXPECT_EQ(placement["lp_num_threads"], "2");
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

// The Vulkan layers active in a run, recorded: Mesa's device selector
// implicit (the loader enables it unasked unless NODEVICE_SELECT=1 disables
// it), validation explicit (asked for through VK_INSTANCE_LAYERS). The
// harness disables every implicit layer, so that none a package installed
// takes part; the device selector is let through by name.
std::vector<std::pair<std::string, bool>> vulkanLayers(const e2e::Variables& env) {
    const std::string dir = freshDirectory();
    const auto result = e2e::runApiduel(
        {{"-t", "3", "-api", "vk", "-benchmark", "-frames", "2", "-json", dir + "/run.json"}, env, 300.0, ""});
    EXPECT_EQ(e2e::describeEnd(result), "exit 0") << result.err;
    EXPECT_EQ(result.err, "");
    const auto json = e2e::checkedJson(dir + "/run.json");
    std::vector<std::pair<std::string, bool>> layers;
    for (const auto& layer : json["vulkan_layers"])
        layers.emplace_back(layer["name"], layer["implicit"]);
    return layers;
}

TEST(VulkanLayers, TheActiveOnesAreRecordedImplicitOrExplicit) {
    using Layers = std::vector<std::pair<std::string, bool>>;
    e2e::Variables env = e2e::vulkanValidation();
    env.emplace_back("VK_LOADER_LAYERS_ENABLE", "VK_LAYER_MESA_device_select");
    EXPECT_EQ(vulkanLayers(env),
              (Layers{{"VK_LAYER_MESA_device_select", true}, {"VK_LAYER_KHRONOS_validation", false}}));
    env.emplace_back("NODEVICE_SELECT", "1");
    EXPECT_EQ(vulkanLayers(env), (Layers{{"VK_LAYER_KHRONOS_validation", false}}));

    // Validation under another name: a manifest in a folder VK_ADD_LAYER_PATH
    // names, whose library is a symbolic link to validation's. That layer is
    // active, and validation's own manifest, which names the same library,
    // is not: it was not asked for.
    namespace fs = std::filesystem;
    const fs::path folder = freshDirectory();
    const fs::path system = "/usr/share/vulkan/explicit_layer.d/VkLayer_khronos_validation.json";
    std::ifstream systemManifest(system);
    auto renamed = nlohmann::json::parse(systemManifest, nullptr, false);
    ASSERT_TRUE(renamed.is_object()) << system;
    std::string library;
    for (const char* lib : {"/usr/lib/x86_64-linux-gnu/", "/usr/lib64/", "/usr/lib/"})
        if (fs::exists(lib + renamed["layer"]["library_path"].get<std::string>()))
            library = lib + renamed["layer"]["library_path"].get<std::string>();
    ASSERT_FALSE(library.empty()) << renamed["layer"]["library_path"];
    fs::create_symlink(library, folder / "libVkLayer_renamed.so");
    renamed["layer"]["name"] = "VK_LAYER_APIDUEL_renamed_validation";
    renamed["layer"]["library_path"] = (folder / "libVkLayer_renamed.so").string();
    std::ofstream(folder / "renamed.json") << renamed.dump(2);
    e2e::Variables renamedEnv;
    for (const auto& [name, value] : e2e::vulkanValidation())
        renamedEnv.emplace_back(name, name == "VK_INSTANCE_LAYERS" ? "VK_LAYER_APIDUEL_renamed_validation" : value);
    renamedEnv.emplace_back("VK_ADD_LAYER_PATH", folder.string());
    EXPECT_EQ(vulkanLayers(renamedEnv), (Layers{{"VK_LAYER_APIDUEL_renamed_validation", false}}));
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
    const std::string signalName = c.signal == SIGINT ? "SIGINT" : "SIGTERM";
    const std::string cutShort = "\nRun cut short\n=============\n  Signal: " + signalName + "\n";
    ASSERT_GE(result.out.size(), cutShort.size());
    EXPECT_EQ(result.out.substr(result.out.size() - cutShort.size()), cutShort);
    const auto json = e2e::checkedJson(dir + "/run.json");
    // The signal may come before the warm-up is over: then nothing was
    // measured, and standard error says so.
    const bool measured = json["measured"]["frames"] > 0;
    EXPECT_TRUE(std::regex_search(result.out, e2e::statisticsBlock(measured))) << result.out;
    EXPECT_EQ(result.err, measured ? "" : e2e::noMeasuredFrame(signalName + " cut it short"));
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
