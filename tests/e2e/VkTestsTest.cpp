// The six Vulkan runs as a user starts them, under the validation layer with
// its synchronisation checks: report, exit status, silent layer, a picture
// of the scene and the frame-time title. Then each scene drawn by both APIs:
// the two pictures must look alike.
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ProcessRunner.h"
#include "ReportFormat.h"
#include "SceneChecks.h"

namespace {

const std::vector<std::pair<std::string, std::string>> validation = {
    {"VK_INSTANCE_LAYERS", "VK_LAYER_KHRONOS_validation"},
    {"VK_LAYER_ENABLES", "VK_VALIDATION_FEATURE_ENABLE_SYNCHRONIZATION_VALIDATION_EXT"},
};

bool isBlack(int r, int g, int b) { return r < 8 && g < 8 && b < 8; }

// The balls fill the middle of the window; the clear colour shows around the cube.
void expectBalls(const e2e::Screenshot& shot) {
    EXPECT_GT(e2e::drawnShare(shot, e2e::blackClear), 0.2);
    EXPECT_GT(double(shot.countPixels(isBlack)) / double(shot.width * shot.height), 0.1);
}

// The wireframe covers about 40 % of the window, the sky above it is clear.
void expectTerrain(const e2e::Screenshot& shot) {
    EXPECT_GT(e2e::drawnShare(shot, e2e::blackClear), 0.25);
    EXPECT_GT(double(shot.countPixels(isBlack)) / double(shot.width * shot.height), 0.3);
}

struct VkRun {
    std::string name;
    std::vector<std::string> args;
    std::string title;
    void (*checkScene)(const e2e::Screenshot&);
};

void PrintTo(const VkRun& run, std::ostream* os) { *os << run.name; }

class VkRuns : public ::testing::TestWithParam<VkRun> {};

TEST_P(VkRuns, ReportCleanlyUnderValidationAndShowTheScene) {
    const auto& run = GetParam();
    const auto result = e2e::runApiduelForScreenshot({run.args, validation, 300.0, " | "});

    ASSERT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitStatus, 0);
    // The layer writes its findings to either stream; any finding fails.
    EXPECT_EQ(result.err, "");

    const auto outLines = e2e::lines(result.out);
    ASSERT_GE(outLines.size(), 12u) << result.out.substr(0, 4000);
    const std::string version = R"([0-9]+\.[0-9]+\.[0-9]+)";
    const std::vector<std::string> information = {
        "Hardware/software information",
        "=============================",
        R"(  Vendor:           UNKNOWN \(ID: 65541\))",
        R"(  Device:           llvmpipe .+ \(ID: [0-9]+\))",
        "  Device type:      Cpu",
        "  API version:      " + version,
        "  Driver version:   " + version,
        "",
        "Test information",
        "================",
        R"(  Name: \[VK\] )" + run.title,
        "",
    };
    for (std::size_t i = 0; i < information.size(); ++i)
        EXPECT_TRUE(std::regex_match(outLines[i], std::regex(information[i]))) << "line " << i << ": " << outLines[i];
    std::string statistics;
    for (std::size_t i = information.size(); i < outLines.size(); ++i)
        statistics += outLines[i] + "\n";
    EXPECT_TRUE(std::regex_match(statistics, e2e::statisticsBlock())) << statistics.substr(0, 4000);

    bool suffixShown = false;
    for (const auto& title : result.titlesSeen)
        suffixShown = suffixShown || std::regex_match(title, e2e::titleWithFrameTime("[VK] " + run.title));
    EXPECT_TRUE(suffixShown) << ::testing::PrintToString(result.titlesSeen);

    ASSERT_TRUE(result.screenshot.taken) << result.screenshotAttempts;
    EXPECT_EQ(result.screenshot.width, 800);
    EXPECT_EQ(result.screenshot.height, 600);
    run.checkScene(result.screenshot);
}

// Frames under synchronisation validation take about 3 s (balls), 0.6 s
// (terrain) and 0.2 s (shadows) here; the limits leave several frames after
// the warm-up, enough to reuse every swapchain image and its fence, even
// after a first frame that took several seconds.
INSTANTIATE_TEST_SUITE_P(
    Table, VkRuns,
    ::testing::Values(
        VkRun{"SimpleBalls", {"-t", "1", "-api", "vk", "-benchmark", "-time", "12"}, "SimpleBallsSceneTest", expectBalls},
        VkRun{"MultithreadedBalls", {"-t", "1", "-api", "vk", "-m", "-benchmark", "-time", "12"},
              "MultithreadedBallsSceneTest", expectBalls},
        VkRun{"Terrain", {"-t", "2", "-api", "vk", "-benchmark", "-time", "6"}, "TerrainSceneTest", expectTerrain},
        VkRun{"MultithreadedTerrain", {"-t", "2", "-api", "vk", "-m", "-benchmark", "-time", "6"},
              "MultithreadedTerrainSceneTest", expectTerrain},
        VkRun{"ShadowMapping", {"-t", "3", "-api", "vk", "-benchmark", "-time", "6"}, "ShadowMappingSceneTest",
              e2e::expectLitAndShadowedFloor},
        VkRun{"MultithreadedShadowMapping", {"-t", "3", "-api", "vk", "-m", "-benchmark", "-time", "6"},
              "MultithreadedShadowMappingSceneTest", e2e::expectLitAndShadowedFloor}),
    [](const auto& info) { return info.param.name; });

struct Scene {
    std::string name;
    std::string testNumber;
    std::string timeLimit;
    e2e::Rgb vulkanClear;
    bool compareDrawnShare;
    bool compareFloor;
};

void PrintTo(const Scene& scene, std::ostream* os) { *os << scene.name; }

class BothApis : public ::testing::TestWithParam<Scene> {};

e2e::Screenshot pictureOf(const std::string& api, const Scene& scene) {
    const auto result = e2e::runApiduelForScreenshot(
        {{"-t", scene.testNumber, "-api", api, "-benchmark", "-time", scene.timeLimit}, {}, 300.0, " | "});
    EXPECT_EQ(result.exitStatus, 0) << api;
    EXPECT_EQ(result.err, "") << api;
    EXPECT_TRUE(result.screenshot.taken) << api << ": " << result.screenshotAttempts;
    return result.screenshot;
}

// Both pictures are taken when the title first shows the frame time, so a
// second or two into the run; the balls start at random places, and the
// terrain's detail and the shadow scene's camera move with time. The
// terrain's drawn share changes along the observer's orbit (0.43 against 0.31
// when a loaded machine took the two pictures at different points of it), so
// only its palette is compared. Stated tolerances: drawn shares within 20 %
// of each other, palettes overlapping
// by at least 75 % (8 x 8 x 8 colour bins; the same scene scores 0.96 to
// 0.98 here, the shadow scene seen from two points of its orbit 0.82), and
// lit and shadowed floor within 4 percentage points.
TEST_P(BothApis, DrawTheSceneAlike) {
    const auto& scene = GetParam();
    const auto gl = pictureOf("gl", scene);
    const auto vk = pictureOf("vk", scene);
    ASSERT_TRUE(gl.taken && vk.taken);

    const double glDrawn = e2e::drawnShare(gl, e2e::greyClear);
    const double vkDrawn = e2e::drawnShare(vk, scene.vulkanClear);
    if (scene.compareDrawnShare) {
        EXPECT_NEAR(vkDrawn / glDrawn, 1.0, 0.2) << "GL " << glDrawn << ", VK " << vkDrawn;
    }
    EXPECT_GE(e2e::paletteOverlap(gl, e2e::greyClear, vk, scene.vulkanClear), 0.75);
    if (scene.compareFloor) {
        EXPECT_NEAR(e2e::share(vk, e2e::litFloor), e2e::share(gl, e2e::litFloor), 0.04);
        EXPECT_NEAR(e2e::share(vk, e2e::shadowedFloor), e2e::share(gl, e2e::shadowedFloor), 0.04);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, BothApis,
                         ::testing::Values(Scene{"Balls", "1", "8", e2e::blackClear, true, false},
                                           Scene{"Terrain", "2", "4", e2e::blackClear, false, false},
                                           Scene{"ShadowMapping", "3", "4", e2e::greyClear, true, true}),
                         [](const auto& info) { return info.param.name; });

} // namespace
