// The comparison suite as users run it: repeated, interleaved runs with
// their files, the summary with intervals and verdicts, its chart; a run
// that fails among runs that measure; Ctrl-C and signals; and the comparison
// of two result sets.
#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <signal.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "CheckedJson.h"
#include "Combinations.h"
#include "ProcessRunner.h"
#include "ReportFormat.h"
#include "TempFiles.h"

namespace {

namespace fs = std::filesystem;
using e2e::freshDirectory;
using e2e::readFile;

// The program's combinations as the suite names them: "t2-vk-m".
std::vector<std::string> combinationIds() {
    std::vector<std::string> ids;
    for (const auto& combination : e2e::combinations())
        ids.push_back(combination.id());
    return ids;
}

// The combinations of a results directory, from its runs' files ("t2-vk-m.r1.json").
std::size_t combinationsIn(const std::string& dir) {
    std::set<std::string> ids;
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename();
        if (std::regex_match(name, std::regex(R"(t[0-9]+-(gl|vk)(-m)?\.r[0-9]+\.json)")))
            ids.insert(name.substr(0, name.find(".r")));
    }
    return ids.size();
}

e2e::RunResult runSuite(const std::vector<std::string>& args, const std::string& build = APIDUEL_BUILD_DIR) {
    std::vector<std::string> all = {APIDUEL_SOURCE_DIR "/scripts/suite.py", "--build", build};
    all.insert(all.end(), args.begin(), args.end());
    return e2e::runApiduel({all, {}, 900.0, "", "/usr/bin/python3"});
}

// ./run.sh compare ARGS, which needs no build.
e2e::RunResult runCompare(const std::vector<std::string>& args) {
    std::vector<std::string> all = {"compare"};
    all.insert(all.end(), args.begin(), args.end());
    e2e::RunOptions options{all, {}, 300.0, "", APIDUEL_SOURCE_DIR "/run.sh"};
    return e2e::runApiduel(options);
}

std::string resultsDirectory(const e2e::RunResult& result) {
    const auto folders = e2e::resultsFolders(result.err);
    return folders.empty() ? "" : folders.front();
}

nlohmann::json summaryJson(const std::string& dir) { return e2e::checkedJson(dir + "/summary.json"); }

// Counts the pixels of each variant's colour in the chart, as "GL=n VK=n ...".
const char* const countChartColours = R"(
import sys
from PIL import Image
image = Image.open(sys.argv[1]).convert("RGB")
colours = {"GL": (0x2f, 0x6f, 0xb0), "GLm": (0x8d, 0xb8, 0xe2), "VK": (0xc0, 0x39, 0x2b), "VKm": (0xeb, 0x9c, 0x92)}
counts = {name: 0 for name in colours}
for pixel in image.getdata():
    for name, colour in colours.items():
        if all(abs(a - b) <= 2 for a, b in zip(pixel, colour)):
            counts[name] += 1
print(image.size[0], image.size[1], " ".join("%s=%d" % item for item in counts.items()))
)";

TEST(Suite, RepeatsEveryCombinationInABalancedOrderAndGivesIntervals) {
    const std::string dir = freshDirectory();
    // One measured frame a run: what is checked here is the suite around the runs.
    const auto result = runSuite({"-repeat", "2", "-frames", "1", "--results", dir});
    ASSERT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    const std::string runDir = resultsDirectory(result);
    ASSERT_FALSE(runDir.empty()) << result.err;

    // Every repetition keeps its own files, named by combination and repetition.
    const auto combinations = combinationIds();
    for (const auto& id : combinations)
        for (const char* repetition : {".r1", ".r2"}) {
            const std::string base = runDir + "/" + id + repetition;
            const auto json = e2e::checkedJson(base + ".json");
            EXPECT_EQ(json["test"]["seed"], 1) << base;
            EXPECT_EQ(json["run"]["completed"], true) << base;
            EXPECT_FALSE(readFile(base + ".csv").empty()) << base;
            EXPECT_TRUE(std::regex_search(readFile(base + ".out"), e2e::statisticsBlock())) << base;
            EXPECT_EQ(readFile(base + ".err"), "") << base;
        }

    const auto summary = summaryJson(runDir);
    EXPECT_EQ(summary["settings"]["planned_rounds"], 2);
    EXPECT_EQ(summary["settings"]["adaptive"], false);
    EXPECT_EQ(summary["rounds"]["run"], 2);
    EXPECT_EQ(summary["rounds"]["stop_reason"], "the 2 rounds asked for (-repeat 2)");
    EXPECT_EQ(summary["completed"], true);
    // The order: each scene's combinations in the rows of its balanced design, round by round.
    std::vector<std::string> order;
    for (const auto& run : summary["runs"]) {
        order.push_back(run["id"]);
        EXPECT_EQ(run["outcome"], "measured") << run;
        EXPECT_EQ(run["position"].get<std::size_t>(), order.size());
        EXPECT_GT(run["measured_s"].get<double>(), 0.0) << run;
        // One frame a run is fewer than the ten a run's figures need.
        EXPECT_EQ(run["frames"], 1) << run;
        EXPECT_EQ(run["below_min_frames"], true) << run;
        // What else the machine was doing during the run, from its JSON.
        EXPECT_TRUE(run["machine_load"]["others_cpu_share"].is_number()) << run;
        EXPECT_TRUE(run["machine_load"]["load_average_1min"].is_number()) << run;
    }
    EXPECT_EQ(order, (std::vector<std::string>{"t1-gl.r1",   "t1-gl-m.r1", "t1-vk-m.r1", "t1-vk.r1",   "t2-gl.r1",
                                               "t2-vk.r1",   "t2-vk-m.r1", "t3-gl.r1",   "t3-vk.r1",   "t3-vk-m.r1",
                                               "t1-gl-m.r2", "t1-vk.r2",   "t1-gl.r2",   "t1-vk-m.r2", "t2-vk.r2",
                                               "t2-vk-m.r2", "t2-gl.r2",   "t3-vk.r2",   "t3-vk-m.r2", "t3-gl.r2"}));
    // An interval for each combination, never reaching 0; no verdict from two rounds.
    ASSERT_EQ(summary["combinations"].size(), combinations.size());
    for (const auto& combination : summary["combinations"]) {
        const auto& mean = combination["mean_ms"];
        ASSERT_TRUE(mean["ci95"].is_array()) << combination["id"];
        EXPECT_GT(mean["ci95"][0].get<double>(), 0.0) << combination["id"];
        EXPECT_LE(mean["ci95"][0].get<double>(), mean["estimate"].get<double>()) << combination["id"];
        EXPECT_GE(mean["ci95"][1].get<double>(), mean["estimate"].get<double>()) << combination["id"];
        EXPECT_EQ(mean["runs"], 2) << combination["id"];
        EXPECT_TRUE(combination["cv"].is_number()) << combination["id"];
    }
    ASSERT_EQ(summary["scenes"].size(), e2e::scenes().size());
    for (const auto& scene : summary["scenes"]) {
        ASSERT_FALSE(scene["ratios"].empty());
        for (const auto& ratio : scene["ratios"]) {
            EXPECT_EQ(ratio["verdict"], "no verdict: 2 rounds, a verdict needs 3") << ratio;
            EXPECT_TRUE(ratio["ci95"].is_array()) << ratio;
        }
    }

    const std::string markdown = readFile(runDir + "/summary.md");
    EXPECT_EQ(result.out, markdown);
    EXPECT_NE(markdown.find("\n## Verdicts\n"), std::string::npos) << markdown;
    EXPECT_NE(markdown.find("\n- Stopped: the 2 rounds asked for (-repeat 2).\n"), std::string::npos) << markdown;
    EXPECT_TRUE(std::regex_search(
        markdown, std::regex("\n\\| 1 balls \\| VK / GL [0-9.]+ \\([0-9.]+–[0-9.]+\\) ‡ \\| ±[0-9.]+% \\| no verdict")))
        << markdown;
    for (const char* word : {"nan", "inf", "failed", "not run"})
        EXPECT_EQ(markdown.find(word), std::string::npos) << word << "\n" << markdown;

    // The chart is a PNG with bars of every variant. A bar's height follows
    // the data: from two runs a wide interval can stretch the axis so that
    // one variant's bar and box cover little more than 1,000 pixels (1,331
    // for GL -m in one run under ASan), against about 20,000 for the widest.
    // 200 pixels are still a bar of a few pixels' height over its 60-pixel
    // width; a variant missing from the chart has none.
    const std::string png = readFile(runDir + "/summary.png");
    ASSERT_GE(png.size(), 8u);
    EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    const auto counted =
        e2e::runApiduel({{"-c", countChartColours, runDir + "/summary.png"}, {}, 120.0, "", "/usr/bin/python3"});
    ASSERT_EQ(counted.exitStatus, 0) << counted.err;
    std::smatch counts;
    ASSERT_TRUE(std::regex_search(counted.out, counts, std::regex(R"(GL=(\d+) GLm=(\d+) VK=(\d+) VKm=(\d+))")))
        << counted.out;
    for (int group = 1; group <= 4; ++group)
        EXPECT_GT(std::stoi(counts[group]), 200) << "too few pixels of a variant's colour: " << counted.out;

    // The page of every run's frames carries plotly's script and a trace of
    // each run (test_report.py opens such a page in a browser).
    const std::string page = readFile(runDir + "/report.html");
    EXPECT_NE(page.find("<script type=\"application/gzip;base64\" id=\"plotly-packed\">"), std::string::npos);
    for (const auto& id : order)
        EXPECT_NE(page.find("\"name\":\"" + id + "\""), std::string::npos) << id;

    // The results against a copy of themselves: comparable, unchanged, and two runs a side give no verdict,
    // so --fail-above cannot tell.
    fs::copy(runDir, dir + "/copy", fs::copy_options::recursive);
    const auto same = runCompare({runDir, dir + "/copy", "--fail-above", "10", "--chart", dir + "/compare.png"});
    EXPECT_EQ(same.exitStatus, 3) << same.err;
    EXPECT_EQ(same.err, "Chart: " + dir + "/compare.png\nReport: " + dir + "/compare.html\n");
    EXPECT_NE(same.out.find("\nA and B match in time and frame limits, "), std::string::npos) << same.out;
    for (const auto& combination : e2e::combinations()) {
        // "3 shadow mapping VK -m "
        const std::string id = std::to_string(combination.number) + " " + combination.scene + " " +
                               (combination.gl() ? "GL " : "VK ") + (combination.multithreaded ? "-m " : "");
        EXPECT_TRUE(std::regex_search(same.out, std::regex(std::string("\n\\| ") + id +
                                                           "\\|[^\n]*\\| \\+0\\.0% \\([^\n]*\\) \\|[^|\n]*\\| no "
                                                           "verdict: a side "
                                                           "has 2 runs, a verdict needs 3 on each \\|\n")))
            << id << "\n"
            << same.out;
    }
}

TEST(Suite, ABudgetSpentStopsBetweenRoundsAndSaysSo) {
    // A budget of 3 s runs out during the first run: the round still ends, and no round follows.
    const std::string dir = freshDirectory();
    const auto result =
        runSuite({"-only", "t2-gl,t2-vk", "-frames", "2", "-repeat", "1", "-budget", "0.05", "--results", dir});
    ASSERT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    const std::string runDir = resultsDirectory(result);
    const auto summary = summaryJson(runDir);
    std::vector<std::string> runs;
    for (const auto& run : summary["runs"])
        runs.push_back(run["id"].get<std::string>() + " " + run["outcome"].get<std::string>());
    EXPECT_EQ(runs, (std::vector<std::string>{"t2-gl.r1 measured", "t2-vk.r1 measured"}));
    const std::string reason = "budget spent; 2 terrain VK / GL has 1 round of the 3 a verdict needs";
    EXPECT_EQ(summary["settings"]["adaptive"], true);
    EXPECT_EQ(summary["settings"]["budget_s"], 3.0);
    EXPECT_EQ(summary["rounds"]["run"], 1);
    EXPECT_EQ(summary["rounds"]["added"], nlohmann::json::array());
    EXPECT_EQ(summary["rounds"]["stop_reason"], reason);
    EXPECT_NE(readFile(runDir + "/summary.md").find("\n- Stopped: " + reason + ".\n"), std::string::npos) << result.out;
    EXPECT_TRUE(std::regex_search(result.err, std::regex("\nRounds so far terrain 1: stopping \\(" +
                                                         std::string("budget spent; 2 terrain VK / GL has 1 round") +
                                                         "[^\n]*\\)\n")))
        << result.err;
}

// Each run's mean frame time and every frame of its CSV made `factor` times longer.
void scaleFrameTimes(const std::string& dir, double factor) {
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string path = entry.path();
        if (entry.path().extension() == ".json" && entry.path().filename() != "summary.json") {
            auto json = nlohmann::json::parse(readFile(path));
            for (auto& [key, value] : json["measured"].items())
                if (key.size() > 3 && key.substr(key.size() - 3) == "_ms" && value.is_number())
                    value = value.get<double>() * factor;
            std::ofstream(path) << json.dump(2);
        } else if (entry.path().extension() == ".csv") {
            std::istringstream lines(readFile(path));
            std::string header, line, scaled;
            std::getline(lines, header);
            scaled = header + "\n";
            while (std::getline(lines, line)) {
                // frame,elapsed_s,frametime_ms,...: the third field.
                const auto first = line.find(','), second = line.find(',', first + 1),
                           third = line.find(',', second + 1);
                const double ms = std::stod(line.substr(second + 1, third - second - 1)) * factor;
                char text[32];
                const auto end = std::to_chars(text, text + sizeof text, ms, std::chars_format::fixed, 6).ptr;
                scaled += line.substr(0, second + 1) + std::string(text, end) + line.substr(third) + "\n";
            }
            std::ofstream(path) << scaled;
        }
    }
}

// A result set made from the first runs of a real `-repeat 3 -time 2` suite
// run on this machine: each combination's run kept three times, its frame
// times scaled by 1, 1.01 and 0.99. Its spread is known, so that the verdict
// on a known change does not depend on how busy the machine is.
const std::string exampleResults = APIDUEL_SOURCE_DIR "/tests/e2e/data/results-repeat3";

TEST(Compare, TheSameResultsAreNoChangeAndFramesThirtyPercentLongerAreSlowerInEveryCombination) {
    const std::string dir = freshDirectory();
    // A/A: the set against a copy of itself, at intervals adjusted for all eleven at once. With no history of
    // earlier sittings, every interval holds the machine's stated movement between two sittings as well as the
    // runs' spread, so a change of 10% cannot be told from it (3), and one of 20% lies outside every interval (0).
    fs::copy(exampleResults, dir + "/same", fs::copy_options::recursive);
    const std::vector<std::string> same10 = {exampleResults, dir + "/same", "-no-history",       "--fail-above",
                                             "10",           "--chart",     dir + "/compare.png"};
    const auto same = runCompare(same10);
    EXPECT_EQ(same.exitStatus, 3) << same.err;
    std::size_t unchanged = 0;
    for (const auto& line : e2e::lines(same.out))
        if (std::regex_search(line,
                              std::regex(R"(\| \+0\.0% \(-[0-9.]+% to \+[0-9.]+%\) \| ±[0-9.]+% \(within sets )"
                                         R"(±[0-9.]+%, between sittings ±[0-9.]+%\) \| no clear difference \|$)")))
            ++unchanged;
    const std::size_t combinations = combinationsIn(exampleResults);
    EXPECT_EQ(unchanged, combinations + 1) << same.out;
    EXPECT_NE(same.out.find("| Change B vs A (99.545% CI) | Could see |"), std::string::npos) << same.out;
    EXPECT_NE(same.out.find("cannot be told apart from the machine's own movement"), std::string::npos) << same.out;
    EXPECT_NE(same.out.find("\n--fail-above 10: **Cannot tell** whether anything is slower by more than 10%"),
              std::string::npos)
        << same.out;
    auto same20 = same10;
    same20[4] = "20";
    const auto clear = runCompare(same20);
    EXPECT_EQ(clear.exitStatus, 0) << clear.err;
    EXPECT_NE(clear.out.find("\n--fail-above 20: **No combination is slower by more than 20%**: every interval "
                             "excludes it, the overall one included.\n"),
              std::string::npos)
        << clear.out;

    fs::copy(exampleResults, dir + "/slower", fs::copy_options::recursive);
    scaleFrameTimes(dir + "/slower", 1.3);
    const auto result = runCompare(
        {exampleResults, dir + "/slower", "-no-history", "--fail-above", "10", "--chart", dir + "/compare.png"});
    EXPECT_EQ(result.exitStatus, 1) << result.err;
    EXPECT_EQ(result.err, "Chart: " + dir + "/compare.png\nReport: " + dir + "/compare.html\n");
    std::size_t slower = 0;
    for (const auto& line : e2e::lines(result.out))
        if (std::regex_search(
                line, std::regex(R"(\| \+30\.0% \(\+[0-9.]+% to \+[0-9.]+%\) \| ±[0-9.]+% \([^)]*\) \| slower \|$)")))
            ++slower;
    EXPECT_EQ(slower, combinations + 1) << result.out;
    EXPECT_NE(result.out.find("\n--fail-above 10: **Slower by more than 10%**: "), std::string::npos) << result.out;
    // The same change without a threshold is reported, not failed.
    EXPECT_EQ(runCompare({exampleResults, dir + "/slower", "--chart", dir + "/compare.png"}).exitStatus, 0);
}

TEST(Compare, WhatIsNotResultsIsAnErrorNamingIt) {
    const std::string dir = freshDirectory();
    const auto missing = runCompare({exampleResults, dir + "/nowhere"});
    EXPECT_EQ(missing.exitStatus, 2);
    EXPECT_EQ(missing.out, "");
    EXPECT_EQ(missing.err, "compare: " + dir + "/nowhere: no such directory\n");

    const auto empty = runCompare({dir, exampleResults});
    EXPECT_EQ(empty.exitStatus, 2);
    EXPECT_EQ(empty.err, "compare: " + dir + ": not a results directory: no run files (t<T>-<api>[-m].r<N>.json)\n");

    fs::copy(exampleResults, dir + "/damaged", fs::copy_options::recursive);
    const std::string json = dir + "/damaged/t2-vk.r2.json";
    const std::string text = readFile(json);
    std::ofstream(json) << text.substr(0, text.size() / 2);
    const auto damaged = runCompare({exampleResults, dir + "/damaged"});
    EXPECT_EQ(damaged.exitStatus, 2);
    EXPECT_EQ(damaged.out, "");
    EXPECT_EQ(damaged.err.rfind("compare: " + json + ": damaged, not a run's JSON: ", 0), 0u) << damaged.err;
}

TEST(Suite, ARunThatFailsIsShownFailedAndTheOthersStillMeasure) {
    // A build directory whose resources have one broken shader.
    const std::string dir = freshDirectory();
    fs::create_symlink(APIDUEL_BINARY, dir + "/apiduel");
    fs::copy(APIDUEL_BUILD_DIR "/resources", dir + "/resources", fs::copy_options::recursive);
    std::ofstream(dir + "/resources/test3/shaders/gl/render.frag") << "\x7f\x01 this is } no { shader\n";
    const auto result = runSuite({"-only", "t3-gl,t3-vk", "-repeat", "1", "-frames", "2", "--results", dir}, dir);
    ASSERT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitStatus, 4) << result.err;
    const std::string runDir = resultsDirectory(result);
    const auto summary = summaryJson(runDir);
    ASSERT_EQ(summary["runs"].size(), 2u);
    EXPECT_EQ(summary["runs"][0]["id"], "t3-gl.r1");
    EXPECT_EQ(summary["runs"][0]["outcome"], "failed");
    EXPECT_EQ(summary["runs"][0]["exit_status"], 1);
    EXPECT_NE(summary["runs"][0]["error"].get<std::string>().find("resources/test3/shaders/gl/render.frag"),
              std::string::npos)
        << summary["runs"][0];
    EXPECT_EQ(summary["runs"][1]["outcome"], "measured");
    EXPECT_NE(result.out.find("\n- Failed: t3-gl.r1 (-t 3 -api gl, exit status 1): Caught runtime exception"),
              std::string::npos)
        << result.out;
    EXPECT_NE(result.out.find("| Mean frame time, ms | failed | "), std::string::npos) << result.out;
    EXPECT_NE(result.err.find("[1/2] round 1/1: -t 3 -api gl  [GL] ShadowMappingSceneTest  FAILED: "),
              std::string::npos)
        << result.err;
}

// A Vulkan run whose swapchain stays out of date measures no frame, and with
// -frames alone it has no time limit: the watchdog ends it, the summary says
// it hung, and the OpenGL run of the round still measures.
TEST(Suite, TheWatchdogEndsAHungRunAndTheSuiteGoesOn) {
    const std::string dir = freshDirectory();
    std::vector<std::string> args = {APIDUEL_SOURCE_DIR "/scripts/suite.py",
                                     "--build",
                                     APIDUEL_BUILD_DIR,
                                     "-only",
                                     "t2-vk,t2-gl",
                                     "-repeat",
                                     "1",
                                     "-frames",
                                     "2",
                                     "-watchdog",
                                     "20",
                                     "--results",
                                     dir};
    const auto result = e2e::runApiduel({args,
                                         {{"LD_PRELOAD", APIDUEL_FAULT_LIBRARY},
                                          {"APIDUEL_FAULT_CALL", "vkAcquireNextImageKHR"},
                                          {"APIDUEL_FAULT_RESULT", "-1000001004"}, // VK_ERROR_OUT_OF_DATE_KHR
                                          {"APIDUEL_FAULT_TIMES", "1000000000"}},
                                         300.0,
                                         "",
                                         "/usr/bin/python3"});
    ASSERT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitStatus, 4) << result.err;
    const auto summary = summaryJson(resultsDirectory(result));
    ASSERT_EQ(summary["runs"].size(), 2u);
    EXPECT_EQ(summary["runs"][0]["id"], "t2-gl.r1");
    EXPECT_EQ(summary["runs"][0]["outcome"], "measured");
    EXPECT_EQ(summary["runs"][1]["id"], "t2-vk.r1");
    EXPECT_EQ(summary["runs"][1]["outcome"], "failed");
    EXPECT_TRUE(std::regex_match(summary["runs"][1]["error"].get<std::string>(),
                                 std::regex(R"(hung: the watchdog ended it after 0:2[0-9] \(0:20 allowed\))")))
        << summary["runs"][1]["error"];
    EXPECT_NE(result.err.find("[2/2] round 1/1: -t 2 -api vk  [VK] TerrainSceneTest  FAILED: hung: the watchdog "
                              "ended it after "),
              std::string::npos)
        << result.err;
}

// Two suites started at once, into one results folder: each gets a folder of its own.
TEST(Suite, TwoStartedAtOnceWriteIntoTwoFolders) {
    const std::string dir = freshDirectory();
    const std::string script = "for i in 1 2; do /usr/bin/python3 \"$1\" --build \"$2\" -only t2-gl -repeat 1 "
                               "-frames 1 --results \"$3\" >/dev/null & done\nwait\n";
    const auto result =
        e2e::runApiduel({{"-c", script, "sh", APIDUEL_SOURCE_DIR "/scripts/suite.py", APIDUEL_BUILD_DIR, dir},
                         {},
                         300.0,
                         "",
                         "/bin/sh"});
    ASSERT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    const auto said = e2e::resultsFolders(result.err);
    const std::set<std::string> folders(said.begin(), said.end());
    ASSERT_EQ(folders.size(), 2u) << result.err;
    for (const auto& folder : folders) {
        const auto summary = summaryJson(folder);
        ASSERT_EQ(summary["runs"].size(), 1u);
        EXPECT_EQ(summary["runs"][0]["outcome"], "measured") << folder;
    }
}

struct StopCase {
    std::string name;
    int signal;
    bool toProcessGroup; // as Ctrl-C on a terminal, or to the suite alone
};

void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

class SuiteStopped : public ::testing::TestWithParam<StopCase> {};

// The run in progress receives the signal once: it ends as an interrupted
// run with its report and files (a second SIGINT would kill it on the spot),
// the rest are not run, and the suite summarises and exits with 128 + it.
TEST_P(SuiteStopped, EndsTheRunInProgressOnceAsInterrupted) {
    const auto& c = GetParam();
    const std::string dir = freshDirectory();
    e2e::RunOptions options{{APIDUEL_SOURCE_DIR "/scripts/suite.py", "--build", APIDUEL_BUILD_DIR, "-only",
                             "t3-gl,t3-vk", "-repeat", "2", "-time", "60", "--results", dir},
                            {},
                            300.0,
                            " | ",
                            "/usr/bin/python3"};
    options.signalOnTitle = c.signal;
    options.signalProcessGroup = c.toProcessGroup;
    const auto result = e2e::runApiduel(options);
    ASSERT_FALSE(result.timedOut) << "the signal did not end the suite";
    EXPECT_EQ(result.exitStatus, 128 + c.signal) << result.err;
    const std::string signalName = c.signal == SIGINT ? "SIGINT" : "SIGTERM";

    const std::string runDir = resultsDirectory(result);
    const std::string base = runDir + "/t3-gl.r1";
    const auto json = e2e::checkedJson(base + ".json");
    EXPECT_EQ(json["run"]["completed"], false);
    EXPECT_EQ(json["run"]["ended_by"], signalName);
    // The suite asks for its minimum of frames with the time limit.
    EXPECT_EQ(json["run"]["min_frames"], 10);
    EXPECT_GE(json["run"]["frames_recorded"].get<int>(), 1);
    const std::string out = readFile(base + ".out");
    const std::string cutShort = "\nRun cut short\n=============\n  Signal: " + signalName + "\n";
    ASSERT_GE(out.size(), cutShort.size());
    EXPECT_EQ(out.substr(out.size() - cutShort.size()), cutShort);
    // The signal may come before the warm-up is over: then nothing was
    // measured, and the run's standard error says so.
    const bool measured = json["measured"]["frames"] > 0;
    EXPECT_TRUE(std::regex_search(out, e2e::statisticsBlock(measured))) << out;
    EXPECT_EQ(readFile(base + ".err"), measured ? "" : e2e::noMeasuredFrame(signalName + " cut it short"));

    const auto summary = summaryJson(runDir);
    std::vector<std::string> outcomes;
    for (const auto& run : summary["runs"])
        outcomes.push_back(run["outcome"]);
    EXPECT_EQ(outcomes, (std::vector<std::string>{"interrupted", "not run", "not run", "not run"}));
    EXPECT_EQ(summary["stopped_by"], signalName);
    EXPECT_EQ(summary["rounds"]["stop_reason"], "stopped by " + signalName);
    EXPECT_NE(result.out.find("The suite was stopped (" + signalName + ")"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("\n- Interrupted: t3-gl.r1 (-t 3 -api gl, " + signalName + ") after "), std::string::npos)
        << result.out;
    EXPECT_EQ(result.out.find("failed"), std::string::npos) << result.out;
    EXPECT_NE(result.err.find("-t 3 -api gl  [GL] ShadowMappingSceneTest  interrupted\n"), std::string::npos)
        << result.err;
}

// The same with a program that counts the signals it gets: a terminal's
// Ctrl-C reaches the suite's whole process group, and the run must still get
// it once, not once from the terminal and once more from the suite.
TEST_P(SuiteStopped, PassesTheSignalToTheRunExactlyOnce) {
    const auto& c = GetParam();
    const std::string dir = freshDirectory();
    fs::create_symlink(APIDUEL_SOURCE_DIR "/tests/e2e/data/signal_counting_apiduel.py", dir + "/apiduel");
    // The suite leads a process group of its own (setsid), as a shell's job does.
    const std::string script =
        "setsid /usr/bin/python3 \"$1\" --build \"$2\" -repeat 2 -time 60 --results \"$2\" & suite=$!\n"
        "while [ ! -e \"$2/running\" ]; do sleep 0.05; done\n"
        "sleep 0.2\n"
        "kill -" +
        std::to_string(c.signal) + (c.toProcessGroup ? " -$suite\n" : " $suite\n") + "wait $suite\n";
    const auto result =
        e2e::runApiduel({{"-c", script, "sh", APIDUEL_SOURCE_DIR "/scripts/suite.py", dir}, {}, 300.0, "", "/bin/sh"});
    ASSERT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitStatus, 128 + c.signal) << result.err;
    const std::string runDir = resultsDirectory(result);
    EXPECT_EQ(readFile(runDir + "/t3-gl.r1.out"), "signals received: 1\n");
    const auto summary = summaryJson(runDir);
    EXPECT_EQ(summary["runs"][0]["outcome"], "interrupted");
    EXPECT_EQ(summary["runs"][1]["outcome"], "not run");
}

INSTANTIATE_TEST_SUITE_P(Table, SuiteStopped,
                         ::testing::Values(StopCase{"CtrlCOnATerminal", SIGINT, true},
                                           StopCase{"SigintToTheSuite", SIGINT, false},
                                           StopCase{"SigtermToTheSuite", SIGTERM, false}),
                         [](const auto& info) { return info.param.name; });

} // namespace
