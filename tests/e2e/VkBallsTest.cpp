#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ProcessRunner.h"
#include "ReportFormat.h"

namespace {

struct VkBallsCase {
    std::string name;
    std::vector<std::string> extraArgs;
    std::string title;
};

class VkBalls : public ::testing::TestWithParam<VkBallsCase> {};

bool isBlack(int r, int g, int b) {
    return r < 8 && g < 8 && b < 8;
}

// A short benchmark on lavapipe under the validation layer: a frame takes a
// second or two there, so -time 8 runs several frames past the warm-up,
// enough to reuse every swapchain image and its fence, even after a first
// frame that took several seconds.
TEST_P(VkBalls, RunsCleanUnderValidationAndShowsTheBalls) {
    const auto& c = GetParam();
    std::vector<std::string> args = {"-t", "1", "-api", "vk", "-benchmark", "-time", "8"};
    args.insert(args.end(), c.extraArgs.begin(), c.extraArgs.end());
    const auto result = e2e::runApiduelForScreenshot({args, {{"VK_INSTANCE_LAYERS", "VK_LAYER_KHRONOS_validation"}}, 180.0, " | "});

    EXPECT_FALSE(result.timedOut);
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
        R"(  Name: \[VK\] )" + c.title,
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
        suffixShown = suffixShown || std::regex_match(title, e2e::titleWithFrameTime("[VK] " + c.title));
    EXPECT_TRUE(suffixShown) << ::testing::PrintToString(result.titlesSeen);

    // The balls fill the middle of the window; the clear colour shows around the cube.
    ASSERT_TRUE(result.screenshot.taken) << result.screenshotAttempts;
    const std::size_t pixels = std::size_t(result.screenshot.width) * std::size_t(result.screenshot.height);
    EXPECT_GT(result.screenshot.countPixelsDifferentFrom(0, 0, 0, 40), pixels / 4);
    EXPECT_GT(result.screenshot.countPixels(isBlack), pixels / 10);
}

INSTANTIATE_TEST_SUITE_P(Table, VkBalls,
                         ::testing::Values(VkBallsCase{"SingleThreaded", {}, "SimpleBallsSceneTest"},
                                           VkBallsCase{"Multithreaded", {"-m"}, "MultithreadedBallsSceneTest"}),
                         [](const auto& info) { return info.param.name; });

} // namespace
