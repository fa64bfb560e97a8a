// What a window tells about the size its frames are drawn into, and the
// clock that stands still while a hidden window pauses them.
#include <gtest/gtest.h>

#include "base/core/FrameTimer.h"
#include "base/core/StoppableClock.h"
#include "base/core/WindowSize.h"

namespace {

using base::WindowSize;

TEST(WindowSize, HiddenWhenMinimisedOrOfNoSize) {
    WindowSize size;
    size.reset(800, 600);
    EXPECT_FALSE(size.hidden());
    size.iconified(true);
    EXPECT_TRUE(size.hidden()) << "minimised";
    size.iconified(false);
    EXPECT_FALSE(size.hidden());
    // Some systems give a minimised window no size at all.
    for (const auto& [width, height] : {std::pair{0, 0}, std::pair{0, 600}, std::pair{800, 0}}) {
        size.resized(width, height);
        EXPECT_TRUE(size.hidden()) << width << " x " << height;
    }
    size.resized(640, 320);
    EXPECT_FALSE(size.hidden());
}

TEST(WindowSize, ChangedUntilTakenOnlyByAnotherSize) {
    WindowSize size;
    size.reset(800, 600);
    EXPECT_FALSE(size.changed()) << "the size at creation is no change";
    size.resized(800, 600);
    EXPECT_FALSE(size.changed()) << "the same size again";
    size.resized(640, 320);
    EXPECT_TRUE(size.changed());
    EXPECT_EQ(size.width(), 640);
    EXPECT_EQ(size.height(), 320);
    size.iconified(true);
    size.iconified(false);
    EXPECT_TRUE(size.changed()) << "until taken";
    size.changeTaken();
    EXPECT_FALSE(size.changed());
    // Away and back before it was taken: still a change, as what was made
    // in between may have another size.
    size.resized(840, 720);
    size.resized(640, 320);
    EXPECT_TRUE(size.changed());
}

TEST(WindowSize, AspectRatioIsWidthOverHeight) {
    EXPECT_FLOAT_EQ(WindowSize::aspectRatio(800, 600), 4.0f / 3.0f);
    EXPECT_FLOAT_EQ(WindowSize::aspectRatio(640, 320), 2.0f);
    EXPECT_FLOAT_EQ(WindowSize::aspectRatio(600, 720), 600.0f / 720.0f);
    EXPECT_FLOAT_EQ(WindowSize::aspectRatio(800, 0), 1.0f) << "no height: no projection to stretch";
}

// A window is minimised from 12 s to 17 s: the clock of the frames stands
// still meanwhile, so the frame around the pause lasts only its drawing.
TEST(StoppableClock, StandsStillWhileStoppedAndGoesOnFromWhereItStood) {
    double source = 10.0;
    base::StoppableClock clock([&source] { return source; });
    EXPECT_EQ(clock.now(), 10.0);
    source = 12.0;
    clock.stop();
    source = 15.0;
    EXPECT_EQ(clock.now(), 12.0);
    clock.stop(); // again: still the first stop
    source = 17.0;
    clock.resume();
    EXPECT_EQ(clock.now(), 12.0);
    EXPECT_EQ(clock.stoppedSeconds(), 5.0);
    source = 17.25;
    EXPECT_EQ(clock.now(), 12.25);
    clock.resume(); // running already: nothing changes
    EXPECT_EQ(clock.now(), 12.25);

    base::FrameTimer timer([&clock] { return clock.now(); }, 0.0);
    timer.start();
    source = 17.5;
    timer.endFrame([](const std::string&) {});
    clock.stop();
    source = 30.0;
    clock.resume();
    source = 30.25;
    timer.endFrame([](const std::string&) {});
    EXPECT_EQ(timer.frameTime(), 0.25) << "the paused seconds are no frame's";
}

} // namespace
