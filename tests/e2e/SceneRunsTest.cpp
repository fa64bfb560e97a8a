// The four OpenGL runs as a user starts them, under Mesa's error reporting:
// report format, exit status, empty standard error, a picture of the scene
// and the frame-time title.
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ProcessRunner.h"
#include "ReportFormat.h"
#include "SceneChecks.h"

namespace {

// Mesa then writes every GL error as "Mesa: User error: ..." to standard error.
const std::pair<std::string, std::string> mesaErrors{"MESA_DEBUG", "context"};

constexpr int clearChannel = 26; // the clear colour 0.1 of every OpenGL test

// Checks the report: hardware block, test block, then (in benchmark mode)
// the statistics and nothing else.
void expectReport(const std::string& out, const std::string& title, bool benchmark) {
    std::smatch hardware;
    ASSERT_TRUE(std::regex_search(out, hardware, std::regex(e2e::glHardwareBlockPattern()),
                                  std::regex_constants::match_continuous))
        << out;
    const std::string rest = hardware.suffix();
    const std::string information = e2e::testInformationBlock(title);
    ASSERT_EQ(rest.substr(0, information.size()), information) << out;
    const std::string statistics = rest.substr(information.size());
    if (benchmark)
        EXPECT_TRUE(std::regex_match(statistics, e2e::statisticsBlock())) << out;
    else
        EXPECT_EQ(statistics, "") << out;
}

bool sawTitleWithFrameTime(const e2e::RunResult& result, const std::string& title) {
    for (const auto& seen : result.titlesSeen)
        if (std::regex_match(seen, e2e::titleWithFrameTime(title)))
            return true;
    return false;
}

std::size_t drawnPixels(const e2e::Screenshot& shot) {
    return shot.countPixelsDifferentFrom(clearChannel, clearChannel, clearChannel, 8);
}

struct GlRun {
    const char* name;
    std::vector<std::string> args;
    std::string title;
    std::size_t minimumDrawnPixels; // of 800 x 600
    void (*checkScene)(const e2e::Screenshot&) = nullptr;
};

void PrintTo(const GlRun& run, std::ostream* os) { *os << run.name; }

class GlRuns : public ::testing::TestWithParam<GlRun> {};

TEST_P(GlRuns, ReportCleanlyAndShowTheScene) {
    const auto& run = GetParam();
    const auto result = e2e::runApiduelForScreenshot({run.args, {mesaErrors}, 120.0, " | "});
    ASSERT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.err, "") << "no GL error and no diagnostic may be written";
    expectReport(result.out, run.title, true);
    EXPECT_TRUE(sawTitleWithFrameTime(result, run.title)) << ::testing::PrintToString(result.titlesSeen);
    ASSERT_TRUE(result.screenshot.taken) << result.screenshotAttempts;
    EXPECT_EQ(result.screenshot.width, 800);
    EXPECT_EQ(result.screenshot.height, 600);
    EXPECT_GT(drawnPixels(result.screenshot), run.minimumDrawnPixels);
    if (run.checkScene)
        run.checkScene(result.screenshot);
}

// Frames on llvmpipe here take about 0.9 s (test 1), 0.2 s (test 2) and
// 0.1 s (test 3), but the first frame, timed from the window's creation and
// compiling the driver's shaders, now and then takes several seconds. The
// title first shows the frame time after the first frame, and a first frame
// longer than the whole limit ends the run at once; the limits leave room for
// frames after a slow first one, so that the title can be seen and the
// picture taken.
INSTANTIATE_TEST_SUITE_P(
    Table, GlRuns,
    ::testing::Values(
        GlRun{"SimpleBalls", {"-t", "1", "-api", "gl", "-benchmark", "-time", "12"}, "[GL] SimpleBallsSceneTest", 100000},
        GlRun{"MultithreadedBalls", {"-t", "1", "-api", "gl", "-m", "-benchmark", "-time", "12"},
              "[GL] MultithreadedBallsSceneTest", 100000},
        GlRun{"Terrain", {"-t", "2", "-api", "gl", "-benchmark", "-time", "6"}, "[GL] TerrainSceneTest", 120000},
        GlRun{"ShadowMapping", {"-t", "3", "-api", "gl", "-benchmark", "-time", "6"}, "[GL] ShadowMappingSceneTest",
              150000, e2e::expectLitAndShadowedFloor}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
