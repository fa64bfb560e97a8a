// Failing Vulkan calls, made to fail by a preloaded library: each is reported
// with the binding's call name and the result, ends the run with exit status
// 1 without a crash, and leaves no Vulkan object behind (the validation
// layer, which reports leaked objects when the device is destroyed, stays
// silent).
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "CheckedJson.h"
#include "Checkers.h"
#include "Labels.h"
#include "ProcessRunner.h"
#include "ReportFormat.h"
#include "SceneChecks.h"
#include "TempFiles.h"

namespace {

struct FaultCase {
    std::string name;
    std::string call;
    int result;
    int after; // calls of it that succeed first
    std::vector<std::string> args;
    std::string expectedError;
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

// A failure while the test is constructed (instance, device, window) reaches main.
std::string constructionFailure(int code, const std::string& message) {
    return "Caught std::system_error!\n"
           "  Code:    vk::Result:" +
           std::to_string(code) +
           "\n"
           "  Message: " +
           message + "\n";
}

// A failure in set-up is reported by the test runner.
std::string setUpFailure(const std::string& message) {
    return "Caught runtime exception during test execution!\n" + message + "\n";
}

// The fault library, under the validation layer.
e2e::Variables faultLibrary() {
    e2e::Variables env = {{"LD_PRELOAD", APIDUEL_FAULT_LIBRARY},
                          // A sanitizer's runtime would otherwise insist on coming first.
                          {"ASAN_OPTIONS", "verify_asan_link_order=0"}};
    env.insert(env.end(), e2e::vulkanValidation().begin(), e2e::vulkanValidation().end());
    return env;
}

class VulkanFaults : public ::testing::TestWithParam<FaultCase> {};

TEST_P(VulkanFaults, AreReportedByNameAndLeaveNothingBehind) {
    const auto& c = GetParam();
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"-benchmark", "-time", "0"});
    e2e::Variables env = faultLibrary();
    env.insert(env.end(), {{"APIDUEL_FAULT_CALL", c.call},
                           {"APIDUEL_FAULT_RESULT", std::to_string(c.result)},
                           {"APIDUEL_FAULT_AFTER", std::to_string(c.after)}});
    const auto result = e2e::runApiduel({args, env, 300.0, ""});
    ASSERT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitStatus, 1) << "-1 is a signal";
    EXPECT_EQ(result.err, c.expectedError);
    EXPECT_EQ(result.out, "") << "the validation layer writes its findings here";
}

constexpr int outOfHostMemory = -1;
constexpr int outOfDeviceMemory = -2;
constexpr int initializationFailed = -3;
constexpr int deviceLost = -4;
constexpr int timeout = 2; // VK_TIMEOUT

INSTANTIATE_TEST_SUITE_P(
    Table, VulkanFaults,
    ::testing::Values(
        FaultCase{"Instance",
                  "vkCreateInstance",
                  initializationFailed,
                  0,
                  {"-t", "1", "-api", "vk"},
                  constructionFailure(initializationFailed, "vk::createInstance: ErrorInitializationFailed")},
        FaultCase{"Device",
                  "vkCreateDevice",
                  deviceLost,
                  0,
                  {"-t", "2", "-api", "vk"},
                  constructionFailure(deviceLost, "vk::PhysicalDevice::createDevice: ErrorDeviceLost")},
        FaultCase{"Swapchain",
                  "vkCreateSwapchainKHR",
                  outOfDeviceMemory,
                  0,
                  {"-t", "3", "-api", "vk", "-m"},
                  constructionFailure(outOfDeviceMemory, "vk::Device::createSwapchainKHR: ErrorOutOfDeviceMemory")},
        FaultCase{"SwapchainImageView",
                  "vkCreateImageView",
                  outOfHostMemory,
                  1,
                  {"-t", "1", "-api", "vk"},
                  constructionFailure(outOfHostMemory, "vk::Device::createImageView: ErrorOutOfHostMemory")},
        // The three swapchain views succeed; the shadow map's fails in set-up.
        FaultCase{"DepthImageView",
                  "vkCreateImageView",
                  outOfHostMemory,
                  3,
                  {"-t", "3", "-api", "vk"},
                  setUpFailure("vk::Device::createImageView: ErrorOutOfHostMemory")},
        FaultCase{"DepthImage",
                  "vkCreateImage",
                  outOfDeviceMemory,
                  1,
                  {"-t", "3", "-api", "vk", "-m"},
                  setUpFailure("vk::Device::createImage: ErrorOutOfDeviceMemory")},
        // Half of the shadow scene's 801 vertex buffers exist by then.
        FaultCase{"Buffer",
                  "vkCreateBuffer",
                  outOfDeviceMemory,
                  801,
                  {"-t", "3", "-api", "vk"},
                  setUpFailure("vk::Device::createBuffer: ErrorOutOfDeviceMemory")},
        FaultCase{"Memory",
                  "vkAllocateMemory",
                  outOfDeviceMemory,
                  2,
                  {"-t", "2", "-api", "vk", "-m"},
                  setUpFailure("vk::Device::allocateMemory: ErrorOutOfDeviceMemory")},
        FaultCase{"ShaderModule",
                  "vkCreateShaderModule",
                  outOfHostMemory,
                  1,
                  {"-t", "2", "-api", "vk"},
                  setUpFailure("vk::Device::createShaderModule: ErrorOutOfHostMemory")},
        FaultCase{"Pipeline",
                  "vkCreateGraphicsPipelines",
                  outOfHostMemory,
                  1,
                  {"-t", "3", "-api", "vk"},
                  setUpFailure("vk::Device::createGraphicsPipeline: ErrorOutOfHostMemory")},
        FaultCase{"DescriptorPool",
                  "vkCreateDescriptorPool",
                  outOfHostMemory,
                  0,
                  {"-t", "3", "-api", "vk", "-m"},
                  setUpFailure("vk::Device::createDescriptorPool: ErrorOutOfHostMemory")},
        // The frame fences exist; the upload's fence fails.
        FaultCase{"Fence",
                  "vkCreateFence",
                  outOfHostMemory,
                  3,
                  {"-t", "1", "-api", "vk", "-m"},
                  setUpFailure("vk::Device::createFence: ErrorOutOfHostMemory")},
        // The primary pool and two of the workers' pools exist.
        FaultCase{"WorkerCommandPool",
                  "vkCreateCommandPool",
                  outOfHostMemory,
                  2,
                  {"-t", "2", "-api", "vk", "-m"},
                  setUpFailure("vk::Device::createCommandPool: ErrorOutOfHostMemory")},
        // An unlimited wait that ends without an image all the same.
        FaultCase{"AcquireTimeout",
                  "vkAcquireNextImageKHR",
                  timeout,
                  0,
                  {"-t", "3", "-api", "vk"},
                  setUpFailure("Error during acquiring next frame index: Timeout")},
        FaultCase{"RenderPass",
                  "vkCreateRenderPass",
                  outOfHostMemory,
                  1,
                  {"-t", "3", "-api", "vk"},
                  setUpFailure("vk::Device::createRenderPass: ErrorOutOfHostMemory")}),
    e2e::RowNames<FaultCase>{"VulkanFaults"});

// Without fillModeNonSolid the wireframe terrain cannot be drawn: its tests
// say so at set-up, and the other tests, which do not need it, still run on
// a device made without it.
const e2e::Label missingFeatureWorkers("MissingFeature", "OnlyTheTerrainTestsNeedFillModeNonSolid", "workers");

TEST(MissingFeature, OnlyTheTerrainTestsNeedFillModeNonSolid) {
    e2e::Variables env = faultLibrary();
    env.emplace_back("APIDUEL_HIDE_FILL_MODE_NON_SOLID", "1");
    for (const char* multithreaded : {"", "-m"}) {
        std::vector<std::string> args = {"-t", "2", "-api", "vk", "-benchmark", "-time", "0"};
        if (*multithreaded)
            args.push_back(multithreaded);
        const auto terrain = e2e::runApiduel({args, env, 300.0, ""});
        EXPECT_EQ(terrain.exitStatus, 1);
        EXPECT_EQ(terrain.err, setUpFailure("The wireframe terrain needs the device feature fillModeNonSolid, which "
                                            "this device lacks: ErrorFeatureNotPresent"));
    }
    const auto shadows = e2e::runApiduel({{"-t", "3", "-api", "vk", "-benchmark", "-time", "0"}, env, 300.0, ""});
    EXPECT_EQ(shadows.exitStatus, 0);
    EXPECT_EQ(shadows.err, "");
}

// What some devices and surfaces lack. Without D24S8 the shadow map and the
// depth buffer take the next candidate, each saying so, and the scene is drawn
// as ever. A surface that offers FIFO alone is refused without -present (a
// benchmark must not be held to the display's rate) and used with -present fifo.
TEST(DeviceAndSurfaceLimits, MissingD24S8AndFifoAlone) {
    const std::string dir = e2e::freshDirectory();
    e2e::Variables withoutD24S8 = faultLibrary();
    withoutD24S8.emplace_back("APIDUEL_HIDE_FORMAT", "129"); // VK_FORMAT_D24_UNORM_S8_UINT
    e2e::RunOptions still{
        {"-t", "3", "-api", "vk", "-seed", "1", "-still", "-benchmark", "-frames", "4", "-json", dir + "/still.json"},
        withoutD24S8,
        300.0,
        " | "};
    const auto drawn = e2e::runApiduelForScreenshot(still);
    EXPECT_EQ(e2e::describeEnd(drawn), "exit 0") << drawn.err;
    const std::string warning =
        "Warning: Selected depth format (D32Sfloat) differs from preffered D24UnormS8Uint. Performance might be "
        "slightly changed!";
    EXPECT_EQ(drawn.err, warning + warning) << "the shadow map's and the depth buffer's";
    ASSERT_TRUE(drawn.screenshot.taken) << drawn.screenshotAttempts;
    e2e::expectLitAndShadowedFloor(drawn.screenshot);
    EXPECT_EQ(e2e::checkedJson(dir + "/still.json")["shadow_map"]["depth_format"], "D32Sfloat");

    e2e::Variables fifoAlone = faultLibrary();
    fifoAlone.emplace_back("APIDUEL_ONLY_PRESENT_MODE", "2"); // VK_PRESENT_MODE_FIFO_KHR
    const auto refused = e2e::runApiduel({{"-t", "3", "-api", "vk", "-benchmark", "-time", "0"}, fifoAlone, 120.0, ""});
    EXPECT_EQ(e2e::describeEnd(refused), "exit 1");
    EXPECT_EQ(refused.err, constructionFailure(-11, "PhysicalDevice doesn't suport any of necessary surface present "
                                                    "modes: ErrorFormatNotSupported"));
    const auto asked = e2e::runApiduel(
        {{"-t", "3", "-api", "vk", "-benchmark", "-frames", "2", "-present", "fifo", "-json", dir + "/fifo.json"},
         fifoAlone,
         120.0,
         ""});
    EXPECT_EQ(e2e::describeEnd(asked), "exit 0") << asked.err;
    EXPECT_EQ(asked.err, "");
    EXPECT_EQ(e2e::checkedJson(dir + "/fifo.json")["window"]["present_mode"], "Fifo");
}

// A submission that fails after some frames: the run still writes the frames
// it recorded, marked as ended by the error, with its message.
TEST(FailureAfterFrames, KeepsTheFramesInTheResultFiles) {
    const std::string dir = e2e::freshDirectory();
    // The terrain's set-up submits twice; the eighth frame's submission fails.
    const auto result = e2e::runApiduel({{"-t", "2", "-api", "vk", "-m", "-benchmark", "-time", "100", "-json",
                                          dir + "/run.json", "-frametimes", dir + "/run.csv"},
                                         {{"LD_PRELOAD", APIDUEL_FAULT_LIBRARY},
                                          {"ASAN_OPTIONS", "verify_asan_link_order=0"},
                                          {"APIDUEL_FAULT_CALL", "vkQueueSubmit"},
                                          {"APIDUEL_FAULT_RESULT", std::to_string(deviceLost)},
                                          {"APIDUEL_FAULT_AFTER", "9"},
                                          {"VK_INSTANCE_LAYERS", "VK_LAYER_KHRONOS_validation"}},
                                         300.0,
                                         ""});
    ASSERT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.err, setUpFailure("vk::Queue::submit: ErrorDeviceLost"));
    EXPECT_EQ(result.out, "");
    const auto json = e2e::checkedJson(dir + "/run.json");
    EXPECT_EQ(json["run"]["completed"], false);
    EXPECT_EQ(json["run"]["ended_by"], "error");
    EXPECT_EQ(json["run"]["error"], "vk::Queue::submit: ErrorDeviceLost");
    EXPECT_EQ(json["run"]["frames_recorded"], 7);
    std::ifstream csv(dir + "/run.csv");
    std::string line;
    std::size_t rows = 0;
    while (std::getline(csv, line))
        ++rows;
    EXPECT_EQ(rows, 1u + 7u);
}

// What a swapchain answers when the window's size or the display changes:
// suboptimal (still usable) or out of date. The fault library gives out of
// date twice in a row (so the re-made swapchain answers it once too), and
// suboptimal once: the swapchain is re-made each time, the run goes on to its
// frame limit, under the validation layer, and (in the sanitizer stage)
// without a leak. (A swapchain re-made for suboptimal that answers so again
// is not re-made again: see SuboptimalOnEveryPresent.)
struct SwapchainAnswerCase {
    std::string name;
    std::string call;
    int result;
    int times; // answers in a row, each a re-making
    std::vector<std::string> args;
};

void PrintTo(const SwapchainAnswerCase& c, std::ostream* os) { *os << c.name; }

class SwapchainAnswers : public ::testing::TestWithParam<SwapchainAnswerCase> {};

TEST_P(SwapchainAnswers, ReMakeTheSwapchainAndTheRunGoesOn) {
    const auto& c = GetParam();
    const std::string dir = e2e::freshDirectory();
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"-benchmark", "-frames", "6", "-json", dir + "/run.json"});
    e2e::Variables env = faultLibrary();
    env.insert(env.end(), {{"APIDUEL_FAULT_CALL", c.call},
                           {"APIDUEL_FAULT_RESULT", std::to_string(c.result)},
                           {"APIDUEL_FAULT_AFTER", "2"},
                           {"APIDUEL_FAULT_TIMES", std::to_string(c.times)}});
    const auto result = e2e::runApiduel({args, env, 300.0, ""});
    ASSERT_FALSE(result.timedOut);
    EXPECT_EQ(e2e::describeEnd(result), "exit 0") << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(std::regex_search(result.out, e2e::statisticsBlock())) << result.out.substr(0, 3000);
    const auto json = e2e::checkedJson(dir + "/run.json");
    EXPECT_EQ(json["run"]["ended_by"], "frame limit");
    EXPECT_EQ(json["measured"]["frames"], 6);
    EXPECT_EQ(json["window"]["swapchain_recreations"], c.times);
    EXPECT_EQ(json["window"]["suboptimal_recreations"], c.result == 1000001003 ? c.times : 0);
    EXPECT_EQ(json["window"]["suboptimal_stayed"], false) << "one re-making cleared it";
    EXPECT_EQ(json["window"]["resized"], false) << "the same size, made anew";
}

constexpr int suboptimal = 1000001003; // VK_SUBOPTIMAL_KHR
constexpr int outOfDate = -1000001004; // VK_ERROR_OUT_OF_DATE_KHR

INSTANTIATE_TEST_SUITE_P(
    Table, SwapchainAnswers,
    ::testing::Values(
        SwapchainAnswerCase{"AcquireSuboptimal", "vkAcquireNextImageKHR", suboptimal, 1, {"-t", "3", "-api", "vk"}},
        SwapchainAnswerCase{"AcquireOutOfDate", "vkAcquireNextImageKHR", outOfDate, 2, {"-t", "3", "-api", "vk", "-m"}},
        SwapchainAnswerCase{"PresentSuboptimal", "vkQueuePresentKHR", suboptimal, 1, {"-t", "2", "-api", "vk"}},
        SwapchainAnswerCase{"PresentOutOfDate", "vkQueuePresentKHR", outOfDate, 2, {"-t", "2", "-api", "vk", "-m"}}),
    e2e::RowNames<SwapchainAnswerCase>{"SwapchainAnswers"});

// A surface that answers suboptimal on every acquire or present at the
// same size (as some XWayland and driver pairs do): the swapchain is re-made
// once, and since the new one answers suboptimal too, never again; the run
// measures its frames and its JSON says the surface stayed suboptimal.
TEST(SuboptimalOnEveryPresent, ReMakesTheSwapchainOnceThenNoMore) {
    for (const char* call : {"vkQueuePresentKHR", "vkAcquireNextImageKHR"}) {
        SCOPED_TRACE(call);
        const std::string dir = e2e::freshDirectory();
        e2e::Variables env = faultLibrary();
        env.insert(env.end(), {{"APIDUEL_FAULT_CALL", call},
                               {"APIDUEL_FAULT_RESULT", std::to_string(suboptimal)},
                               {"APIDUEL_FAULT_TIMES", "1000000000"}});
        // Seconds, not frames: re-made once a second, as before, it would be re-made more than once.
        const auto result = e2e::runApiduel(
            {{"-t", "3", "-api", "vk", "-benchmark", "-time", "2", "-json", dir + "/run.json"}, env, 120.0, ""});
        EXPECT_EQ(e2e::describeEnd(result), "exit 0") << result.err;
        EXPECT_EQ(result.err, "");
        const auto json = e2e::checkedJson(dir + "/run.json");
        EXPECT_GT(json["measured"]["frames"].get<int>(), 0);
        EXPECT_EQ(json["window"]["swapchain_recreations"], 1);
        EXPECT_EQ(json["window"]["suboptimal_recreations"], 1);
        EXPECT_EQ(json["window"]["suboptimal_stayed"], true);
    }
}

} // namespace

namespace {

// A swapchain that keeps answering out of date (here from the second acquire
// on) gives no frame, but the run still ends: at its time limit, or on
// SIGINT when only a frame limit would end it. The SIGINT comes once the
// fault library has answered out of date, so that the loop is caught in it.
// Either way nothing was measured: one line on standard error says why, and
// the exit status is 1, or the signal's.
TEST(StuckSwapchain, EndsAtTheTimeLimitAndOnSigint) {
    const std::string dir = e2e::freshDirectory();
    e2e::Variables env = faultLibrary();
    env.insert(env.end(), {{"APIDUEL_FAULT_CALL", "vkAcquireNextImageKHR"},
                           {"APIDUEL_FAULT_RESULT", std::to_string(outOfDate)},
                           {"APIDUEL_FAULT_AFTER", "1"},
                           {"APIDUEL_FAULT_TIMES", "1000000000"},
                           {"APIDUEL_FAULT_MARK", dir + "/stuck"}});
    const auto timed = e2e::runApiduel(
        {{"-t", "3", "-api", "vk", "-benchmark", "-time", "2", "-json", dir + "/timed.json"}, env, 60.0, ""});
    EXPECT_EQ(e2e::describeEnd(timed), "exit 1") << timed.err;
    EXPECT_EQ(timed.err, e2e::noMeasuredFrame("its time limit ran out"));
    // Its one frame, however long it took, was the warm-up's: nothing was
    // measured, and the report says so.
    EXPECT_NE(timed.out.find("\n  Average frame time: ---\n"), std::string::npos) << timed.out;
    const auto json = e2e::checkedJson(dir + "/timed.json");
    EXPECT_EQ(json["run"]["ended_by"], "time limit");
    EXPECT_EQ(json["run"]["completed"], false);
    EXPECT_EQ(json["run"]["frames_recorded"], 1);
    EXPECT_EQ(json["measured"]["frames"], 0);
    EXPECT_GT(json["window"]["swapchain_recreations"].get<int>(), 0);

    std::remove((dir + "/stuck").c_str());
    e2e::RunOptions interrupted{
        {"-t", "3", "-api", "vk", "-benchmark", "-frames", "1000", "-json", dir + "/interrupted.json"}, env, 120.0, ""};
    interrupted.windowSteps = [&dir](e2e::XDisplay& display, const e2e::XDisplay::Window& window) {
        const long pid = display.processOf(window.id);
        if (pid <= 0 || access((dir + "/stuck").c_str(), F_OK) != 0)
            return false;
        kill(static_cast<pid_t>(pid), SIGINT);
        return true;
    };
    const auto stopped = e2e::runApiduel(interrupted);
    EXPECT_TRUE(stopped.windowStepsDone);
    EXPECT_EQ(e2e::describeEnd(stopped), "exit 130") << stopped.err;
    EXPECT_EQ(stopped.err, e2e::noMeasuredFrame("SIGINT cut it short"));
    const std::string cutShort = "\nRun cut short\n=============\n  Signal: SIGINT\n";
    EXPECT_EQ(stopped.out.substr(stopped.out.size() - std::min(stopped.out.size(), cutShort.size())), cutShort);
    const auto cut = e2e::checkedJson(dir + "/interrupted.json");
    EXPECT_EQ(cut["run"]["ended_by"], "SIGINT");
    EXPECT_EQ(cut["run"]["completed"], false);
    EXPECT_EQ(cut["measured"]["frames"], 0);
}

// Some systems give a minimised window's surface no area (the fault library
// stands in for them while a file exists): the swapchain cannot be re-made
// and the loop pauses. Minimised and restored at the size it had, the window
// tells of no change of size: the paused loop must ask the surface again,
// and draw again once it has an area.
class NoAreaSteps {
public:
    NoAreaSteps(std::string noArea, std::string seen) : noArea(std::move(noArea)), seen(std::move(seen)) {}

    bool operator()(e2e::XDisplay& display, const e2e::XDisplay::Window& window) {
        const auto now = std::chrono::steady_clock::now();
        if (window.title != lastTitle) {
            lastTitle = window.title;
            titleChanged = now;
        }
        switch (state) {
        case State::drawing:
            std::ofstream(noArea).put('\n');
            state = State::losingArea;
            since = now;
            return false;
        case State::losingArea:
            // Paused: the surface was seen without area, and no frame since.
            if (access(seen.c_str(), F_OK) != 0 || now - titleChanged < std::chrono::milliseconds(2500)) {
                if (now - since < std::chrono::seconds(60))
                    return false;
                return true;
            }
            delivered = display.minimise(window.id);
            state = State::minimised;
            return false;
        case State::minimised:
            std::remove(noArea.c_str());
            delivered = delivered && display.restore(window.id);
            restoredTitle = window.title;
            state = State::restored;
            since = now;
            return false;
        case State::restored:
            // Frames again: a new frame time in the title, then the picture.
            if (window.title == restoredTitle)
                return now - since > std::chrono::seconds(30);
            drewAgain = display.capture(window.id, picture);
            return drewAgain;
        }
        return true;
    }

    bool delivered = false;
    bool drewAgain = false;
    e2e::Screenshot picture;

private:
    enum class State { drawing, losingArea, minimised, restored };
    std::string noArea, seen;
    State state = State::drawing;
    std::string lastTitle, restoredTitle;
    std::chrono::steady_clock::time_point titleChanged, since;
};

TEST(SurfaceWithoutArea, AWindowRestoredAtItsOwnSizeDrawsAgain) {
    const std::string dir = e2e::freshDirectory();
    e2e::Variables env = faultLibrary();
    env.insert(env.end(), {{"APIDUEL_NO_AREA_WHILE", dir + "/no-area"}, {"APIDUEL_FAULT_MARK", dir + "/seen"}});
    e2e::RunOptions options{
        {"-t", "3", "-api", "vk", "-seed", "1", "-still", "-benchmark", "-time", "1000", "-json", dir + "/run.json"},
        env,
        300.0,
        " | "};
    NoAreaSteps steps(dir + "/no-area", dir + "/seen");
    options.windowSteps = [&steps](e2e::XDisplay& display, const e2e::XDisplay::Window& window) {
        return steps(display, window);
    };
    options.closeWhenTitleContains = " | ";
    const auto result = e2e::runApiduel(options);
    ASSERT_TRUE(result.closeRequested) << e2e::describeEnd(result) << "\n" << result.err;
    EXPECT_EQ(e2e::describeEnd(result), "exit 0");
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(steps.delivered);
    ASSERT_TRUE(steps.drewAgain) << "restored at its own size, the window stayed paused";
    EXPECT_EQ(steps.picture.width, 800);
    EXPECT_EQ(steps.picture.height, 600);
    e2e::expectLitAndShadowedFloor(steps.picture);
    const auto json = e2e::checkedJson(dir + "/run.json");
    EXPECT_GT(json["run"]["paused_s"].get<double>(), 2.0);
    EXPECT_GE(json["window"]["swapchain_recreations"].get<int>(), 1);
    EXPECT_EQ(json["window"]["resized"], false);
    EXPECT_EQ(json["run"]["ended_by"], "window closed");
}

} // namespace
