#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/core/DrawCallRamp.h"

using base::DrawCallRamp;
using Outcome = DrawCallRamp::Outcome;

namespace {

// Seconds a frame of K draw calls takes; noise is for the curves that want it.
using Curve = std::function<double(std::uint32_t draws, std::mt19937& noise)>;

// A frame cost that grows with K: a fixed part and a part per draw call.
Curve linear(double fixedSeconds, double perDrawSeconds) {
    return [=](std::uint32_t draws, std::mt19937&) { return fixedSeconds + perDrawSeconds * draws; };
}

// Where a linear curve crosses the floor: the true peak, in draw calls per frame.
double crossing(double fixedSeconds, double perDrawSeconds, double floorFps) {
    return (1.0 / floorFps - fixedSeconds) / perDrawSeconds;
}

struct Ramped {
    DrawCallRamp ramp;
    // The draw calls of every frame fed, in order, from frame index firstFrame.
    std::vector<std::uint32_t> frameDraws;
    std::vector<double> frameEnds;
};

constexpr std::size_t firstFrame = 7; // the warm-up frames come before

// Feeds the ramp frames whose times follow the curve, as a frame loop would,
// until it is over (or maxFrames, for a run cut short).
Ramped drive(const Curve& curve, DrawCallRamp::Settings settings = {}, std::size_t maxFrames = 1000000) {
    Ramped run{DrawCallRamp(settings), {}, {}};
    std::mt19937 noise(12345);
    double clock = 3.25;
    for (std::size_t i = 0; i < maxFrames; ++i) {
        const std::uint32_t draws = run.ramp.drawsPerFrame();
        clock += curve(draws, noise);
        run.frameDraws.push_back(draws);
        run.frameEnds.push_back(clock);
        if (run.ramp.frameEnded(firstFrame + i, clock))
            break;
    }
    return run;
}

// What holds for every ramp: the steps follow each other frame by frame, each
// drew its own K in every frame, settled and was measured for long enough,
// grew by doubling up to the cap, and its verdict is its frame rate's.
void expectWellFormed(const Ramped& run) {
    const auto& settings = run.ramp.settings();
    const auto& steps = run.ramp.steps();
    ASSERT_FALSE(steps.empty());
    EXPECT_LE(steps.size(), DrawCallRamp::maxSteps(settings));
    std::size_t next = firstFrame;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const auto& step = steps[i];
        SCOPED_TRACE("step " + std::to_string(i + 1) + ", " + std::to_string(step.draws) + " draws");
        EXPECT_LE(step.draws, settings.capDraws);
        EXPECT_EQ(step.firstFrame, next);
        const std::size_t frames = step.settleFrames + step.frames;
        for (std::size_t f = step.firstFrame; f < step.firstFrame + frames && f - firstFrame < run.frameDraws.size();
             ++f)
            ASSERT_EQ(run.frameDraws[f - firstFrame], step.draws) << "frame " << f;
        next += frames;
        if (!step.complete)
            continue;
        EXPECT_EQ(step.settleFrames, settings.settleFrames);
        EXPECT_GE(step.frames, settings.stepFrames);
        EXPECT_GE(step.measuredSeconds(), settings.stepSeconds);
        // The measured time runs from the end of the last settling frame to the end of the last frame.
        const std::size_t start = step.firstFrame + step.settleFrames - 1 - firstFrame;
        EXPECT_EQ(step.startClock, run.frameEnds[start]);
        EXPECT_EQ(step.endClock, run.frameEnds[start + step.frames]);
        EXPECT_EQ(step.fps(), double(step.frames) / (step.endClock - step.startClock));
        EXPECT_EQ(step.aboveFloor, step.fps() >= settings.floorFps);
        if (step.measuredAgain) {
            EXPECT_EQ(step.draws, steps[i - 1].draws);
            EXPECT_FALSE(steps[i - 1].aboveFloor);
        } else if (i > 0 && !step.narrowing) {
            EXPECT_EQ(step.draws, std::min(steps[i - 1].draws * 2, settings.capDraws));
        }
    }
    EXPECT_EQ(next - firstFrame, run.frameDraws.size()) << "every frame fed belongs to a step";
    EXPECT_EQ(steps.front().draws, settings.startDraws);
}

// A peak found: the step of the peak at or above the floor, the one above it
// below, and the two within 2% of each other.
void expectPeakBracketed(const Ramped& run) {
    ASSERT_EQ(run.ramp.outcome(), Outcome::PeakFound);
    ASSERT_TRUE(run.ramp.peakStep() && run.ramp.firstBelowStep());
    const auto& peak = run.ramp.steps()[*run.ramp.peakStep()];
    const auto& below = run.ramp.steps()[*run.ramp.firstBelowStep()];
    EXPECT_TRUE(peak.complete && below.complete);
    EXPECT_GE(peak.fps(), run.ramp.settings().floorFps);
    EXPECT_LT(below.fps(), run.ramp.settings().floorFps);
    EXPECT_LT(peak.draws, below.draws);
    EXPECT_LE(double(below.draws), double(peak.draws) * 1.02);
    EXPECT_TRUE(run.ramp.steps().back().complete);
}

struct CurveCase {
    std::string name;
    Curve curve;
    double floorFps;
    // For a peak found: where the noiseless curve crosses the floor, and how
    // far from it the bracket may lie (the 2% of the narrowing, or the noise's).
    std::optional<double> truePeak;
    double tolerance;
    Outcome outcome;
    std::size_t steps; // 0: not checked
    bool noisy = false;
};

void PrintTo(const CurveCase& c, std::ostream* os) { *os << c.name; }

class Curves : public ::testing::TestWithParam<CurveCase> {};

TEST_P(Curves, EndAsTheCurveSaysWithEveryStepMeasuredAndTheLastCall) {
    const auto& c = GetParam();
    DrawCallRamp::Settings settings;
    settings.floorFps = c.floorFps;
    const auto run = drive(c.curve, settings);
    expectWellFormed(run);
    EXPECT_EQ(run.ramp.outcome(), c.outcome);
    EXPECT_TRUE(run.ramp.over());
    if (c.steps) {
        EXPECT_EQ(run.ramp.steps().size(), c.steps);
    }
    // A frame cost of a fixed part and a part per draw never looks like a burst of other work.
    if (!c.noisy) {
        for (const auto& step : run.ramp.steps())
            EXPECT_FALSE(step.measuredAgain) << step.draws;
    }
    const auto& steps = run.ramp.steps();
    switch (c.outcome) {
    case Outcome::PeakFound: {
        expectPeakBracketed(run);
        const double peak = steps[*run.ramp.peakStep()].draws;
        const double below = steps[*run.ramp.firstBelowStep()].draws;
        EXPECT_GE(peak, *c.truePeak * (1.0 - c.tolerance));
        EXPECT_LE(below, *c.truePeak * (1.0 + c.tolerance));
        break;
    }
    case Outcome::CapReached:
        ASSERT_TRUE(run.ramp.peakStep());
        EXPECT_EQ(*run.ramp.peakStep(), steps.size() - 1);
        EXPECT_EQ(steps.back().draws, settings.capDraws);
        EXPECT_TRUE(steps.back().aboveFloor);
        EXPECT_FALSE(run.ramp.firstBelowStep());
        break;
    case Outcome::BelowFloorAtStart:
        EXPECT_FALSE(run.ramp.peakStep());
        EXPECT_FALSE(run.ramp.firstBelowStep());
        EXPECT_FALSE(steps.front().aboveFloor);
        break;
    case Outcome::Running: break;
    }
}

// 1 ms plus 10 us a draw call: the floor of 30 FPS is crossed at 3,233 draws.
// The steps: 100 doubled up to 3,200, then 6,400 (below), then 4,800, 4,000,
// 3,600, 3,400, 3,300 and 3,250, all below: 3,250 is within 2% of 3,200.
INSTANTIATE_TEST_SUITE_P(
    Table, Curves,
    ::testing::Values(
        CurveCase{"Steep", linear(1e-3, 10e-6), 30.0, crossing(1e-3, 10e-6, 30.0), 0.02, Outcome::PeakFound, 13},
        // Another floor moves the peak with it: 60 FPS at 1,567 draws.
        CurveCase{"SteepAtSixtyFps", linear(1e-3, 10e-6), 60.0, crossing(1e-3, 10e-6, 60.0), 0.02, Outcome::PeakFound,
                  0},
        // 10 ns a draw call: fifteen doublings to 3,276,800, past the floor at 3.2 million.
        CurveCase{"Flat", linear(1e-3, 10e-9), 30.0, crossing(1e-3, 10e-9, 30.0), 0.02, Outcome::PeakFound, 0},
        // 5 ms a frame whatever it draws: the cap, 100 doubled sixteen times, ends it.
        CurveCase{"NeverReachesTheFloor", linear(5e-3, 0.0), 30.0, std::nullopt, 0.0, Outcome::CapReached, 17},
        CurveCase{"BelowTheFloorAtTheFirstStep", linear(50e-3, 0.0), 30.0, std::nullopt, 0.0,
                  Outcome::BelowFloorAtStart, 1},
        // Each frame 25% slower or faster than the steep curve at random: a
        // step's rate over its 15 or so frames wanders by a few percent.
        CurveCase{"Noisy",
                  [](std::uint32_t draws, std::mt19937& noise) {
                      return (1e-3 + 10e-6 * draws) * std::uniform_real_distribution<double>(0.75, 1.25)(noise);
                  },
                  30.0, crossing(1e-3, 10e-6, 30.0), 0.10, Outcome::PeakFound, 0, true}),
    [](const auto& info) { return info.param.name; });

// Other work on the machine makes the first 15 frames of the step of 800
// draw calls five times slower (its 3 settling and 12 measured frames): 22 FPS, where the step of 400 ran at 200 and
// 800 draws could at worst halve that. The step is measured again, at its
// own 111 FPS, and the ramp goes on to the peak it would have found.
TEST(DrawCallRamp, AStepSlowedByABurstOfOtherWorkIsMeasuredAgain) {
    int slowed = 0;
    const auto run = drive([&slowed](std::uint32_t draws, std::mt19937&) {
        const double frame = 1e-3 + 10e-6 * draws;
        return draws == 800 && slowed++ < 15 ? 5 * frame : frame;
    });
    expectWellFormed(run);
    expectPeakBracketed(run);
    const auto& steps = run.ramp.steps();
    ASSERT_EQ(steps[3].draws, 800u);
    EXPECT_FALSE(steps[3].aboveFloor);
    EXPECT_NEAR(steps[3].fps(), 1.0 / 45e-3, 0.01);
    EXPECT_TRUE(steps[4].measuredAgain);
    EXPECT_TRUE(steps[4].aboveFloor);
    EXPECT_EQ(steps[5].draws, 1600u);
    EXPECT_EQ(steps[*run.ramp.peakStep()].draws, 3200u);
    EXPECT_EQ(steps.size(), 14u) << "the steep curve's 13 and the one measured again";
}

// A step that is still below the floor when measured again stays below it:
// once, so that a machine busy for longer ends the ramp all the same.
TEST(DrawCallRamp, AStepMeasuredAgainIsMeasuredOnlyOnce) {
    int slowed = 0;
    const auto run = drive([&slowed](std::uint32_t draws, std::mt19937&) {
        const double frame = 1e-3 + 10e-6 * draws;
        return draws == 800 && slowed++ < 30 ? 5 * frame : frame;
    });
    expectWellFormed(run);
    expectPeakBracketed(run);
    const auto& steps = run.ramp.steps();
    EXPECT_TRUE(steps[4].measuredAgain);
    EXPECT_FALSE(steps[4].aboveFloor);
    EXPECT_FALSE(steps[5].measuredAgain);
    EXPECT_TRUE(steps[5].narrowing);
    // The peak just below the step that stayed slow, wrong as such a busy machine makes it.
    EXPECT_EQ(steps[*run.ramp.firstBelowStep()].draws, 800u);
    EXPECT_TRUE(steps[*run.ramp.firstBelowStep()].measuredAgain);
}

TEST(DrawCallRamp, StepsOfFastFramesLastTheirTimeAndStepsOfSlowFramesTheirFrames) {
    // At 1 ms a frame a step needs 0.5 s: 500 measured frames; at 0.2 s, 10 frames.
    for (const auto& [frameSeconds, frames] : {std::pair{1e-3, 500u}, std::pair{0.2, 10u}}) {
        DrawCallRamp::Settings settings;
        settings.floorFps = 1.0;
        const auto run = drive(linear(frameSeconds, 0.0), settings, 600);
        const auto& first = run.ramp.steps().front();
        ASSERT_TRUE(first.complete);
        EXPECT_NEAR(first.frames, frames, 1) << frameSeconds;
        EXPECT_EQ(run.ramp.steps()[1].draws, 200u);
    }
}

TEST(DrawCallRamp, ARunCutShortHasNoPeakAndAnIncompleteLastStep) {
    // 700 frames: the growth over, and the narrowing begun.
    const auto run = drive(linear(1e-3, 10e-6), {}, 700);
    expectWellFormed(run);
    EXPECT_FALSE(run.ramp.over());
    EXPECT_EQ(run.ramp.outcome(), Outcome::Running);
    EXPECT_TRUE(run.ramp.steps().back().narrowing);
    EXPECT_FALSE(run.ramp.steps().back().complete);
    EXPECT_FALSE(run.ramp.peakStep());
    EXPECT_FALSE(run.ramp.firstBelowStep());
    // The draws of the frame that was to come are those of the incomplete step.
    EXPECT_EQ(run.ramp.drawsPerFrame(), run.ramp.steps().back().draws);
}

TEST(DrawCallRamp, FramesAfterTheEndChangeNothing) {
    auto run = drive(linear(1e-3, 10e-6));
    ASSERT_TRUE(run.ramp.over());
    const auto steps = run.ramp.steps().size();
    EXPECT_TRUE(run.ramp.frameEnded(firstFrame + run.frameDraws.size(), 1000.0));
    EXPECT_EQ(run.ramp.steps().size(), steps);
    EXPECT_EQ(run.ramp.outcome(), Outcome::PeakFound);
}

TEST(DrawCallRamp, TheListOfStepsIsSizedBeforeTheFirstFrame) {
    // The longest ramp: every step from the start up to the cap, then a narrowing to a gap of one.
    DrawCallRamp::Settings settings;
    settings.narrowTo = 0.0;
    const DrawCallRamp ramp(settings);
    EXPECT_GE(ramp.steps().capacity(), DrawCallRamp::maxSteps(settings));
    const double peak = 6553000.5;
    auto run = drive([peak](std::uint32_t draws, std::mt19937&) { return draws <= peak ? 1e-3 : 1.0; }, settings);
    expectPeakBracketed(run);
    EXPECT_EQ(run.ramp.steps()[*run.ramp.firstBelowStep()].draws, run.ramp.steps()[*run.ramp.peakStep()].draws + 1);
    EXPECT_LE(run.ramp.steps().size(), DrawCallRamp::maxSteps(settings));
    EXPECT_EQ(run.ramp.steps().capacity(), ramp.steps().capacity()) << "the list grew during the ramp";
}

} // namespace
