// The draw-call ramp (-ramp) of every combination that -list marks -ramp
// (the balls') as users run it, under its API's checker: its console block,
// JSON and CSV agree with each other and with the draw calls counted from
// outside the program, the peak ran at or above the floor and the step above
// it below, and the window shows the scene.
#include <cmath>
#include <cstdio>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "CheckedJson.h"
#include "Checkers.h"
#include "Combinations.h"
#include "Labels.h"
#include "ProcessRunner.h"
#include "ReportFormat.h"
#include "SceneChecks.h"
#include "TempFiles.h"

namespace {

using e2e::readFile;

// The CSV as rows of named fields.
std::vector<std::map<std::string, std::string>> readCsv(const std::string& path, std::string& header) {
    std::istringstream text(readFile(path));
    std::getline(text, header);
    std::vector<std::string> names;
    std::istringstream cells(header);
    for (std::string name; std::getline(cells, name, ',');)
        names.push_back(name);
    std::vector<std::map<std::string, std::string>> rows;
    for (std::string line; std::getline(text, line);) {
        std::map<std::string, std::string> row;
        std::size_t start = 0;
        for (const auto& name : names) {
            const std::size_t comma = line.find(',', start);
            row[name] = line.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
            start = comma == std::string::npos ? line.size() : comma + 1;
        }
        rows.push_back(row);
    }
    return rows;
}

std::string formatted(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

std::string withCommas(double value) {
    std::string digits = formatted("%.0f", value);
    for (int i = int(digits.size()) - 3; i > 0; i -= 3)
        digits.insert(std::size_t(i), ",");
    return digits;
}

// The draw calls counted by the preloaded library, one per frame; frames
// without draws (a Vulkan upload) left out.
std::vector<unsigned long> countedDraws(const std::string& path) {
    std::vector<unsigned long> frames;
    std::istringstream text(readFile(path));
    for (unsigned long count = 0; text >> count;)
        if (count > 0)
            frames.push_back(count);
    return frames;
}

class Ramps : public ::testing::TestWithParam<e2e::Combination> {};

// A floor that the first step of 100 draw calls clears under the checkers on
// a busy machine, so that every run finds its peak: there a frame of 1,000
// took up to 150 ms now and then, of 100 under 30 ms.
const std::string floorFps = "10";

TEST_P(Ramps, FindThePeakAndReportItAlikeInTheConsoleJsonAndCsvWithTheDrawsCountedFromOutside) {
    const auto& c = GetParam();
    const std::string dir = e2e::freshDirectory();
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"-ramp", "-ramp-fps", floorFps, "-seed", "1", "-json", dir + "/run.json", "-frametimes",
                             dir + "/run.csv"});
    auto env = c.gl() ? e2e::mesaErrors() : e2e::vulkanValidation();
    env.push_back({"LD_PRELOAD", APIDUEL_DRAW_COUNT_LIBRARY});
    env.push_back({"APIDUEL_DRAW_COUNT_FILE", dir + "/draws.txt"});
    const auto result = e2e::runApiduelForScreenshot({args, env, 600.0, " | "});
    ASSERT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.err, "") << "no error and no diagnostic may be written";

    const auto json = e2e::checkedJson(dir + "/run.json");
    EXPECT_EQ(json["run"]["ended_by"], "ramp over");
    EXPECT_EQ(json["run"]["completed"], true);
    EXPECT_TRUE(json["report"].is_null()) << "the frame rate statistics are not printed";
    const auto& ramp = json["ramp"];
    ASSERT_EQ(ramp["ended_by"], "peak found") << ramp.dump(1).substr(0, 3000);
    const double floor = std::stod(floorFps);
    EXPECT_EQ(ramp["floor_fps"].get<double>(), floor);

    // The peak ran at or above the floor, the step above it below, within 2% of it.
    const auto& steps = ramp["steps"];
    const auto& peak = ramp["peak"];
    const auto& below = ramp["next_step_below"];
    ASSERT_TRUE(peak.is_object() && below.is_object());
    const auto& peakStep = steps[peak["step"].get<std::size_t>() - 1];
    const auto& belowStep = steps[below["step"].get<std::size_t>() - 1];
    EXPECT_GE(peak["average_fps"].get<double>(), floor);
    EXPECT_LT(below["average_fps"].get<double>(), floor);
    EXPECT_EQ(peakStep["measured"]["average_fps"], peak["average_fps"]);
    EXPECT_EQ(peakStep["measured"]["draw_calls_per_s"], peak["draw_calls_per_s"]);
    EXPECT_EQ(peakStep["measured"]["api_per_draw_us"], peak["api_per_draw_us"]);
    EXPECT_EQ(peak["worker_api_per_draw_us"].is_null(), c.gl() || !c.multithreaded);
    const auto peakDraws = peak["draws_per_frame"].get<double>();
    const auto belowDraws = below["draws_per_frame"].get<double>();
    EXPECT_LT(peakDraws, belowDraws);
    EXPECT_LE(belowDraws, peakDraws * 1.02);

    // The CSV: every frame of a step drew its draw calls, and the step's
    // figures come from its measured frames. Its times have six decimals.
    std::string header;
    const auto rows = readCsv(dir + "/run.csv", header);
    EXPECT_EQ(header, "frame,elapsed_s,frametime_ms,cpu_ms,draws,warmup,update_ms,api_ms,submit_ms,gpu_ms,"
                      "worker_api_ms,ramp_step,ramp_settling");
    ASSERT_EQ(rows.size(), json["run"]["frames_recorded"].get<std::size_t>());
    const std::size_t warmUp = json["run"]["warm_up_frames"];
    for (std::size_t i = 0; i < warmUp; ++i) {
        EXPECT_EQ(rows[i].at("warmup"), "1");
        EXPECT_EQ(rows[i].at("ramp_step"), "") << "frame " << i + 1;
        EXPECT_EQ(rows[i].at("draws"), "100") << "the warm-up draws the first step's";
    }
    std::size_t next = warmUp;
    for (std::size_t s = 0; s < steps.size(); ++s) {
        const auto& step = steps[s];
        SCOPED_TRACE("step " + std::to_string(s + 1));
        EXPECT_EQ(step["step"], s + 1);
        EXPECT_EQ(step["complete"], true);
        ASSERT_EQ(step["first_frame"].get<std::size_t>(), next + 1);
        const std::size_t settle = step["settle_frames"];
        const auto& measured = step["measured"];
        const std::size_t frames = measured["frames"];
        ASSERT_LE(next + settle + frames, rows.size());
        EXPECT_EQ(settle, 3u);
        EXPECT_GE(frames, 10u);
        EXPECT_GE(measured["elapsed_s"].get<double>(), 0.5);
        double sum = 0.0;
        for (std::size_t i = next; i < next + settle + frames; ++i) {
            EXPECT_EQ(rows[i].at("ramp_step"), std::to_string(s + 1)) << "frame " << i + 1;
            EXPECT_EQ(rows[i].at("ramp_settling"), i < next + settle ? "1" : "0") << "frame " << i + 1;
            EXPECT_EQ(rows[i].at("draws"), std::to_string(step["draws_per_frame"].get<unsigned>()))
                << "frame " << i + 1;
            if (i >= next + settle)
                sum += std::stod(rows[i].at("frametime_ms"));
        }
        const double elapsed = std::stod(rows[next + settle + frames - 1].at("elapsed_s")) -
                               std::stod(rows[next + settle - 1].at("elapsed_s"));
        EXPECT_NEAR(measured["elapsed_s"].get<double>(), elapsed, 1.1e-6);
        EXPECT_NEAR(measured["mean_ms"].get<double>(), sum / double(frames), 1e-6);
        EXPECT_NEAR(measured["average_fps"].get<double>(), double(frames) / elapsed,
                    double(frames) / (elapsed * elapsed) * 1.1e-6 + 1e-9);
        EXPECT_DOUBLE_EQ(measured["draws_per_frame"].get<double>(), step["draws_per_frame"].get<double>());
        const bool above = measured["average_fps"].get<double>() >= floor;
        EXPECT_EQ(step["above_floor"], above);
        next += settle + frames;
    }
    EXPECT_EQ(next, rows.size()) << "every frame after the warm-up belongs to a step";
    EXPECT_EQ(peakStep["above_floor"], true);
    EXPECT_EQ(belowStep["above_floor"], false);

    // The console: the information blocks, then the ramp block, as the JSON has it.
    std::string block = "Draw-call ramp\n==============\n  Floor:    " + formatted("%.1f", floor) +
                        " FPS\n  Cap:      6,553,600 draw calls per frame\n";
    for (std::size_t s = 0; s < steps.size(); ++s) {
        const auto& step = steps[s];
        const std::string label = "Step " + std::to_string(s + 1) + ":";
        const std::string draws = withCommas(step["draws_per_frame"]);
        block += "  " + label + std::string(10 - label.size(), ' ') + std::string(9 - draws.size(), ' ') + draws +
                 " draw calls per frame, " + formatted("%8.3f", step["measured"]["mean_ms"]) + " ms, " +
                 formatted("%7.2f", step["measured"]["average_fps"]) + " FPS" +
                 (step["measured_again"] == true ? ", measured again" : "") +
                 (step["above_floor"] == true ? "" : ", below the floor") + "\n";
    }
    block += "\n  Peak:     " + withCommas(peak["draw_calls_per_s"]) + " draw calls per second (" +
             withCommas(peakDraws) + " per frame at " + formatted("%.2f", peak["average_fps"]) + " FPS)\n";
    const std::string information =
        (c.gl() ? e2e::glHardwareBlockPattern() : e2e::vkHardwareBlockPattern()) +
        std::regex_replace(e2e::testInformationBlock(c.title), std::regex(R"([\[\]])"), R"(\$&)");
    std::smatch start;
    ASSERT_TRUE(std::regex_search(result.out, start, std::regex(information), std::regex_constants::match_continuous))
        << result.out.substr(0, 3000);
    EXPECT_EQ(start.suffix().str(), block);

    // The draw calls that reached the driver, frame by frame, are those the CSV says.
    const auto counted = countedDraws(dir + "/draws.txt");
    ASSERT_EQ(counted.size(), rows.size()) << "frames counted from outside";
    for (std::size_t i = 0; i < rows.size(); ++i)
        ASSERT_EQ(std::to_string(counted[i]), rows[i].at("draws")) << "frame " << i + 1;

    // The window shows the balls of the ramp's frames: at least the first
    // step's 100, of some 7 pixels each.
    ASSERT_TRUE(result.screenshot.taken) << result.screenshotAttempts;
    const double pixels = double(result.screenshot.width * result.screenshot.height);
    EXPECT_GT(e2e::drawnShare(result.screenshot, e2e::clearOf(c)) * pixels, 400.0);
}

INSTANTIATE_TEST_SUITE_P(Table, Ramps, ::testing::ValuesIn(e2e::rampCombinations()),
                         e2e::RowNames<e2e::Combination>{"Ramps"});

// ./run.sh ramp as users run it, cut to one round of two combinations: each
// ramp in its own process with its files, then the summary with the peaks,
// the ratio to OpenGL (no interval from one round), and the chart.
TEST(RampSuite, RampsEachCombinationInItsOwnProcessAndSummarisesThePeaks) {
    // The first OpenGL and the first Vulkan combination that the ramp runs.
    std::vector<std::string> ids;
    for (bool gl : {true, false})
        for (const auto& combination : e2e::rampCombinations())
            if (combination.gl() == gl) {
                ids.push_back(combination.id());
                break;
            }
    ASSERT_EQ(ids.size(), 2u) << "the ramp runs no OpenGL or no Vulkan combination";
    const std::string dir = e2e::freshDirectory();
    const auto result =
        e2e::runApiduel({{APIDUEL_SOURCE_DIR "/scripts/ramp.py", "--build", APIDUEL_BUILD_DIR, "-repeat", "1", "-only",
                          ids[0] + "," + ids[1], "-ramp-fps", floorFps, "--results", dir},
                         {},
                         600.0,
                         "",
                         "/usr/bin/python3"});
    ASSERT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    const auto folders = e2e::resultsFolders(result.err);
    ASSERT_EQ(folders.size(), 1u) << result.err;
    const std::string runDir = folders.front();
    // The finished ramp went into the history beside its folder, each combination a series.
    EXPECT_EQ(e2e::lines(result.err).back(),
              "History: recorded in " + dir + "/history.sqlite (" + std::to_string(ids.size()) + " series)");
    for (const auto& id : ids) {
        const std::string run = id + ".r1";
        const std::string base = runDir + "/" + run;
        const auto json = e2e::checkedJson(base + ".json");
        EXPECT_EQ(json["ramp"]["floor_fps"].get<double>(), std::stod(floorFps)) << run;
        EXPECT_EQ(json["ramp"]["ended_by"], "peak found") << run;
        EXPECT_EQ(json["test"]["seed"], 1) << run;
        EXPECT_NE(readFile(base + ".out").find("\n  Peak:     "), std::string::npos) << run;
        EXPECT_EQ(readFile(base + ".err"), "") << run;
        EXPECT_FALSE(readFile(base + ".csv").empty()) << run;
    }
    const auto summary = e2e::checkedJson(runDir + "/summary.json");
    ASSERT_EQ(summary["combinations"].size(), 2u);
    for (const auto& combination : summary["combinations"]) {
        EXPECT_GT(combination["peak_draw_calls_per_s"]["estimate"].get<double>(), 0.0) << combination["id"];
        EXPECT_EQ(combination["peak_draw_calls_per_s"]["runs"], 1) << combination["id"];
    }
    ASSERT_EQ(summary["ratios"].size(), 1u);
    EXPECT_EQ(summary["ratios"][0]["name"], "VK / GL");
    EXPECT_EQ(summary["ratios"][0]["words"], "no verdict: 1 round, a verdict needs 3");
    EXPECT_EQ(result.out, readFile(runDir + "/summary.md"));
    EXPECT_EQ(result.out.rfind("# Draw-call ramp: OpenGL against Vulkan\n", 0), 0u) << result.out.substr(0, 500);
    EXPECT_GT(readFile(runDir + "/summary.png").size(), 10000u);
    // The page of the runs' frames and the ratio of the peaks.
    const std::string page = readFile(runDir + "/report.html");
    for (const char* shown : {"\"name\":\"t1-gl.r1\"", "\"name\":\"t1-vk.r1\"", "peak draw calls/s VK / GL"})
        EXPECT_NE(page.find(shown), std::string::npos) << shown;
}

} // namespace
