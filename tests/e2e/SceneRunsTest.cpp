// Every test/API combination as a user starts it, under its API's checker
// (Mesa's error reporting, the validation layer with its synchronisation
// checks), in one run that three sets of checks read: the report, exit
// status, silent checker, a picture of the scene and the frame-time title;
// every statistic printed or written, recomputed from the run's CSV; and
// where each frame's time went. Then each scene drawn by both APIs: the two
// pictures must look alike, the right way up.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <iostream>
#include <map>
#include <regex>
#include <string>
#include <vector>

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

bool isBlack(int r, int g, int b) { return r < 8 && g < 8 && b < 8; }

double blackShare(const e2e::Screenshot& shot) {
    return double(shot.countPixels(isBlack)) / double(shot.width * shot.height);
}

// OpenGL clears to grey: more than this share of the window is drawn.
template <int minimumDrawnPixels>
void expectDrawnOverGrey(const e2e::Screenshot& shot) {
    EXPECT_GT(shot.countPixelsDifferentFrom(e2e::greyClear.r, e2e::greyClear.g, e2e::greyClear.b, 8),
              std::size_t(minimumDrawnPixels))
        << "of 800 x 600";
}

// Vulkan clears the balls and the terrain to black. The balls fill the
// middle of the window, and the clear colour shows around the cube.
void expectVkBalls(const e2e::Screenshot& shot) {
    EXPECT_GT(e2e::drawnShare(shot, e2e::blackClear), 0.2);
    EXPECT_GT(blackShare(shot), 0.1);
}

// The wireframe covers about 40 % of the window, the sky above it is clear.
void expectVkTerrain(const e2e::Screenshot& shot) {
    EXPECT_GT(e2e::drawnShare(shot, e2e::blackClear), 0.25);
    EXPECT_GT(blackShare(shot), 0.3);
}

void expectShadows(const e2e::Screenshot& shot) {
    expectDrawnOverGrey<150000>(shot);
    e2e::expectLitAndShadowedFloor(shot);
}

void expectVkShadows(const e2e::Screenshot& shot) { e2e::expectLitAndShadowedFloor(shot); }

// What a run of each scene measures and shows in each API.
struct SceneRun {
    int frames;
    void (*checkGl)(const e2e::Screenshot&);
    void (*checkVk)(const e2e::Screenshot&);
};

// Every run measures a number of frames, whatever the machine's speed: more
// than three, the swapchain's images and the frames the frame phases allow
// to lack a device time, and for the faster scenes more, so that the run
// lasts a while after the title first shows the frame time (after the
// first frame), for the picture to be taken. Frames on llvmpipe here take
// about 0.9 s (test 1), 0.2 s (test 2) and 0.1 s (test 3) in OpenGL, and
// under synchronisation validation about 3 s, 0.6 s and 0.2 s in Vulkan.
const std::map<std::string, SceneRun> sceneRuns = {
    {"balls", {4, expectDrawnOverGrey<100000>, expectVkBalls}},
    {"terrain", {12, expectDrawnOverGrey<120000>, expectVkTerrain}},
    {"shadow mapping", {24, expectShadows, expectVkShadows}},
};

// The range of each scene's draws per frame (the terrain's depends on where
// the observer is).
struct SceneDraws {
    unsigned minDraws, maxDraws;
};

const std::map<std::string, SceneDraws> sceneDraws = {
    {"balls", {200000, 200000}},
    {"terrain", {42000, 117000}},
    {"shadow mapping", {1602, 1602}},
};

// The hardware block, the test block, then the statistics and nothing else;
// the frame time in the title, and the scene in the picture.
void expectReportAndPicture(const e2e::Combination& run, const SceneRun& scene, const e2e::RunResult& result) {
    const bool gl = run.gl();
    std::smatch hardware;
    ASSERT_TRUE(std::regex_search(result.out, hardware,
                                  std::regex(gl ? e2e::glHardwareBlockPattern() : e2e::vkHardwareBlockPattern()),
                                  std::regex_constants::match_continuous))
        << result.out.substr(0, 4000);
    const std::string rest = hardware.suffix();
    const std::string information = e2e::testInformationBlock(run.title);
    ASSERT_EQ(rest.substr(0, information.size()), information) << result.out.substr(0, 4000);
    const std::string statistics = rest.substr(information.size());
    EXPECT_TRUE(std::regex_match(statistics, e2e::statisticsBlock())) << statistics.substr(0, 4000);

    bool suffixShown = false;
    for (const auto& title : result.titlesSeen)
        suffixShown = suffixShown || std::regex_match(title, e2e::titleWithFrameTime(run.title));
    EXPECT_TRUE(suffixShown) << ::testing::PrintToString(result.titlesSeen);

    ASSERT_TRUE(result.screenshot.taken) << result.screenshotAttempts;
    EXPECT_EQ(result.screenshot.width, 800);
    EXPECT_EQ(result.screenshot.height, 600);
    (gl ? scene.checkGl : scene.checkVk)(result.screenshot);
}

// The value of a report line, e.g. "12.345678" of "  Minimum frame time: 12.345678ms".
std::string reported(const std::string& out, const std::string& label) {
    std::smatch match;
    EXPECT_TRUE(std::regex_search(out, match, std::regex("\n  " + label + ": ([^\n]*)\n"))) << label;
    return match.size() > 1 ? match[1].str() : "";
}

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

// Every statistic the run printed and wrote, recomputed from its CSV: the
// frames asked for (at least four) after the warm-up's, so that percentiles
// fall between frames. Keys added to the JSON later are named in the test's
// output until they are checked here too.
void expectStatisticsOfTheCsv(const e2e::RunResult& result, const nlohmann::json& json, const std::string& header,
                              const std::vector<e2e::CsvRow>& rows, const SceneDraws& range, int frameLimit) {
    EXPECT_EQ(header, "frame,elapsed_s,frametime_ms,cpu_ms,draws,warmup,update_ms,api_ms,submit_ms,gpu_ms,"
                      "worker_api_ms");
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
    ASSERT_EQ(ms.size(), std::size_t(frameLimit)) << "measured frames";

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
    EXPECT_EQ(reported(result.out, "Minimum frame time"), e2e::reportedMs(minimum)) << "every frame, the warm-up's too";
    EXPECT_EQ(reported(result.out, "Maximum frame time"), e2e::reportedMs(maximum));
    const double averageSeconds = elapsed / frames;
    EXPECT_EQ(reported(result.out, "Average frame time"), e2e::reportedMs(averageSeconds * 1000.0));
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
}

// Where each frame's time went: the main thread's phases fit in the frame
// time, and the device times the frames, with the queries silent under the
// driver's and the validation layer's checks. The phases are read on the
// frame clock and the last one ends on the window's own reading of the
// frame's end, so they fit exactly: the only tolerance is the rounding of
// the CSV's four figures to six decimals of a millisecond.
void expectFramePhases(const nlohmann::json& json, const std::vector<e2e::CsvRow>& rows, int frameLimit) {
    // Frames whose device time has not arrived when the run ends: in Vulkan
    // those whose image's fence has not been seen signalled, at most one per
    // image; in OpenGL, whose results llvmpipe copies when first looked for, as few.
    const auto& images = json["window"]["image_count"];
    const std::size_t inFlight = images.is_null() ? 3 : images.get<std::size_t>();
    // More measured frames than the swapchain has images: each image, its
    // fence, its command buffers and its timestamp slot were used again, and
    // read while measuring.
    ASSERT_GT(std::size_t(frameLimit), inFlight) << "measured frames against swapchain images";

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
    // llvmpipe can copy timer results into a mapped buffer: OpenGL's are read
    // from memory, never by asking the driver.
    if (images.is_null()) {
        EXPECT_EQ(json["run"]["device_timing_readback"], "query buffer");
    }
    EXPECT_GT(json["measured"]["gpu_ms"]["mean"].get<double>(), 0.0);
    EXPECT_GT(json["measured"]["api_ms"]["p99"].get<double>(), 0.0);
}

class Runs : public ::testing::TestWithParam<e2e::Combination> {};

// One run per combination serves three sets of checks; a failure says
// which set it belongs to.
TEST_P(Runs, ReportCleanlyUnderTheCheckerShowTheSceneAndWriteFilesThatAddUp) {
    const auto& run = GetParam();
    const auto& scene = e2e::forScene(sceneRuns, run.scene);
    const auto& draws = e2e::forScene(sceneDraws, run.scene);
    const std::string dir = e2e::freshDirectory();
    std::vector<std::string> args = run.args;
    args.insert(args.end(), {"-benchmark", "-frames", std::to_string(scene.frames), "-json", dir + "/run.json",
                             "-frametimes", dir + "/run.csv"});
    const auto result =
        e2e::runApiduelForScreenshot({args, run.gl() ? e2e::mesaErrors() : e2e::vulkanValidation(), 300.0, " | "});

    ASSERT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitStatus, 0);
    // Mesa writes every GL error to standard error; the layer writes its
    // findings to standard output, where the report must then differ.
    EXPECT_EQ(result.err, "") << "no error and no diagnostic may be written";
    // The run measured the frames it asked for, and their number ended it.
    const auto json = e2e::checkedJson(dir + "/run.json");
    EXPECT_EQ(json["run"]["completed"], true);
    EXPECT_EQ(json["run"]["ended_by"], "frame limit");
    EXPECT_EQ(json["run"]["frame_limit"], scene.frames);
    ASSERT_EQ(json["measured"]["frames"], scene.frames);
    // One shadow map format in both APIs' words; the harness disables every
    // implicit layer, leaving the validation layer it asks for.
    EXPECT_EQ(json.contains("shadow_map"), run.scene == "shadow mapping");
    if (json.contains("shadow_map")) {
        EXPECT_EQ(json["shadow_map"]["depth_format"], run.gl() ? "DEPTH24_STENCIL8" : "D24UnormS8Uint");
    }
    const auto layers = json.value("vulkan_layers", nlohmann::json());
    if (run.gl()) {
        EXPECT_TRUE(layers.is_null()) << layers;
    } else {
        EXPECT_TRUE(layers.size() == 1 && layers[0]["name"] == "VK_LAYER_KHRONOS_validation" &&
                    layers[0]["implicit"] == false)
            << layers;
    }
    std::string header;
    const auto rows = e2e::readFrameTimes(dir + "/run.csv", header);

    {
        SCOPED_TRACE("checks of the report, the title and the picture");
        expectReportAndPicture(run, scene, result);
    }
    {
        SCOPED_TRACE("checks of every statistic against the CSV");
        expectStatisticsOfTheCsv(result, json, header, rows, draws, scene.frames);
    }
    {
        SCOPED_TRACE("checks of the frame phases and the device times");
        expectFramePhases(json, rows, scene.frames);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, Runs, ::testing::ValuesIn(e2e::combinations()),
                         e2e::RowNames<e2e::Combination>{"Runs"});

// What the two pictures of a scene are compared on, by the scene's name in
// the list.
struct ScenePictures {
    bool compareDrawnShare;
    bool compareFloor;
    // The light comes from above, and each ball's upper pixels are the
    // brighter: the only cue to the balls' orientation, as the cube of balls
    // divides evenly between the two halves.
    bool litFromAbove;
};

const std::map<std::string, ScenePictures> scenePictures = {
    {"balls", {true, false, true}},
    {"terrain", {true, false, false}},
    {"shadow mapping", {true, true, false}},
};

// A scene of the list, by its single-threaded OpenGL and Vulkan combinations.
struct Scene {
    std::string name; // "ShadowMapping"
    e2e::Combination gl;
    e2e::Combination vk;
};

std::vector<Scene> listedScenes() {
    std::vector<Scene> scenes;
    for (const auto& scene : e2e::scenes()) {
        Scene row;
        bool upper = true;
        for (char c : scene) {
            if (c == ' ')
                upper = true;
            else {
                row.name += upper ? char(std::toupper(static_cast<unsigned char>(c))) : c;
                upper = false;
            }
        }
        for (const auto& combination : e2e::combinations())
            if (combination.scene == scene && !combination.multithreaded)
                (combination.gl() ? row.gl : row.vk) = combination;
        scenes.push_back(row);
    }
    return scenes;
}

void PrintTo(const Scene& scene, std::ostream* os) { *os << scene.name; }

class BothApis : public ::testing::TestWithParam<Scene> {};

e2e::Screenshot pictureOf(const e2e::Combination& combination) {
    const std::string& api = combination.api;
    // Held still with the same seed, every frame of both APIs shows the same
    // moment of the scene, whenever the picture is taken.
    // The run lasts until its picture is taken, then its window is closed:
    // no frame is drawn for nothing, and no picture is missed. Not a
    // benchmark: closed within its warm-up, one would measure nothing and fail.
    std::vector<std::string> args = combination.args;
    args.insert(args.end(), {"-seed", "1", "-still"});
    e2e::RunOptions options{args, {}, 300.0, " | "};
    options.closeWhenTitleContains = " | ";
    const auto result = e2e::runApiduel(options);
    EXPECT_TRUE(result.closeRequested) << api << ": " << e2e::describeEnd(result);
    EXPECT_EQ(e2e::describeEnd(result), "exit 0") << api;
    EXPECT_EQ(result.err, "") << api;
    EXPECT_TRUE(result.screenshot.taken) << api << ": " << result.screenshotAttempts;
    return result.screenshot;
}

// Both pictures show the scene at the same moment, its start (-still): the
// balls where the seed puts them, the observer and the camera at their
// starting places. A picture shows the frame on screen when the window's
// title first gives a frame time, the end of the first second's frames (the
// title is in the failure messages): which frame that is depends on the
// machine's speed, and -still makes every frame, the first among them, the
// scene's start. What
// differs is the two APIs' drawing: Vulkan clears the balls and the terrain
// to black, and the rasterizers differ in detail. Stated tolerances: drawn
// shares within 20 % of each other, palettes overlapping by at least 75 %
// (8 x 8 x 8 colour bins; the same scene scores 0.96 to 0.98 here), also in
// each half of the window, and lit and shadowed floor within 4 percentage
// points.
// The right way up: the share of the drawn pixels in the top half within 6
// percentage points (here the balls 0.50 in both APIs, the terrain 0.72 and
// 0.71, the shadow scene 0.43 and 0.43; upside down the terrain and the
// shadow scene would have 0.28 and 0.57), and for the balls a pixel brighter
// than the one below it on average in both (here by 0.6 to 0.8 of 255;
// upside down it is as much darker).
TEST_P(BothApis, DrawTheSceneAlikeAndTheRightWayUp) {
    const auto& row = GetParam();
    ASSERT_FALSE(row.gl.args.empty() || row.vk.args.empty()) << "the scene needs an OpenGL and a Vulkan test";
    const auto& scene = e2e::forScene(scenePictures, row.gl.scene);
    const auto vulkanClear = e2e::clearOf(row.vk);
    const auto gl = pictureOf(row.gl);
    const auto vk = pictureOf(row.vk);
    ASSERT_TRUE(gl.taken && vk.taken);
    SCOPED_TRACE("pictures taken at the titles \"" + gl.title + "\" (GL) and \"" + vk.title + "\" (VK)");

    const double glDrawn = e2e::drawnShare(gl, e2e::greyClear);
    const double vkDrawn = e2e::drawnShare(vk, vulkanClear);
    if (scene.compareDrawnShare) {
        EXPECT_NEAR(vkDrawn / glDrawn, 1.0, 0.2) << "GL " << glDrawn << ", VK " << vkDrawn;
    }
    for (auto part : {e2e::Part::Whole, e2e::Part::Top, e2e::Part::Bottom})
        EXPECT_GE(e2e::paletteOverlap(gl, e2e::greyClear, vk, vulkanClear, part), 0.75)
            << (part == e2e::Part::Whole ? "whole window"
                : part == e2e::Part::Top ? "top half"
                                         : "bottom half");
    if (scene.compareFloor) {
        EXPECT_NEAR(e2e::share(vk, e2e::litFloor), e2e::share(gl, e2e::litFloor), 0.04);
        EXPECT_NEAR(e2e::share(vk, e2e::shadowedFloor), e2e::share(gl, e2e::shadowedFloor), 0.04);
    }
    EXPECT_NEAR(e2e::topShare(vk, vulkanClear), e2e::topShare(gl, e2e::greyClear), 0.06)
        << "share of the drawn pixels in the top half, VK against GL";
    if (scene.litFromAbove) {
        EXPECT_GT(e2e::litFromAbove(gl, e2e::greyClear), 0.2) << "GL";
        EXPECT_GT(e2e::litFromAbove(vk, vulkanClear), 0.2) << "VK";
    }
}

INSTANTIATE_TEST_SUITE_P(Table, BothApis, ::testing::ValuesIn(listedScenes()),
                         [](const auto& info) { return info.param.name; });

} // namespace
