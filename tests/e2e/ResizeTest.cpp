// A window manager may give the window any size (a tiling layout, the user)
// or minimise it. Without a window manager a resize request takes effect at
// once, as a tiling manager's would: every combination is made smaller, then
// larger, then given its first size back and minimised at once, restored
// after a moment, and closed. It keeps
// running under its API's checker, draws the whole window at each new size
// without stretching the picture, pauses without spinning while minimised,
// and reports and writes what sizes it drew at.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <regex>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "CheckedJson.h"
#include "Checkers.h"
#include "Combinations.h"
#include "Labels.h"
#include "ProcessRunner.h"
#include "ReportFormat.h"
#include "SceneChecks.h"
#include "TempFiles.h"

namespace {

struct Size {
    int width, height;
};

// Smaller, wider than 4:3; then larger, taller than 4:3: a picture that does
// not follow the size, or stretches, shows it.
constexpr Size first{800, 600};
constexpr Size smaller{640, 320};
constexpr Size larger{840, 720};

// How far the drawn pixels of a picture spread (between the 5th and 95th
// percentile), in pixels.
struct Placement {
    double spreadX = 0.0, spreadY = 0.0;
};

Placement placementOf(const e2e::Screenshot& shot, e2e::Rgb clear) {
    std::vector<int> xs, ys;
    for (int y = 0; y < shot.height; ++y)
        for (int x = 0; x < shot.width; ++x)
            if (!e2e::isBackground(&shot.rgb[(std::size_t(y) * shot.width + x) * 3], clear)) {
                xs.push_back(x);
                ys.push_back(y);
            }
    Placement placement;
    if (xs.empty())
        return placement;
    const auto spread = [](std::vector<int>& values) {
        std::sort(values.begin(), values.end());
        return double(values[values.size() * 95 / 100] - values[values.size() * 5 / 100]);
    };
    placement.spreadX = spread(xs);
    placement.spreadY = spread(ys);
    return placement;
}

// The balls are a cube seen from in front: its shape in pixels is the
// same at any window size when the projection takes the size's aspect
// ratio, and stretched when it does not. Whether each scene's shape is
// checked so:
const std::map<std::string, bool> shapeChecked = {
    {"balls", true},
    {"terrain", false},
    {"shadow mapping", false},
};

struct ResizeRun {
    explicit ResizeRun(const e2e::Combination& combination)
        : combination(combination),
          clear(e2e::clearOf(combination)),
          checkShape(e2e::forScene(shapeChecked, combination.scene)) {}

    const e2e::Combination& combination;
    e2e::Rgb clear;
    bool checkShape;
};

// Whether the picture shows the scene filling a window of this size, as it
// filled the 800 x 600 window: the first picture fitted to the new height
// (neither cut off nor drawn into a corner) and, for the balls, not
// stretched: their cube of the same shape in pixels.
std::string fillsTheWindow(const e2e::Screenshot& shot, Size size, const e2e::Screenshot& first,
                           const Placement& before, const ResizeRun& run) {
    if (shot.width != size.width || shot.height != size.height)
        return "picture of " + std::to_string(shot.width) + " x " + std::to_string(shot.height);
    const Placement now = placementOf(shot, run.clear);
    std::string differences;
    char text[200];
    const double correlation = e2e::fittedCorrelation(first, shot);
    if (correlation < 0.9) {
        std::snprintf(text, sizeof text, " not the first picture fitted to the new size (correlation %.3f);",
                      correlation);
        differences += text;
    }
    const double shape = now.spreadX / now.spreadY, shapeBefore = before.spreadX / before.spreadY;
    if (run.checkShape && std::abs(shape / shapeBefore - 1.0) > 0.06) {
        std::snprintf(text, sizeof text, " the balls' cube %.3f as wide as high, at 800 x 600 %.3f;", shape,
                      shapeBefore);
        differences += text;
    }
    return differences;
}

// The process's CPU seconds (all its threads), from /proc.
double cpuSecondsOf(long pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto afterName = text.rfind(')');
    if (afterName == std::string::npos)
        return -1.0;
    std::istringstream fields(text.substr(afterName + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    // Fields 3 to 13, then utime (14) and stime (15).
    for (int i = 3; i <= 13; ++i)
        fields >> field;
    fields >> utime >> stime;
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

// The steps, one look at the window (four a second) at a time: resize to
// the smaller size and take the first picture that fills it (or, after four
// new titles, one second of frames each, the last one taken, which then
// fails); the same for the larger size; resize to 800 x 600 and minimise at
// once, until the process has spent (almost) no CPU time for two seconds,
// that is until it paused without spinning (given up after a minute);
// restore, and take the first picture that fills 800 x 600 again.
class Steps {
public:
    explicit Steps(const ResizeRun& run) : run(run) {}

    bool operator()(e2e::XDisplay& display, const e2e::XDisplay::Window& window) {
        const bool newTitle = window.title != lastTitle;
        lastTitle = window.title;
        titlesSinceStep += newTitle;
        const auto now = std::chrono::steady_clock::now();
        switch (state) {
        case State::start: {
            // The first picture, at 800 x 600 once frames are drawn, is what the others are held to.
            if (window.title.find(" | ") == std::string::npos || !display.capture(window.id, firstPicture))
                return false;
            firstPicture.taken = true;
            before = placementOf(firstPicture, run.clear);
            return next(display.resize(window.id, smaller.width, smaller.height), State::smaller);
        }
        case State::smaller:
            if (!pictureFilling(display, window, smaller, pictures[0], misfits[0]))
                return false;
            return next(display.resize(window.id, larger.width, larger.height), State::larger);
        case State::larger:
            if (!pictureFilling(display, window, larger, pictures[1], misfits[1]))
                return false;
            pid = display.processOf(window.id);
            minimisedAt = now;
            // Resized and minimised in one go: the swapchain made for the new
            // size while the window is minimised must still be drawn with.
            return next(display.resize(window.id, first.width, first.height) && display.minimise(window.id),
                        State::minimised);
        case State::minimised: {
            const double cpu = cpuSecondsOf(pid);
            if (quietSince == std::chrono::steady_clock::time_point() || cpu - cpuAtQuietStart > 0.05) {
                quietSince = now;
                cpuAtQuietStart = cpu;
            }
            pausedWithoutSpinning = now - quietSince >= std::chrono::seconds(2);
            if (!pausedWithoutSpinning && now - minimisedAt < std::chrono::seconds(60))
                return false;
            return next(display.restore(window.id), State::restored);
        }
        case State::restored: return pictureFilling(display, window, first, pictures[2], misfits[2]);
        }
        return false;
    }

    bool pausedWithoutSpinning = false;
    bool xRequestsDelivered = true;
    e2e::Screenshot firstPicture;
    // At the smaller size, the larger one, and the first one again after the minimised moment.
    e2e::Screenshot pictures[3];
    std::string misfits[3];

private:
    enum class State { start, smaller, larger, minimised, restored };

    bool next(bool delivered, State to) {
        xRequestsDelivered = xRequestsDelivered && delivered;
        state = to;
        titlesSinceStep = 0;
        return false;
    }

    bool pictureFilling(e2e::XDisplay& display, const e2e::XDisplay::Window& window, Size size,
                        e2e::Screenshot& picture, std::string& misfit) {
        e2e::Screenshot shot;
        if (!display.capture(window.id, shot))
            return false;
        misfit = fillsTheWindow(shot, size, firstPicture, before, run);
        picture = std::move(shot);
        return misfit.empty() || titlesSinceStep >= 4;
    }

    const ResizeRun& run;
    Placement before;
    State state = State::start;
    std::string lastTitle;
    int titlesSinceStep = 0;
    long pid = -1;
    std::chrono::steady_clock::time_point minimisedAt, quietSince;
    double cpuAtQuietStart = 0.0;
};

class ResizedWindows : public ::testing::TestWithParam<e2e::Combination> {};

TEST_P(ResizedWindows, KeepRunningFillTheirNewSizeAndPauseWhileMinimised) {
    const ResizeRun run(GetParam());
    const bool gl = run.combination.gl();
    const std::string dir = e2e::freshDirectory();
    std::vector<std::string> args = run.combination.args;
    // Held still, so that every picture shows the same moment of the scene.
    args.insert(args.end(), {"-seed", "1", "-still", "-benchmark", "-time", "1000", "-json", dir + "/run.json"});
    e2e::RunOptions options{args, gl ? e2e::mesaErrors() : e2e::vulkanValidation(), 400.0, ""};
    auto steps = std::make_unique<Steps>(run);
    options.windowSteps = [&steps](e2e::XDisplay& display, const e2e::XDisplay::Window& window) {
        return (*steps)(display, window);
    };
    options.closeWhenTitleContains = " | ";
    const auto result = e2e::runApiduel(options);

    ASSERT_TRUE(result.closeRequested) << e2e::describeEnd(result) << "\n" << result.err.substr(0, 3000);
    EXPECT_EQ(e2e::describeEnd(result), "exit 0");
    EXPECT_EQ(result.err, "");
    std::smatch hardware;
    ASSERT_TRUE(std::regex_search(result.out, hardware,
                                  std::regex(gl ? e2e::glHardwareBlockPattern() : e2e::vkHardwareBlockPattern()),
                                  std::regex_constants::match_continuous))
        << result.out.substr(0, 3000);
    const std::string rest = hardware.suffix();
    const std::string information = e2e::testInformationBlock(run.combination.title);
    ASSERT_EQ(rest.substr(0, information.size()), information);
    EXPECT_TRUE(std::regex_match(rest.substr(information.size()), e2e::statisticsBlock())) << result.out;

    ASSERT_TRUE(steps->firstPicture.taken);
    EXPECT_EQ(steps->firstPicture.width, 800);
    EXPECT_EQ(steps->firstPicture.height, 600);
    EXPECT_TRUE(steps->xRequestsDelivered);
    const Size sizes[] = {smaller, larger, first};
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(steps->pictures[i].rgb.empty()) << "no picture at " << sizes[i].width << " x " << sizes[i].height;
        EXPECT_EQ(steps->misfits[i], "") << "at " << sizes[i].width << " x " << sizes[i].height;
    }
    EXPECT_TRUE(steps->pausedWithoutSpinning) << "minimised, the process kept using the CPU";

    const auto json = e2e::checkedJson(dir + "/run.json");
    const auto& window = json["window"];
    EXPECT_EQ(window["requested_width"], 800);
    EXPECT_EQ(window["surface_width"], 800);
    EXPECT_EQ(window["surface_height"], 600);
    EXPECT_EQ(window["end_width"], first.width);
    EXPECT_EQ(window["end_height"], first.height);
    EXPECT_EQ(window["resized"], true);
    EXPECT_GT(json["run"]["paused_s"].get<double>(), 0.0);
    EXPECT_EQ(json["run"]["ended_by"], "window closed");
}

INSTANTIATE_TEST_SUITE_P(Table, ResizedWindows, ::testing::ValuesIn(e2e::combinations()),
                         e2e::RowNames<e2e::Combination>{"ResizedWindows"});

} // namespace
