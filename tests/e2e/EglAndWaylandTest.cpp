// OpenGL through EGL, and both APIs in a Wayland session: the shadow scene
// under its API's checker, in an EGL context on the X server (-egl), and in
// a headless weston with Debian's GLFW for Wayland. Each run: exit status,
// report, silent checker, the context's API in the JSON, and a picture of
// the scene (weston's screenshooter on Wayland).
#include <chrono>
#include <thread>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "CheckedJson.h"
#include "Checkers.h"
#include "Combinations.h"
#include "ProcessRunner.h"
#include "ReportFormat.h"
#include "SceneChecks.h"
#include "TempFiles.h"
#include "Weston.h"

namespace {

// The frames each run measures after its warm-up second: about 0.1 s each
// in OpenGL on llvmpipe and 0.2 s in Vulkan under synchronisation
// validation, long enough for a picture.
const std::string frames = "12";

const e2e::Combination& shadowScene(const std::string& api) {
    for (const auto& c : e2e::combinations())
        if (c.scene == "shadow mapping" && c.api == api && !c.multithreaded)
            return c;
    throw std::runtime_error("no single-threaded shadow scene in -list for " + api);
}

std::string escaped(const std::string& text) {
    return std::regex_replace(text, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
}

std::vector<std::string> benchmarkArgs(const e2e::Combination& run, const std::string& json,
                                       std::vector<std::string> more) {
    std::vector<std::string> args = run.args;
    args.insert(args.end(), more.begin(), more.end());
    args.insert(args.end(), {"-benchmark", "-frames", frames, "-json", json});
    return args;
}

// Exit 0, nothing on standard error, the report's three blocks and nothing else.
void expectCleanReport(const e2e::Combination& run, const e2e::RunResult& result) {
    EXPECT_EQ(e2e::describeEnd(result), "exit 0");
    EXPECT_EQ(result.err, "");
    const std::string hardware = run.gl() ? e2e::glHardwareBlockPattern() : e2e::vkHardwareBlockPattern();
    const std::string head = hardware + escaped(e2e::testInformationBlock(run.title));
    std::smatch match;
    ASSERT_TRUE(std::regex_search(result.out, match, std::regex(head), std::regex_constants::match_continuous))
        << result.out;
    EXPECT_TRUE(std::regex_match(match.suffix().str(), e2e::statisticsBlock())) << result.out;
}

// The floor lit and in shadow, and most of the window drawn (both APIs clear
// the shadow scene to grey).
void expectShadowScene(const e2e::Screenshot& shot) {
    ASSERT_EQ(shot.width, 800);
    ASSERT_EQ(shot.height, 600);
    EXPECT_GT(e2e::drawnShare(shot, e2e::greyClear), 0.3);
    e2e::expectLitAndShadowedFloor(shot);
}

TEST(EglOnX11, OpenGlDrawsTheShadowSceneInAnEglContext) {
    const auto& run = shadowScene("gl");
    const std::string json = e2e::freshDirectory() + "/run.json";
    const auto result =
        e2e::runApiduelForScreenshot({benchmarkArgs(run, json, {"-egl"}), e2e::mesaErrors(), 180.0, " | "});
    expectCleanReport(run, result);
    ASSERT_TRUE(result.screenshot.taken) << result.screenshotAttempts;
    expectShadowScene(result.screenshot);
    const auto written = e2e::checkedJson(json);
    EXPECT_EQ(written["window"]["context_api"], "egl");
    // Mesa's software EGL on X11 allows the swap interval 1 alone, which
    // the 0 of a run without -present is clamped to.
    EXPECT_EQ(written["window"]["present_mode"], "swap interval 1");
}

// The pixels that differ from the other picture's by more than tolerance in any channel.
std::size_t pixelsDifferent(const e2e::Screenshot& a, const e2e::Screenshot& b, int tolerance) {
    std::size_t count = 0;
    for (std::size_t i = 0; i + 2 < a.rgb.size() && i + 2 < b.rgb.size(); i += 3)
        count += std::abs(a.rgb[i] - b.rgb[i]) > tolerance || std::abs(a.rgb[i + 1] - b.rgb[i + 1]) > tolerance ||
                 std::abs(a.rgb[i + 2] - b.rgb[i + 2]) > tolerance;
    return count;
}

// One weston for the suite's runs, and the picture of its desktop (the
// shell's background and panel) without a window.
class Wayland : public ::testing::TestWithParam<std::string> {
protected:
    static void SetUpTestSuite() {
        weston = std::make_unique<e2e::Weston>();
        // The shell draws its desktop once its client is up (black before),
        // fading it in: the desktop is the first picture, not black, that
        // the next one repeats to the last bit in 99 % of its pixels (the
        // panel's clock may change).
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        std::string why;
        e2e::Screenshot previous;
        while (std::chrono::steady_clock::now() < end) {
            e2e::Screenshot shot;
            if (weston->screenshot(shot, why)) {
                const bool drawn = shot.countPixelsDifferentFrom(0, 0, 0, 8) > shot.rgb.size() / 3 / 2;
                if (drawn && previous.taken && pixelsDifferent(shot, previous, 0) < shot.rgb.size() / 3 / 100) {
                    desktop = std::move(shot);
                    return;
                }
                previous = std::move(shot);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        desktopMissing = "the desktop was not drawn within 20 s: " + why + weston->log();
    }
    static void TearDownTestSuite() { weston.reset(); }
    static std::unique_ptr<e2e::Weston> weston;
    static e2e::Screenshot desktop;
    static std::string desktopMissing;
};

std::unique_ptr<e2e::Weston> Wayland::weston;
e2e::Screenshot Wayland::desktop;
std::string Wayland::desktopMissing;

// The window covers the output (-fullscreen: GLFW draws no decorations
// then), so the output's picture is the window's: the first picture of
// which most differs from the desktop.
TEST_P(Wayland, DrawsTheShadowScene) {
    ASSERT_TRUE(desktop.taken) << desktopMissing;
    const auto& run = shadowScene(GetParam());
    const std::string json = e2e::freshDirectory() + "/run.json";
    e2e::Variables env = weston->session();
    for (const auto& variable : run.gl() ? e2e::mesaErrors() : e2e::vulkanValidation())
        env.push_back(variable);
    e2e::RunOptions options{benchmarkArgs(run, json, {"-fullscreen"}), env, 180.0, ""};
    e2e::Screenshot picture;
    std::string attempts;
    options.whileRunning = [&] {
        if (picture.taken)
            return;
        e2e::Screenshot shot;
        std::string why;
        if (!weston->screenshot(shot, why)) {
            attempts += why + "\n";
            return;
        }
        if (pixelsDifferent(shot, desktop, 8) > shot.rgb.size() / 3 / 2)
            picture = std::move(shot);
    };
    const auto result = e2e::runApiduel(options);
    expectCleanReport(run, result);
    ASSERT_TRUE(picture.taken) << attempts << weston->log();
    expectShadowScene(picture);
    const auto written = e2e::checkedJson(json);
    EXPECT_EQ(written["window"]["context_api"], run.gl() ? nlohmann::json("egl") : nlohmann::json(nullptr));
    EXPECT_EQ(written["session"]["wayland_display"], env.front().second);
    EXPECT_EQ(written["window"]["surface_width"], 800);
}

INSTANTIATE_TEST_SUITE_P(Table, Wayland, ::testing::Values("gl", "vk"),
                         [](const auto& info) { return info.param == "gl" ? "OpenGl" : "Vulkan"; });

} // namespace
