// The four OpenGL runs as a user starts them, under Mesa's error reporting:
// report format, exit status, empty standard error, a picture of the scene
// and the frame-time title.
#include <chrono>
#include <future>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <dlfcn.h>

#include <gtest/gtest.h>

#include "ProcessRunner.h"
#include "ReportFormat.h"

namespace {

// Mesa then writes every GL error as "Mesa: User error: ..." to standard error.
const std::pair<std::string, std::string> mesaErrors{"MESA_DEBUG", "context"};

constexpr int clearChannel = 26; // the clear colour 0.1 of every OpenGL test

std::string hardwareBlockPattern() {
    return "Hardware/software information\n"
           "=============================\n"
           "  Vendor:     [^\n]+\n"
           "  Renderer:   [^\n]+\n"
           "\n";
}

// Checks the report: hardware block, test block, then (in benchmark mode)
// the statistics and nothing else.
void expectReport(const std::string& out, const std::string& title, bool benchmark) {
    std::smatch hardware;
    ASSERT_TRUE(std::regex_search(out, hardware, std::regex(hardwareBlockPattern()),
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

// Floor tiles (grey 0.4 and 0.5) in the light are warm and bright; in shadow
// they get the bluish ambient light only, which is still brighter than the
// cubes (grey 0.25) and the sphere in shade.
bool litFloor(int r, int, int b) { return r >= 95 && r <= 150 && r >= b; }
bool shadowedFloor(int r, int, int b) { return r >= 27 && r <= 44 && b > r + 3; }

void expectLitAndShadowedFloor(const e2e::Screenshot& shot) {
    const std::size_t pixels = std::size_t(shot.width) * shot.height;
    EXPECT_GT(shot.countPixels(litFloor), pixels / 20);
    EXPECT_GT(shot.countPixels(shadowedFloor), pixels / 20);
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
    EXPECT_TRUE(sawTitleWithFrameTime(result, run.title));
    ASSERT_TRUE(result.screenshot.taken) << result.screenshotAttempts;
    EXPECT_EQ(result.screenshot.width, 800);
    EXPECT_EQ(result.screenshot.height, 600);
    EXPECT_GT(drawnPixels(result.screenshot), run.minimumDrawnPixels);
    if (run.checkScene)
        run.checkScene(result.screenshot);
}

// Frames on llvmpipe take about 2.5 s (test 1), 0.3 s (test 2) and 0.15 s
// (test 3). The title first shows the frame time after the first frame; the
// limits keep the run going for frames after that, so that the title can be
// seen and the picture taken, even on a busy machine.
INSTANTIATE_TEST_SUITE_P(
    Table, GlRuns,
    ::testing::Values(
        GlRun{"SimpleBalls", {"-t", "1", "-api", "gl", "-benchmark", "-time", "5"}, "[GL] SimpleBallsSceneTest", 100000},
        GlRun{"MultithreadedBalls", {"-t", "1", "-api", "gl", "-m", "-benchmark", "-time", "5"},
              "[GL] MultithreadedBallsSceneTest", 100000},
        GlRun{"Terrain", {"-t", "2", "-api", "gl", "-benchmark", "-time", "3"}, "[GL] TerrainSceneTest", 120000},
        GlRun{"ShadowMapping", {"-t", "3", "-api", "gl", "-benchmark", "-time", "3"}, "[GL] ShadowMappingSceneTest",
              150000, expectLitAndShadowedFloor}),
    [](const auto& info) { return std::string(info.param.name); });

// Sends the window manager's close request to a window, as the close button
// does. libX11 is opened at run time so that the tests need no X headers or
// link flags of their own.
class WindowCloser {
public:
    WindowCloser() : library(dlopen("libX11.so.6", RTLD_NOW)) {}
    ~WindowCloser() {
        if (library)
            dlclose(library);
    }

    bool close(unsigned long window) const {
        if (!library)
            return false;
        using OpenDisplay = void* (*)(const char*);
        using InternAtom = unsigned long (*)(void*, const char*, int);
        using SendEvent = int (*)(void*, unsigned long, int, long, void*);
        using Flush = int (*)(void*);
        using CloseDisplay = int (*)(void*);
        const auto openDisplay = reinterpret_cast<OpenDisplay>(dlsym(library, "XOpenDisplay"));
        const auto internAtom = reinterpret_cast<InternAtom>(dlsym(library, "XInternAtom"));
        const auto sendEvent = reinterpret_cast<SendEvent>(dlsym(library, "XSendEvent"));
        const auto flush = reinterpret_cast<Flush>(dlsym(library, "XFlush"));
        const auto closeDisplay = reinterpret_cast<CloseDisplay>(dlsym(library, "XCloseDisplay"));
        if (!openDisplay || !internAtom || !sendEvent || !flush || !closeDisplay)
            return false;
        void* display = openDisplay(nullptr);
        if (!display)
            return false;
        // The client-message member of Xlib's 192-byte event union.
        union Event {
            struct {
                int type;
                unsigned long serial;
                int sendEvent;
                void* display;
                unsigned long window;
                unsigned long messageType;
                int format;
                long data[5];
            } message;
            long padding[24];
        } event{};
        constexpr int clientMessage = 33;
        event.message.type = clientMessage;
        event.message.display = display;
        event.message.window = window;
        event.message.messageType = internAtom(display, "WM_PROTOCOLS", 0);
        event.message.format = 32;
        event.message.data[0] = static_cast<long>(internAtom(display, "WM_DELETE_WINDOW", 0));
        const bool sent = sendEvent(display, window, 0, 0, &event) != 0;
        flush(display);
        closeDisplay(display);
        return sent;
    }

private:
    void* library;
};

// The window id of the program's window once its title shows the frame time.
unsigned long windowShowingFrameTime(const std::string& title, double timeoutSeconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
    const std::regex line("^\\s*(0x[0-9a-f]+) \"" +
                          std::regex_replace(title, std::regex(R"([\[\]])"), R"(\$&)") + " \\| ");
    while (std::chrono::steady_clock::now() < deadline) {
        for (const auto& text : e2e::lines(e2e::commandOutput("xwininfo -root -tree 2>/dev/null"))) {
            std::smatch match;
            if (std::regex_search(text, match, line))
                return std::stoul(match[1], nullptr, 16);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return 0;
}

// Without -benchmark the run lasts until the user closes the window; the
// report then has no statistics, and vendor and renderer are still known.
TEST(GlWithoutBenchmark, ClosingTheWindowEndsTheRunWithoutStatistics) {
    const std::string title = "[GL] ShadowMappingSceneTest";
    auto run = std::async(std::launch::async, [] {
        return e2e::runApiduel({{"-t", "3", "-api", "gl"}, {mesaErrors}, 120.0, ""});
    });
    const unsigned long window = windowShowingFrameTime(title, 60.0);
    ASSERT_NE(window, 0ul) << "the window never showed its frame time";
    ASSERT_TRUE(WindowCloser().close(window));
    const auto result = run.get();
    ASSERT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.err, "");
    // Vendor and renderer must not be empty although the context is gone.
    expectReport(result.out, title, false);
}

} // namespace
