#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "StreamCapture.h"
#include "framework/BenchmarkableTest.h"

using framework::BenchmarkableTest;

namespace {

// A benchmark driven by a hand-set clock: each frame advances the clock by
// its frame time, as the window's measurement would.
class ClockedTest : public BenchmarkableTest {
public:
    ClockedTest(bool benchmark, float limit) : BenchmarkableTest(benchmark, limit, [this] { return now; }) {}
    void setUp() override {}
    void run() override {}
    void tearDown() override {}

    // Feeds frames as a frame loop does until a limit ends the run (or the
    // list ends); returns the frames fed.
    std::size_t feed(const std::vector<double>& frameTimes) {
        std::size_t fed = 0;
        for (double frameTime : frameTimes) {
            ++fed;
            if (frame(frameTime))
                break;
        }
        return fed;
    }
    // One frame of frameTime; true when a limit ends the run.
    bool frame(double frameTime) {
        now += frameTime;
        return endOfFrame(frameTime, 0, {});
    }

    std::string report() {
        StreamCapture out(std::cout);
        printResults();
        return out.text();
    }

    double now = 100.0;
};

std::string statistics(const std::string& min, const std::string& max, const std::string& avg,
                       const std::string& maxFps, const std::string& minFps, const std::string& avgFps) {
    return "Frame rate statistics\n"
           "=====================\n"
           "  Minimum frame time: " +
           min +
           "\n"
           "  Maximum frame time: " +
           max +
           "\n"
           "  Average frame time: " +
           avg +
           "\n"
           "\n"
           "  Maximum FPS: " +
           maxFps +
           "\n"
           "  Minimum FPS: " +
           minFps +
           "\n"
           "  Average FPS: " +
           avgFps + "\n";
}

struct StatisticsCase {
    std::string name;
    float limit;
    std::vector<double> frames;
    std::size_t expectedFramesUntilLimit;
    std::size_t expectedWarmUpFrames;
    std::string expectedReport;
};

void PrintTo(const StatisticsCase& c, std::ostream* os) { *os << c.name; }

class MeasurementRules : public ::testing::TestWithParam<StatisticsCase> {};

TEST_P(MeasurementRules, EndTheRunAndReport) {
    const auto& c = GetParam();
    ClockedTest test(true, c.limit);
    test.startTimer();
    EXPECT_EQ(test.feed(c.frames), c.expectedFramesUntilLimit);
    EXPECT_TRUE(test.timeLimitReached());
    EXPECT_EQ(test.endedBy(), "time limit");
    EXPECT_EQ(test.frameRecord().firstMeasuredFrame(), c.expectedWarmUpFrames);
    // The measured period lasts the limit after the warm-up's end, exactly
    // here, where every frame ends a whole number of quarters in.
    if (c.limit >= 1.0f) {
        EXPECT_EQ(test.frameRecord().elapsedTime(), c.limit);
    }
    EXPECT_EQ(test.report(), c.expectedReport);
}

std::vector<double> repeated(double first, double rest, std::size_t count) {
    std::vector<double> frames{first};
    frames.insert(frames.end(), count - 1, rest);
    return frames;
}

INSTANTIATE_TEST_SUITE_P(
    Table, MeasurementRules,
    ::testing::Values(
        // A zero limit ends after the first frame, which is minimum, maximum and average.
        StatisticsCase{"LimitZero",
                       0.0f,
                       {0.5, 0.1},
                       1,
                       0,
                       statistics("500.000000ms", "500.000000ms", "500.000000ms", "2.000000", "2.000000", "2.000000")},
        // Below one second there is no warm-up: every frame counts.
        StatisticsCase{"LimitHalfSecond",
                       0.5f,
                       {0.25, 0.25, 0.25},
                       2,
                       0,
                       statistics("250.000000ms", "250.000000ms", "250.000000ms", "4.000000", "4.000000", "4.000000")},
        // ... even a first frame far longer than the limit.
        StatisticsCase{
            "LimitHalfSecondSlowFirstFrame",
            0.5f,
            {3.0, 0.25},
            1,
            0,
            statistics("3000.000000ms", "3000.000000ms", "3000.000000ms", "0.333333", "0.333333", "0.333333")},
        // A limit of one second has a warm-up too: the fourth frame ends it,
        // four more make the measured second.
        StatisticsCase{"LimitOneSecond", 1.0f, repeated(0.25, 0.25, 20), 4 + 4, 4,
                       statistics("250.000000ms", "250.000000ms", "250.000000ms", "4.000000", "4.000000", "4.000000")},
        // After the warm-up second the counters restart; minimum and maximum
        // keep the warm-up frames (the first one includes the set-up).
        StatisticsCase{"WarmUpRestart", 2.0f, repeated(0.5, 0.25, 20), 3 + 8, 3,
                       statistics("250.000000ms", "500.000000ms", "250.000000ms", "4.000000", "2.000000", "4.000000")},
        StatisticsCase{"FourSeconds", 4.0f, repeated(0.25, 0.5, 20), 3 + 8, 3,
                       statistics("250.000000ms", "500.000000ms", "500.000000ms", "4.000000", "2.000000", "2.000000")},
        // A first frame longer than the limit (the end of the set-up, the
        // driver's first compilations) ends the warm-up alone and is never
        // measured: the limit runs from its end.
        StatisticsCase{"FirstFrameLongerThanTheLimit", 4.0f, repeated(9.0, 0.5, 20), 1 + 8, 1,
                       statistics("500.000000ms", "9000.000000ms", "500.000000ms", "2.000000", "0.111111", "2.000000")},
        StatisticsCase{"FirstFrameLongerThanOneSecond", 1.0f, repeated(4.5, 0.5, 20), 1 + 2, 1,
                       statistics("500.000000ms", "4500.000000ms", "500.000000ms", "2.000000", "0.222222", "2.000000")},
        StatisticsCase{"SixtyFps", 15.0f, repeated(0.25, 1.0 / 64.0, 2000), 1 + 48 + 960, 49,
                       statistics("15.625000ms", "250.000000ms", "15.625000ms", "64.000000", "4.000000", "64.000000")},
        // A zero frame time has no frame rate.
        StatisticsCase{"ZeroFrameTime",
                       0.0f,
                       {0.0},
                       1,
                       0,
                       statistics("0.000000ms", "0.000000ms", "0.000000ms", "---", "---", "---")}),
    [](const auto& info) { return info.param.name; });

// A run that ends before any frame after its warm-up (its window closed, a
// signal) has measured nothing: no average, never the warm-up's.
TEST(MeasurementRules, ARunClosedRightAfterTheWarmUpMeasuredNothing) {
    for (const auto& frames :
         {std::vector<double>{0.5, 0.5}, std::vector<double>{0.25, 0.5}, std::vector<double>{3.0}}) {
        ClockedTest test(true, 4.0f);
        test.startTimer();
        EXPECT_EQ(test.feed(frames), frames.size());
        EXPECT_EQ(test.frameRecord().frameCount(), 0u);
        EXPECT_EQ(test.frameRecord().elapsedTime(), 0.0);
        EXPECT_FALSE(test.timeLimitReached());
        EXPECT_EQ(test.endedBy(), "window closed");
        const std::string report = test.report();
        EXPECT_NE(report.find("  Average frame time: ---\n"), std::string::npos) << report;
        EXPECT_NE(report.find("  Average FPS: ---\n"), std::string::npos) << report;
    }
}

struct FrameLimitCase {
    std::string name;
    float timeLimit;
    std::optional<std::uint32_t> frameLimit;
    std::optional<std::uint32_t> minFrames;
    double frameTime;
    std::size_t expectedFrames; // fed until a limit is reached
    std::size_t expectedMeasured;
    std::string endedBy;
};

void PrintTo(const FrameLimitCase& c, std::ostream* os) { *os << c.name; }

class FrameLimit : public ::testing::TestWithParam<FrameLimitCase> {};

// The loop's rule: a frame ends the run when the frame limit is reached, or
// the time limit once the minimum of measured frames is in.
TEST_P(FrameLimit, EndsTheRunAfterTheMeasuredFramesOrTheTimeWhicheverComesFirst) {
    const auto& c = GetParam();
    ClockedTest test(true, c.timeLimit);
    test.limitFrames(c.frameLimit);
    test.requireFrames(c.minFrames);
    test.startTimer();
    std::size_t fed = 0;
    while (fed < 10000 && !test.frame(c.frameTime))
        ++fed;
    ++fed;
    EXPECT_EQ(fed, c.expectedFrames);
    EXPECT_EQ(test.frameRecord().frameCount(), c.expectedMeasured);
    EXPECT_EQ(test.endedBy(), c.endedBy);
}

INSTANTIATE_TEST_SUITE_P(Table, FrameLimit,
                         ::testing::Values(
                             // The warm-up second (four frames) is not counted; five measured frames follow.
                             FrameLimitCase{"FramesOnly", INFINITY, 5, {}, 0.25, 4 + 5, 5, "frame limit"},
                             FrameLimitCase{"FramesBeforeTime", 10.0f, 5, {}, 0.25, 4 + 5, 5, "frame limit"},
                             FrameLimitCase{"TimeBeforeFrames", 1.5f, 100, {}, 0.25, 4 + 6, 6, "time limit"},
                             // A time limit within the warm-up leaves no warm-up: every frame is measured.
                             FrameLimitCase{"NoWarmUp", 0.5f, 1, {}, 0.25, 1, 1, "frame limit"},
                             // Slow frames: the first already ends the warm-up.
                             FrameLimitCase{"SlowFrames", INFINITY, 3, {}, 2.0, 1 + 3, 3, "frame limit"},
                             // A slow scene: the time is up after two measured frames, the
                             // minimum keeps the run going to ten.
                             FrameLimitCase{"MinimumExtendsASlowRun", 1.0f, {}, 10, 0.5, 2 + 10, 10, "time limit"},
                             // A fast scene has its minimum long before its time is up.
                             FrameLimitCase{"MinimumBelowWhatTheTimeGives", 2.0f, {}, 2, 0.25, 4 + 8, 8, "time limit"},
                             FrameLimitCase{"FramesBeforeTheMinimum", 1.0f, 3, 10, 0.5, 2 + 3, 3, "frame limit"},
                             FrameLimitCase{"MinimumWithoutWarmUp", 0.0f, {}, 3, 0.5, 3, 3, "time limit"}),
                         [](const auto& info) { return info.param.name; });

TEST(FrameLimit, WithoutBenchmarkOrWithoutLimitNothingEndsTheRun) {
    ClockedTest interactive(false, 0.0f);
    interactive.limitFrames(1u);
    interactive.startTimer();
    interactive.feed({0.1, 0.2});
    EXPECT_FALSE(interactive.frameLimitReached());
    EXPECT_EQ(interactive.endedBy(), "window closed");

    ClockedTest timed(true, 100.0f);
    timed.startTimer();
    timed.feed(std::vector<double>(50, 0.25));
    EXPECT_FALSE(timed.frameLimitReached());
    EXPECT_EQ(timed.endedBy(), "window closed");
}

TEST(FrameStatistics, WithoutBenchmarkNothingIsRecordedOrPrinted) {
    ClockedTest test(false, 0.0f);
    test.startTimer();
    test.feed({0.1, 0.2});
    EXPECT_FALSE(test.timeLimitReached());
    EXPECT_EQ(test.report(), "");
}

TEST(FrameStatistics, FormatsMillisecondsAndFramesPerSecond) {
    EXPECT_EQ(BenchmarkableTest::formatMilliseconds(1.0 / 60.0), "16.666667ms");
    EXPECT_EQ(BenchmarkableTest::formatFps(1.0 / 60.0), "60.000000");
    EXPECT_EQ(BenchmarkableTest::formatFps(0.0), "---");
    EXPECT_EQ(BenchmarkableTest::formatFps(-1.0), "---");
    EXPECT_EQ(BenchmarkableTest::formatMilliseconds(2.5), "2500.000000ms");
}

} // namespace
