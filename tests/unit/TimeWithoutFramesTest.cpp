// A frame loop that goes round without ending a frame (a swapchain that
// keeps answering out of date) still ends at its time limit, by the clock.
#include <gtest/gtest.h>

#include "framework/BenchmarkableTest.h"

namespace {

class StuckRun : public framework::BenchmarkableTest {
public:
    StuckRun(bool benchmark, float limit) : BenchmarkableTest(benchmark, limit, [this] { return now; }) {}
    void setUp() override {}
    void run() override {}
    void tearDown() override {}

    void frames(int count, double each) {
        for (int i = 0; i < count; ++i) {
            now += each;
            updateStatistics(each);
        }
    }
    // The loop goes round without a frame until the clock reads this.
    bool passedAt(double clock) {
        now = clock;
        return timeLimitPassedWithoutFrame();
    }

    double now = 100.0;
};

TEST(TimeWithoutFrames, EndsTheRunWhenTheMeasuredTimeWouldHaveRunOut) {
    // Frames until the warm-up second has ended (measuring from 101), then none.
    StuckRun afterWarmUp(true, 2.0f);
    afterWarmUp.startTimer();
    afterWarmUp.frames(4, 0.25);
    EXPECT_FALSE(afterWarmUp.passedAt(102.9));
    EXPECT_EQ(afterWarmUp.endedBy(), "window closed");
    EXPECT_TRUE(afterWarmUp.passedAt(103.0));
    EXPECT_EQ(afterWarmUp.endedBy(), "time limit");

    // No frame at all: the warm-up second, then the limit.
    StuckRun none(true, 2.0f);
    none.startTimer();
    EXPECT_FALSE(none.passedAt(102.5));
    EXPECT_TRUE(none.passedAt(103.0));

    // A limit within the warm-up second leaves no warm-up.
    StuckRun short_(true, 0.5f);
    short_.startTimer();
    EXPECT_TRUE(short_.passedAt(100.5));

    // Without -benchmark only the window or a signal ends a run.
    StuckRun interactive(false, 0.5f);
    interactive.startTimer();
    EXPECT_FALSE(interactive.passedAt(1000.0));
    EXPECT_EQ(interactive.endedBy(), "window closed");
}

} // namespace
