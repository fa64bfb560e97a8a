// Without -benchmark a run lasts until its window is closed. Closing it the
// way a window manager does (a WM_DELETE_WINDOW request) ends every
// combination cleanly: exit status 0, the hardware and test blocks and no
// statistics, nothing on standard error, under each API's error reporting.
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Checkers.h"
#include "Labels.h"
#include "ProcessRunner.h"
#include "ReportFormat.h"

namespace {

enum class Api { Gl, Vk };

struct CloseCase {
    const char* name;
    Api api;
    std::vector<std::string> args;
    const char* title;
};

void PrintTo(const CloseCase& c, std::ostream* os) { *os << c.name; }

std::string escaped(const std::string& text) {
    return std::regex_replace(text, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
}

class ClosingTheWindow : public ::testing::TestWithParam<CloseCase> {};

TEST_P(ClosingTheWindow, EndsTheRunCleanlyWithItsInformation) {
    const auto& c = GetParam();
    // Mesa writes every GL error to standard error; the layer every finding
    // to standard output, which must then differ.
    e2e::RunOptions options{c.args, c.api == Api::Gl ? e2e::mesaErrors() : e2e::vulkanValidation(), 180.0, ""};
    // Once the title shows a frame time, frames are being drawn.
    options.closeWhenTitleContains = " | ";
    const auto result = e2e::runApiduel(options);

    ASSERT_TRUE(result.closeRequested) << e2e::describeEnd(result) << "\n" << result.err;
    EXPECT_EQ(e2e::describeEnd(result), "exit 0");
    EXPECT_EQ(result.err, "");
    const std::string hardware = c.api == Api::Gl ? e2e::glHardwareBlockPattern() : e2e::vkHardwareBlockPattern();
    EXPECT_TRUE(std::regex_match(result.out, std::regex(hardware + escaped(e2e::testInformationBlock(c.title)))))
        << result.out;
}

INSTANTIATE_TEST_SUITE_P(
    Table, ClosingTheWindow,
    ::testing::Values(
        CloseCase{"GlSimpleBalls", Api::Gl, {"-t", "1", "-api", "gl"}, "[GL] SimpleBallsSceneTest"},
        CloseCase{"GlMultithreadedBalls", Api::Gl, {"-t", "1", "-api", "gl", "-m"}, "[GL] MultithreadedBallsSceneTest"},
        CloseCase{"GlTerrain", Api::Gl, {"-t", "2", "-api", "gl"}, "[GL] TerrainSceneTest"},
        CloseCase{"GlShadowMapping", Api::Gl, {"-t", "3", "-api", "gl"}, "[GL] ShadowMappingSceneTest"},
        CloseCase{"VkSimpleBalls", Api::Vk, {"-t", "1", "-api", "vk"}, "[VK] SimpleBallsSceneTest"},
        CloseCase{"VkMultithreadedBalls", Api::Vk, {"-t", "1", "-api", "vk", "-m"}, "[VK] MultithreadedBallsSceneTest"},
        CloseCase{"VkTerrain", Api::Vk, {"-t", "2", "-api", "vk"}, "[VK] TerrainSceneTest"},
        CloseCase{
            "VkMultithreadedTerrain", Api::Vk, {"-t", "2", "-api", "vk", "-m"}, "[VK] MultithreadedTerrainSceneTest"},
        CloseCase{"VkShadowMapping", Api::Vk, {"-t", "3", "-api", "vk"}, "[VK] ShadowMappingSceneTest"},
        CloseCase{"VkMultithreadedShadowMapping",
                  Api::Vk,
                  {"-t", "3", "-api", "vk", "-m"},
                  "[VK] MultithreadedShadowMappingSceneTest"}),
    e2e::RowNames<CloseCase>{"ClosingTheWindow"});

} // namespace
