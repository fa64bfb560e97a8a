// The Vulkan that draws nothing (tests/nodraw), on which scripts/overhead.sh
// measures the program's own cost per draw: asked for from the environment,
// every Vulkan combination runs on it cleanly, its frames show the clear
// colour alone (no draw reached the driver), and the run's JSON names the
// layer. Its manifest folder alone, without the layer's name, loads nothing.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "CheckedJson.h"
#include "ChildEnvironment.h"
#include "Combinations.h"
#include "Labels.h"
#include "ProcessRunner.h"
#include "SceneChecks.h"
#include "TempFiles.h"

namespace {

const char* const layerName = "VK_LAYER_APIDUEL_nodraw";

e2e::Variables manifestFolderOnly() { return {{"VK_ADD_LAYER_PATH", APIDUEL_NODRAW_LAYER_DIR}}; }

e2e::Variables noDrawLayer() {
    auto env = manifestFolderOnly();
    env.emplace_back("VK_INSTANCE_LAYERS", layerName);
    return env;
}

std::vector<e2e::Combination> vulkanCombinations() {
    std::vector<e2e::Combination> vulkan;
    for (const auto& combination : e2e::combinations())
        if (!combination.gl())
            vulkan.push_back(combination);
    return vulkan;
}

std::vector<std::string> layerNames(const nlohmann::json& json) {
    std::vector<std::string> names;
    for (const auto& layer : json["vulkan_layers"])
        names.push_back(layer["name"]);
    return names;
}

class NoDrawVulkan : public ::testing::TestWithParam<e2e::Combination> {};

TEST_P(NoDrawVulkan, RunsCleanlyShowsOnlyTheClearAndIsRecorded) {
    const auto& c = GetParam();
    const std::string dir = e2e::freshDirectory();
    std::vector<std::string> args = c.args;
    // Long enough for the window's title to show a frame time.
    args.insert(args.end(), {"-benchmark", "-time", "2", "-json", dir + "/run.json"});
    const auto result = e2e::runApiduelForScreenshot({args, noDrawLayer(), 300.0, " | "});

    ASSERT_FALSE(result.timedOut);
    EXPECT_EQ(e2e::describeEnd(result), "exit 0");
    EXPECT_EQ(result.err, "");
    const auto json = e2e::checkedJson(dir + "/run.json");
    EXPECT_EQ(json["run"]["completed"], true);
    EXPECT_GT(json["measured"]["draws_per_frame"].get<double>(), 0.0) << "the program still records its draws";
    ASSERT_EQ(json["vulkan_layers"].size(), 1u) << json["vulkan_layers"];
    const auto& layer = json["vulkan_layers"][0];
    EXPECT_EQ(layer["name"], layerName);
    EXPECT_EQ(layer["implicit"], false);
    EXPECT_EQ(std::filesystem::path(layer["library"].get<std::string>()).parent_path(),
              std::filesystem::canonical(std::filesystem::path(APIDUEL_NODRAW_LAYER_DIR).parent_path()));
    // The render passes' clears reach the driver, the draws do not.
    ASSERT_TRUE(result.screenshot.taken) << result.screenshotAttempts;
    const auto clear = e2e::clearOf(c);
    EXPECT_EQ(result.screenshot.countPixelsDifferentFrom(clear.r, clear.g, clear.b, 8), 0u);
}

INSTANTIATE_TEST_SUITE_P(Table, NoDrawVulkan, ::testing::ValuesIn(vulkanCombinations()),
                         e2e::RowNames<e2e::Combination>{"NoDrawVulkan"});

// The same terrain frames with the layer's manifest folder given and the
// layer named, and with the folder alone: only the first loads it. (That it
// takes the drawing away the pictures above show; how much faster its frames
// are is for scripts/overhead.sh --vulkan to measure, not for a test.)
TEST(NoDrawVulkan, IsLoadedOnlyWhenNamed) {
    const auto run = [](const e2e::Variables& env) {
        const std::string dir = e2e::freshDirectory();
        const auto result = e2e::runApiduel(
            {{"-t", "2", "-api", "vk", "-benchmark", "-frames", "3", "-json", dir + "/run.json"}, env, 300.0, ""});
        EXPECT_EQ(e2e::describeEnd(result), "exit 0");
        EXPECT_EQ(result.err, "");
        return e2e::checkedJson(dir + "/run.json");
    };
    const auto unnamed = run(manifestFolderOnly());
    const auto named = run(noDrawLayer());
    EXPECT_EQ(layerNames(unnamed), std::vector<std::string>{});
    EXPECT_EQ(layerNames(named), std::vector<std::string>{layerName});
}

} // namespace
