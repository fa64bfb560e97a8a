// The one frame timer of both windows, driven by a clock set by hand, and
// the benchmark's record of the frames it measures.
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "base/core/FrameTimer.h"
#include "base/core/FrameRecord.h"

namespace {

using base::FrameTimer;

// The first frame time each window starts with: the Vulkan balls move by a
// whole second on their first frame, the OpenGL balls not at all.
struct ApiCase {
    const char* name;
    double firstFrameTime;
};

class FrameTimerRun : public ::testing::TestWithParam<ApiCase> {};

// The window is made at 100 s; the rest of the set-up takes until 102.5 s,
// when the benchmark starts; then frames of 0.25 s end at 102.75, 103.0, ...
TEST_P(FrameTimerRun, MeasuresTheLongFirstFrameRefreshesTheTitleAndFeedsTheWarmUp) {
    double now = 100.0;
    FrameTimer timer([&now] { return now; }, GetParam().firstFrameTime);
    timer.start();
    EXPECT_EQ(timer.frameTime(), GetParam().firstFrameTime);

    now = 102.5;
    base::FrameRecord record;
    const float timeLimit = 2.0f;
    record.start(now, 0.0, base::FrameRecord::warmsUp(timeLimit));
    std::vector<std::pair<double, std::string>> titles;
    std::vector<double> frameTimes;
    do {
        now += 0.25;
        timer.endFrame([&](const std::string& suffix) { titles.emplace_back(now, suffix); });
        frameTimes.push_back(timer.frameTime());
        record.add(now, 0.0, timer.frameTime(), 0, {}, [&now] { return now; });
    } while (record.elapsedTime() < timeLimit);

    // The first frame counts from the window's creation, set-up included.
    ASSERT_EQ(frameTimes.size(), 12u);
    EXPECT_EQ(frameTimes[0], 2.75);
    for (std::size_t frame = 1; frame < frameTimes.size(); ++frame)
        EXPECT_EQ(frameTimes[frame], 0.25) << frame;
    // More than a second since the window was made; then exactly 1.0 s after
    // that refresh is not enough, 1.25 s (five frames) is.
    const std::vector<std::pair<double, std::string>> expectedTitles = {{102.75, " | 2750.000000ms | FPS: 0"},
                                                                        {104.0, " | 250.000000ms | FPS: 4"},
                                                                        {105.25, " | 250.000000ms | FPS: 4"}};
    EXPECT_EQ(titles, expectedTitles);
    // The first second after the start is the warm-up (four frames); the two
    // seconds after it are measured. The longest frame is the first.
    EXPECT_EQ(record.firstMeasuredFrame(), 4u);
    EXPECT_EQ(record.frameCount(), 8u);
    EXPECT_EQ(record.elapsedTime(), 2.0);
    EXPECT_EQ(record.maxFrameTime(), 2.75);
    EXPECT_EQ(record.minFrameTime(), 0.25);
}

INSTANTIATE_TEST_SUITE_P(BothApis, FrameTimerRun, ::testing::Values(ApiCase{"OpenGL", 0.0}, ApiCase{"Vulkan", 1.0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FrameTimer, TitleRefreshCountsInTheFrameThatCausedIt) {
    double now = 0.0;
    FrameTimer timer([&now] { return now; }, 0.0);
    timer.start();
    std::vector<double> frameTimes;
    for (int frame = 0; frame < 4; ++frame) {
        now += 0.5;
        // The refresh takes 0.5 s.
        timer.endFrame([&now](const std::string&) { now += 0.5; });
        frameTimes.push_back(timer.frameTime());
    }
    // Refreshed by the third frame, the first to end more than a second
    // after the start: the refresh's 0.5 s count in that frame only.
    EXPECT_EQ(frameTimes, (std::vector<double>{0.5, 0.5, 1.0, 0.5}));
}

TEST(FrameTimer, TitleSuffixShowsTheAverageFrameTimeAndTheTruncatedRate) {
    const std::pair<std::pair<double, std::uint32_t>, std::string> cases[] = {{{1.0, 60}, " | 16.666667ms | FPS: 60"},
                                                                              {{1.25, 5}, " | 250.000000ms | FPS: 4"},
                                                                              {{1.25, 600}, " | 2.083333ms | FPS: 480"},
                                                                              {{2.5, 1}, " | 2500.000000ms | FPS: 0"}};
    for (const auto& [arguments, suffix] : cases)
        EXPECT_EQ(FrameTimer::titleSuffix(arguments.first, arguments.second), suffix);
}

} // namespace
