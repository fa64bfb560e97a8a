// What the harness promises the other tests: the checkers are on, every
// program started gets only the environment it should, and a run repeated
// for a missed picture is reported.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include <stdlib.h>

#include <gtest/gtest.h>

#include "Checkers.h"
#include "ChildEnvironment.h"
#include "ProcessRunner.h"

namespace {

namespace fs = std::filesystem;

// Each fails with its checker's message when the checker did not report its
// canary's errors in this run; so does every test that runs under it.
TEST(CheckerCanaries, MesaReportsAnOpenGlError) { e2e::requireChecker(e2e::Checker::MesaErrors); }

TEST(CheckerCanaries, TheValidationLayerReportsAnErrorAndAHazard) {
    e2e::requireChecker(e2e::Checker::VulkanValidation);
}

TEST(ChildEnvironment, KeepsOnlyAllowedVariablesAndAddsToSanitizerOptions) {
    const e2e::Variables inherited = {{"PATH", "/usr/bin"},
                                      {"VK_LOADER_DEBUG", "all"},
                                      {"MESA_DEBUG", "1"},
                                      {"WAYLAND_DISPLAY", "wayland-0"},
                                      {"VK_INSTANCE_LAYERS", "VK_LAYER_MESA_overlay"},
                                      {"ASAN_OPTIONS", "halt_on_error=1"},
                                      {"LD_PRELOAD", "/desktop/libhook.so"},
                                      {"DISPLAY", ":0"}};
    const e2e::Variables forced = {{"DISPLAY", ":7"}, {"LD_PRELOAD", "/stage/libkeep.so"}};
    const e2e::Variables test = {{"ASAN_OPTIONS", "verify_asan_link_order=0"},
                                 {"LD_PRELOAD", "/test/libfault.so"},
                                 {"VK_INSTANCE_LAYERS", "VK_LAYER_KHRONOS_validation"}};
    const e2e::Variables expected = {{"PATH", "/usr/bin"},
                                     {"ASAN_OPTIONS", "halt_on_error=1:verify_asan_link_order=0"},
                                     {"VK_LOADER_LAYERS_DISABLE", "~implicit~"},
                                     {"DISPLAY", ":7"},
                                     {"LD_PRELOAD", "/stage/libkeep.so:/test/libfault.so"},
                                     {"VK_INSTANCE_LAYERS", "VK_LAYER_KHRONOS_validation"}};
    EXPECT_EQ(e2e::childEnvironment(inherited, forced, test), expected);
}

std::map<std::string, std::string> environmentOf(const e2e::RunResult& result) {
    std::map<std::string, std::string> variables;
    for (const auto& line : e2e::lines(result.out))
        variables[line.substr(0, line.find('='))] = line.substr(line.find('=') + 1);
    return variables;
}

// What a desktop session may have set reaches no child.
TEST(ChildEnvironment, IsTheAllowListAndTheTestsVariablesOnly) {
    setenv("VK_LOADER_DEBUG", "all", 1);
    setenv("MESA_DEBUG", "1", 1);
    setenv("WAYLAND_DISPLAY", "wayland-0", 1);
    setenv("VK_LAYER_PATH", "/nowhere", 1);
    setenv("PATH", "/usr/bin:/bin", 1);
    const auto result = e2e::runApiduel({{}, {{"APIDUEL_TEST_VARIABLE", "1"}}, 60.0, "", "/usr/bin/env"});
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    const auto variables = environmentOf(result);
    EXPECT_EQ(variables.count("VK_LOADER_DEBUG"), 0u);
    EXPECT_EQ(variables.count("MESA_DEBUG"), 0u);
    EXPECT_EQ(variables.count("WAYLAND_DISPLAY"), 0u);
    EXPECT_EQ(variables.count("VK_LAYER_PATH"), 0u);
    EXPECT_EQ(variables.at("PATH"), "/usr/bin:/bin");
    EXPECT_EQ(variables.at("VK_LOADER_LAYERS_DISABLE"), "~implicit~");
    EXPECT_EQ(variables.at("LIBGL_ALWAYS_SOFTWARE"), "1");
    EXPECT_EQ(variables.at("APIDUEL_TEST_VARIABLE"), "1");
    const auto& allowed = e2e::allowedInherited();
    for (const auto& [name, value] : variables) {
        const bool known = std::find(allowed.begin(), allowed.end(), name) != allowed.end() ||
                           name == "APIDUEL_TEST_VARIABLE" || name == "DISPLAY" || name == "LD_PRELOAD" ||
                           name == "VK_LOADER_LAYERS_DISABLE" || name == "PYTHONDONTWRITEBYTECODE";
        bool driver = false;
        for (const auto& [driverName, driverValue] : e2e::softwareDriverEnvironment())
            driver = driver || name == driverName;
        EXPECT_TRUE(known || driver) << name << "=" << value;
    }
}

// A layer installed as implicit in the user's home directory (as overlays
// and capture tools install themselves) is not loaded into the children; the
// same run with implicit layers allowed shows that it would be.
TEST(ChildEnvironment, LoadsNoImplicitVulkanLayer) {
    std::string home = ::testing::TempDir() + "apiduel-home-XXXXXX";
    ASSERT_TRUE(mkdtemp(home.data()));
    const fs::path manifests = fs::path(home) / ".local/share/vulkan/implicit_layer.d";
    fs::create_directories(manifests);
    std::ofstream(manifests / "noisy.json") << R"({
  "file_format_version": "1.0.0",
  "layer": {"name": "VK_LAYER_APIDUEL_noisy", "type": "GLOBAL", "library_path": ")" APIDUEL_NOISY_LAYER R"(",
            "api_version": "1.0.0", "implementation_version": "1", "description": "announces itself",
            "disable_environment": {"APIDUEL_NOISY_LAYER_OFF": "1"}}
})";
    const std::string announcement = "apiduel noisy implicit layer loaded\n";
    const auto off = e2e::runApiduel({{"vk"}, {{"HOME", home}}, 120.0, "", APIDUEL_CHECKER_CANARY});
    const auto on = e2e::runApiduel(
        {{"vk"}, {{"HOME", home}, {"VK_LOADER_LAYERS_DISABLE", ""}}, 120.0, "", APIDUEL_CHECKER_CANARY});
    fs::remove_all(home);
    EXPECT_EQ(e2e::describeEnd(off), "exit 0");
    EXPECT_EQ(off.err, "");
    EXPECT_EQ(on.err, announcement) << "the layer would not have been loaded anyway";
}

// A clean run without a window (exit 0, nothing on standard error) misses
// its picture three times; each repeat is said in the test's output.
TEST(ScreenshotRetries, AreReportedInTheTestsOutput) {
    ::testing::internal::CaptureStdout();
    const auto result = e2e::runApiduelForScreenshot({{}, {}, 60.0, " | ", "/bin/true"});
    const std::string output = ::testing::internal::GetCapturedStdout();
    EXPECT_FALSE(result.screenshot.taken);
    EXPECT_NE(output.find("[ RETRY    ] run 1 took no picture (exit 0, titles seen:)"), std::string::npos) << output;
    EXPECT_NE(output.find("[ RETRY    ] run 2 took no picture (exit 0, titles seen:)"), std::string::npos) << output;
    EXPECT_NE(output.find("[ RETRIED  ] 3 runs for one picture; the last one took none either\n"), std::string::npos)
        << output;
}

} // namespace
