// What a run is measured on, as the user asks for it: the devices there
// are (-list-devices), the Vulkan device (-device), the window's size or the
// whole screen (-size, -fullscreen) and the present mode (-present). Every
// run is under its API's checker; each picture must show the scene filling
// the size the run reports, as the same still scene fills another size.
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "CheckedJson.h"
#include "Checkers.h"
#include "ProcessRunner.h"
#include "ReportFormat.h"
#include "SceneChecks.h"
#include "TempFiles.h"

namespace {

const std::string uuid = "[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}";
const std::string version = "[0-9]+\\.[0-9]+\\.[0-9]+";

e2e::Variables bothCheckers() {
    e2e::Variables env = e2e::mesaErrors();
    env.insert(env.end(), e2e::vulkanValidation().begin(), e2e::vulkanValidation().end());
    return env;
}

// lavapipe and llvmpipe are one device of one driver stack: the same UUID.
TEST(ListDevices, ShowsEachVulkanDeviceAndTheOneOpenGlRunsOn) {
    const auto result = e2e::runApiduel({{"-list-devices"}, bothCheckers(), 120.0, ""});
    EXPECT_EQ(e2e::describeEnd(result), "exit 0");
    EXPECT_EQ(result.err, "");
    const std::regex listing("Vulkan device 0\n"
                             "===============\n"
                             "  Name:             (llvmpipe [^\n]+)\n"
                             "  Type:             Cpu\n"
                             "  Vendor:           UNKNOWN \\(ID: 65541\\)\n"
                             "  Device ID:        [0-9]+\n"
                             "  API version:      " +
                             version +
                             "\n"
                             "  Driver version:   " +
                             version +
                             "\n"
                             "  Driver:           llvmpipe, Mesa [^\n]+\n"
                             "  Device UUID:      (" +
                             uuid +
                             ")\n"
                             "  Presents:         yes\n"
                             "  Chosen:           without -device\n"
                             "  OpenGL:           runs on this device \\(same device UUID\\)\n"
                             "\n"
                             "OpenGL\n"
                             "======\n"
                             "  Vendor:           [^\n]+\n"
                             "  Renderer:         \\1\n"
                             "  Version:          [^\n]+\n"
                             "  Device UUID:      \\2\n"
                             "  Runs on:          Vulkan device 0 \\(same device UUID\\)\n");
    EXPECT_TRUE(std::regex_match(result.out, listing)) << result.out;
}

struct WindowRun {
    std::vector<std::string> args;
    int width, height;
    bool fullscreen;
    const char* presentModeRequested; // nullptr: none
    std::string presentMode;          // as the JSON names the mode used
    const char* deviceRequested = nullptr;
};

struct Taken {
    e2e::Screenshot picture;
    e2e::XDisplay::Area area, screen;
    nlohmann::json json;
};

// One run of the still shadow scene, for a few frames, with its picture,
// where its window lay, and its JSON; the report and the checker's silence
// checked on the way.
Taken runWindow(bool gl, const WindowRun& run) {
    const std::string dir = e2e::freshDirectory();
    std::vector<std::string> args = {"-t",         "3",       "-api", gl ? "gl" : "vk", "-seed",          "1", "-still",
                                     "-benchmark", "-frames", "4",    "-json",          dir + "/run.json"};
    args.insert(args.end(), run.args.begin(), run.args.end());
    Taken taken;
    e2e::RunOptions options{args, gl ? e2e::mesaErrors() : e2e::vulkanValidation(), 300.0, " | "};
    options.windowSteps = [&taken](e2e::XDisplay& display, const e2e::XDisplay::Window& window) {
        taken.screen = display.screen();
        return display.areaOf(window.id, taken.area);
    };
    const auto result = e2e::runApiduelForScreenshot(options);
    EXPECT_EQ(e2e::describeEnd(result), "exit 0") << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(std::regex_search(result.out, e2e::statisticsBlock())) << result.out;
    EXPECT_TRUE(result.screenshot.taken) << result.screenshotAttempts;
    taken.picture = result.screenshot;
    taken.json = e2e::checkedJson(dir + "/run.json");
    return taken;
}

// The run drew at the size it reports, and so did its window: the picture
// and the JSON agree with what was asked; a fullscreen window covers the
// harness's screen from its corner.
void expectWindowAsAskedFor(const Taken& taken, const WindowRun& run) {
    const auto& window = taken.json["window"];
    EXPECT_EQ(taken.picture.width, run.width);
    EXPECT_EQ(taken.picture.height, run.height);
    for (const char* key : {"requested_width", "surface_width", "end_width"})
        EXPECT_EQ(window[key], run.width) << key;
    for (const char* key : {"requested_height", "surface_height", "end_height"})
        EXPECT_EQ(window[key], run.height) << key;
    EXPECT_EQ(window["resized"], false);
    EXPECT_EQ(window["fullscreen"], run.fullscreen);
    if (run.fullscreen) {
        EXPECT_EQ(taken.area.x, 0);
        EXPECT_EQ(taken.area.y, 0);
        EXPECT_EQ(taken.area.width, taken.screen.width);
        EXPECT_EQ(taken.area.height, taken.screen.height);
    }
    EXPECT_EQ(window["present_mode_requested"],
              run.presentModeRequested ? nlohmann::json(run.presentModeRequested) : nlohmann::json(nullptr));
    EXPECT_EQ(window["present_mode"], run.presentMode);
    EXPECT_EQ(taken.json["run"]["ended_by"], "frame limit");
    e2e::expectLitAndShadowedFloor(taken.picture);
}

// Each picture is the reference picture (the scene still, at another size)
// fitted to its own height: neither cut off, nor in a corner, nor stretched.
void expectTheSameSceneFilling(const std::vector<Taken>& runs, std::size_t reference) {
    for (std::size_t i = 0; i < runs.size(); ++i) {
        if (i != reference) {
            EXPECT_GT(e2e::fittedCorrelation(runs[reference].picture, runs[i].picture), 0.9)
                << runs[i].picture.width << " x " << runs[i].picture.height << " against "
                << runs[reference].picture.width << " x " << runs[reference].picture.height;
        }
    }
}

// Every present mode lavapipe offers here, each with a device chosen by
// index, by a part of its name or by type, at a size smaller and larger
// than the default, the whole screen and the default.
TEST(RequestedWindows, VulkanDrawsOnTheDeviceAtTheSizeAndInThePresentModeAskedFor) {
    const WindowRun runs[] = {
        {{"-device", "0", "-size", "640x400", "-present", "immediate"}, 640, 400, false, "immediate", "Immediate", "0"},
        {{"-device", "LLVMpipe", "-size", "960x720", "-present", "mailbox"},
         960,
         720,
         false,
         "mailbox",
         "Mailbox",
         "LLVMpipe"},
        {{"-fullscreen", "-present", "fifo"}, 1024, 768, true, "fifo", "Fifo", nullptr},
        {{"-present", "fifo_relaxed"}, 800, 600, false, "fifo_relaxed", "FifoRelaxed", nullptr}};
    std::vector<Taken> taken;
    for (const auto& run : runs) {
        taken.push_back(runWindow(false, run));
        expectWindowAsAskedFor(taken.back(), run);
        const auto& device = taken.back().json["device"];
        EXPECT_EQ(device["index"], 0);
        EXPECT_EQ(device["requested"],
                  run.deviceRequested ? nlohmann::json(run.deviceRequested) : nlohmann::json(nullptr));
        EXPECT_TRUE(std::regex_match(device["uuid"].get<std::string>(), std::regex(uuid))) << device;
        EXPECT_EQ(device["driver_name"], "llvmpipe");
        EXPECT_EQ(device["pci_bus"], nullptr) << "a software device has no PCI address";
        EXPECT_EQ(taken.back().json["window"]["default_framebuffer_samples"], nullptr);
        EXPECT_EQ(taken.back().json["window"]["context_api"], nullptr) << "Vulkan has no context";
    }
    expectTheSameSceneFilling(taken, 1);
}

// OpenGL's window as asked for; its device with the UUID its driver gives.
// The present mode is asked of OpenGL below: this driver has no swap control.
TEST(RequestedWindows, OpenGlDrawsAtTheSizeAskedFor) {
    const WindowRun runs[] = {{{"-size", "640x400"}, 640, 400, false, nullptr, "driver default (no swap control)"},
                              {{"-size", "960x720"}, 960, 720, false, nullptr, "driver default (no swap control)"},
                              {{"-fullscreen"}, 1024, 768, true, nullptr, "driver default (no swap control)"}};
    std::vector<Taken> taken;
    for (const auto& run : runs) {
        taken.push_back(runWindow(true, run));
        expectWindowAsAskedFor(taken.back(), run);
        EXPECT_TRUE(std::regex_match(taken.back().json["device"]["uuid"].get<std::string>(), std::regex(uuid)));
        // Nothing forces multisampling here; Xvfb tells no refresh rate.
        EXPECT_EQ(taken.back().json["window"]["default_framebuffer_samples"], 0);
        EXPECT_EQ(taken.back().json["window"]["refresh_hz"], nullptr);
        EXPECT_EQ(taken.back().json["window"]["context_api"], "glx");
        EXPECT_FALSE(taken.back().json["session"]["x_display"].is_null());
    }
    expectTheSameSceneFilling(taken, 1);
}

struct Refusal {
    std::string name;
    std::vector<std::string> args;
    e2e::Variables env;
    std::string expectedError; // a pattern
    bool windowOpens;
};

void PrintTo(const Refusal& c, std::ostream* os) { *os << c.name; }

class RequestedButMissing : public ::testing::TestWithParam<Refusal> {};

// A device or a present mode that is not there ends the run at once, with
// one message that names what there is, and status 1.
TEST_P(RequestedButMissing, IsAClearErrorNamingWhatThereIs) {
    const auto& c = GetParam();
    std::vector<std::string> args = {"-t", "3", "-benchmark", "-frames", "2"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto result = e2e::runApiduel({args, c.env, 120.0, ""});
    EXPECT_EQ(e2e::describeEnd(result), "exit 1");
    EXPECT_TRUE(std::regex_match(result.err, std::regex(c.expectedError))) << result.err;
    EXPECT_EQ(result.out, "");
    if (!c.windowOpens) {
        EXPECT_TRUE(result.titlesSeen.empty());
    }
}

std::string constructionFailure(int code, const std::string& message) {
    return "Caught std::system_error!\n"
           "  Code:    vk::Result:" +
           std::to_string(code) +
           "\n"
           "  Message: " +
           message + "\n";
}

e2e::Variables withoutFifoRelaxed() {
    e2e::Variables env = {{"LD_PRELOAD", APIDUEL_FAULT_LIBRARY},
                          {"ASAN_OPTIONS", "verify_asan_link_order=0"},
                          {"APIDUEL_HIDE_PRESENT_MODE", "3"}};
    env.insert(env.end(), e2e::vulkanValidation().begin(), e2e::vulkanValidation().end());
    return env;
}

const std::string devices = "; the devices are: 0: llvmpipe [^\n]+: ErrorInitializationFailed";

INSTANTIATE_TEST_SUITE_P(
    Table, RequestedButMissing,
    ::testing::Values(
        Refusal{"NoSuchIndex",
                {"-api", "vk", "-device", "5"},
                e2e::vulkanValidation(),
                constructionFailure(-3, "No Vulkan device 5" + devices),
                false},
        Refusal{"NoSuchName",
                {"-api", "vk", "-device", "radeon"},
                e2e::vulkanValidation(),
                constructionFailure(-3, "No Vulkan device's name contains 'radeon'" + devices),
                false},
        Refusal{"SurfaceWithoutTheMode",
                {"-api", "vk", "-present", "fifo_relaxed"},
                withoutFifoRelaxed(),
                constructionFailure(-11, "The window's surface cannot present with fifo_relaxed: it offers "
                                         "immediate, mailbox and fifo: ErrorFormatNotSupported"),
                true},
        // Mesa's software OpenGL under Xvfb has no swap control at all.
        Refusal{"OpenGlDriverWithoutSwapControl",
                {"-api", "gl", "-present", "fifo"},
                e2e::mesaErrors(),
                "Caught runtime exception during test execution!\n"
                "OpenGL cannot present with fifo here: the driver has no swap control \\(none of GLX_EXT_swap_control, "
                "GLX_MESA_swap_control, GLX_SGI_swap_control\\), so it presents as it does; run without -present\n",
                true}),
    [](const auto& info) { return info.param.name; });

// The suite passes the window and the device on (-device to the Vulkan runs
// alone), records them, and shows both APIs on one device by its UUID.
TEST(SuiteOnADevice, PassesTheWindowAndDeviceOnAndShowsBothApisOnOneDevice) {
    const std::string dir = e2e::freshDirectory();
    const auto result =
        e2e::runApiduel({{APIDUEL_SOURCE_DIR "/scripts/suite.py", "--build", APIDUEL_BUILD_DIR, "-only", "t3-gl,t3-vk",
                          "-repeat", "1", "-frames", "2", "-size", "640x400", "-device", "0", "--results", dir},
                         {},
                         300.0,
                         "",
                         "/usr/bin/python3"});
    ASSERT_EQ(e2e::describeEnd(result), "exit 0") << result.err;
    const auto folders = e2e::resultsFolders(result.err);
    ASSERT_EQ(folders.size(), 1u) << result.err;
    const std::string runs = folders.front();
    for (const char* run : {"t3-gl.r1", "t3-vk.r1"}) {
        const auto json = e2e::checkedJson(runs + "/" + run + ".json");
        EXPECT_EQ(json["window"]["surface_width"], 640) << run;
        EXPECT_EQ(json["window"]["surface_height"], 400) << run;
        EXPECT_TRUE(std::regex_match(json["device"]["uuid"].get<std::string>(), std::regex(uuid))) << run;
    }
    EXPECT_EQ(e2e::checkedJson(runs + "/t3-vk.r1.json")["device"]["requested"], "0");
    const auto summary = e2e::checkedJson(runs + "/summary.json");
    EXPECT_EQ(summary["settings"]["window"],
              nlohmann::json::parse(R"({"size": "640x400", "fullscreen": false, "present_mode": null,
                                        "vulkan_device": "0"})"));
    EXPECT_EQ(summary["devices"]["same"], true);
    EXPECT_EQ(summary["devices"]["by"], "uuid");
    EXPECT_TRUE(std::regex_search(result.out, std::regex("; every run with -size 640x400 -device 0 \\(-device for "
                                                         "Vulkan\\)\\.\n\nAll runs ran on one device: llvmpipe [^\n]+, "
                                                         "UUID " +
                                                         uuid +
                                                         ", the same device UUID in OpenGL and "
                                                         "Vulkan\\.\n")))
        << result.out;
}

} // namespace
