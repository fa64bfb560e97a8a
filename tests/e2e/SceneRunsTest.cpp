// Every test/API combination as a user starts it, under its API's checker
// (Mesa's error reporting, the validation layer with its synchronisation
// checks): report, exit status, silent checker, a picture of the scene and
// the frame-time title. Then each scene drawn by both APIs: the two pictures
// must look alike, the right way up.
#include <map>
#include <regex>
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
    std::string frames;
    void (*checkGl)(const e2e::Screenshot&);
    void (*checkVk)(const e2e::Screenshot&);
};

// Every run measures a number of frames, whatever the machine's speed: more
// than the swapchain's three images, and for the faster scenes more, so that
// the run lasts a while after the title first shows the frame time (after
// the first frame), for the picture to be taken. Frames on llvmpipe here
// take about 0.9 s (test 1), 0.2 s (test 2) and 0.1 s (test 3) in OpenGL,
// and under synchronisation validation about 3 s, 0.6 s and 0.2 s in Vulkan.
const std::map<std::string, SceneRun> sceneRuns = {
    {"balls", {"4", expectDrawnOverGrey<100000>, expectVkBalls}},
    {"terrain", {"12", expectDrawnOverGrey<120000>, expectVkTerrain}},
    {"shadow mapping", {"24", expectShadows, expectVkShadows}},
};

class Runs : public ::testing::TestWithParam<e2e::Combination> {};

TEST_P(Runs, ReportCleanlyUnderTheCheckerAndShowTheScene) {
    const auto& run = GetParam();
    const auto& scene = e2e::forScene(sceneRuns, run.scene);
    const bool gl = run.gl();
    const std::string dir = e2e::freshDirectory();
    std::vector<std::string> args = run.args;
    args.insert(args.end(), {"-benchmark", "-frames", scene.frames, "-json", dir + "/run.json"});
    const auto result =
        e2e::runApiduelForScreenshot({args, gl ? e2e::mesaErrors() : e2e::vulkanValidation(), 300.0, " | "});

    ASSERT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitStatus, 0);
    // Mesa writes every GL error to standard error; the layer writes its
    // findings to standard output, where the report must then differ.
    EXPECT_EQ(result.err, "") << "no error and no diagnostic may be written";

    // The hardware block, the test block, then the statistics and nothing else.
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

    // The run measured the frames it asked for, more than the swapchain has
    // images: each image, its fence and its command buffers were used again.
    const auto json = e2e::checkedJson(dir + "/run.json");
    EXPECT_EQ(json["run"]["ended_by"], "frame limit");
    EXPECT_EQ(json["measured"]["frames"], json["run"]["frame_limit"]);
    if (!gl) {
        EXPECT_GT(json["measured"]["frames"].get<int>(), json["window"]["image_count"].get<int>());
    }
}

INSTANTIATE_TEST_SUITE_P(Table, Runs, ::testing::ValuesIn(e2e::combinations()),
                         e2e::RowNames<e2e::Combination>{"Runs"});

struct Scene {
    std::string name;
    std::string testNumber;
    std::string frames;
    e2e::Rgb vulkanClear;
    bool compareDrawnShare;
    bool compareFloor;
    // The light comes from above, and each ball's upper pixels are the
    // brighter: the only cue to the balls' orientation, as the cube of balls
    // divides evenly between the two halves.
    bool litFromAbove;
};

void PrintTo(const Scene& scene, std::ostream* os) { *os << scene.name; }

class BothApis : public ::testing::TestWithParam<Scene> {};

e2e::Screenshot pictureOf(const std::string& api, const Scene& scene) {
    // Held still with the same seed, every frame of both APIs shows the same
    // moment of the scene, whenever the picture is taken.
    const auto result = e2e::runApiduelForScreenshot(
        {{"-t", scene.testNumber, "-api", api, "-seed", "1", "-still", "-benchmark", "-frames", scene.frames},
         {},
         300.0,
         " | "});
    EXPECT_EQ(result.exitStatus, 0) << api;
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
    const auto& scene = GetParam();
    const auto gl = pictureOf("gl", scene);
    const auto vk = pictureOf("vk", scene);
    ASSERT_TRUE(gl.taken && vk.taken);
    SCOPED_TRACE("pictures taken at the titles \"" + gl.title + "\" (GL) and \"" + vk.title + "\" (VK)");

    const double glDrawn = e2e::drawnShare(gl, e2e::greyClear);
    const double vkDrawn = e2e::drawnShare(vk, scene.vulkanClear);
    if (scene.compareDrawnShare) {
        EXPECT_NEAR(vkDrawn / glDrawn, 1.0, 0.2) << "GL " << glDrawn << ", VK " << vkDrawn;
    }
    for (auto part : {e2e::Part::Whole, e2e::Part::Top, e2e::Part::Bottom})
        EXPECT_GE(e2e::paletteOverlap(gl, e2e::greyClear, vk, scene.vulkanClear, part), 0.75)
            << (part == e2e::Part::Whole ? "whole window"
                : part == e2e::Part::Top ? "top half"
                                         : "bottom half");
    if (scene.compareFloor) {
        EXPECT_NEAR(e2e::share(vk, e2e::litFloor), e2e::share(gl, e2e::litFloor), 0.04);
        EXPECT_NEAR(e2e::share(vk, e2e::shadowedFloor), e2e::share(gl, e2e::shadowedFloor), 0.04);
    }
    EXPECT_NEAR(e2e::topShare(vk, scene.vulkanClear), e2e::topShare(gl, e2e::greyClear), 0.06)
        << "share of the drawn pixels in the top half, VK against GL";
    if (scene.litFromAbove) {
        EXPECT_GT(e2e::litFromAbove(gl, e2e::greyClear), 0.2) << "GL";
        EXPECT_GT(e2e::litFromAbove(vk, scene.vulkanClear), 0.2) << "VK";
    }
}

INSTANTIATE_TEST_SUITE_P(Table, BothApis,
                         ::testing::Values(Scene{"Balls", "1", "4", e2e::blackClear, true, false, true},
                                           Scene{"Terrain", "2", "12", e2e::blackClear, true, false, false},
                                           Scene{"ShadowMapping", "3", "24", e2e::greyClear, true, true, false}),
                         [](const auto& info) { return info.param.name; });

} // namespace
