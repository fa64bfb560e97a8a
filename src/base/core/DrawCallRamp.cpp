#include "base/core/DrawCallRamp.h"

#include <algorithm>
#include <cmath>

namespace base {

DrawCallRamp::DrawCallRamp(const Settings& settings) : setup(settings) {
    setup.capDraws = std::max(1u, setup.capDraws);
    setup.startDraws = std::clamp(setup.startDraws, 1u, setup.capDraws);
    // A step's measurement starts at the end of a frame of its own.
    setup.settleFrames = std::max(1u, setup.settleFrames);
    setup.stepFrames = std::max(1u, setup.stepFrames);
    stepList.reserve(maxSteps(setup));
    nextDraws = setup.startDraws;
    beginStep(setup.startDraws, false);
}

std::size_t DrawCallRamp::maxSteps(const Settings& settings) {
    const double cap = std::max(1u, settings.capDraws);
    const double start = std::clamp(settings.startDraws, 1u, settings.capDraws);
    // Doubling up to the cap, then halving a gap of at most the cap down to
    // one; each step below the floor may be measured twice.
    const auto growth = static_cast<std::size_t>(std::ceil(std::log2(cap / start))) + 1;
    const auto narrowing = static_cast<std::size_t>(std::ceil(std::log2(cap))) + 1;
    return 2 * (growth + narrowing);
}

void DrawCallRamp::beginStep(std::uint32_t draws, bool narrowing, bool again) {
    Step step;
    step.draws = draws;
    step.narrowing = narrowing;
    step.measuredAgain = again;
    stepList.push_back(step);
    nextDraws = draws;
    stepBegun = false;
}

bool DrawCallRamp::frameEnded(std::size_t frame, double clock) {
    if (over())
        return true;
    Step& step = stepList.back();
    if (!stepBegun) {
        step.firstFrame = frame;
        stepBegun = true;
    }
    if (step.settleFrames < setup.settleFrames) {
        ++step.settleFrames;
        step.startClock = step.endClock = clock;
        return false;
    }
    ++step.frames;
    step.endClock = clock;
    if (step.frames < setup.stepFrames || step.measuredSeconds() < setup.stepSeconds)
        return false;
    step.complete = true;
    step.aboveFloor = step.fps() >= setup.floorFps;
    decide();
    return over();
}

bool DrawCallRamp::implausiblySlow(const Step& step, const Step& above) const {
    return step.fps() * setup.noiseTolerance < above.fps() * double(above.draws) / double(step.draws);
}

void DrawCallRamp::decide() {
    const std::size_t index = stepList.size() - 1;
    const Step& step = stepList.back();
    if (step.aboveFloor)
        lastAbove = index;
    else if (!lastAbove) {
        result = Outcome::BelowFloorAtStart;
        return;
    } else if (!step.measuredAgain && implausiblySlow(step, stepList[*lastAbove])) {
        beginStep(step.draws, step.narrowing, true);
        return;
    }
    // The lowest step below the floor above the last one at or above it (of
    // equal ones the latest): a step measured again and found at or above
    // the floor leaves out its first measurement.
    firstBelow.reset();
    const std::uint32_t aboveDraws = stepList[*lastAbove].draws;
    for (std::size_t i = 0; i < stepList.size(); ++i) {
        const Step& other = stepList[i];
        if (other.complete && !other.aboveFloor && other.draws > aboveDraws &&
            (!firstBelow || other.draws <= stepList[*firstBelow].draws))
            firstBelow = i;
    }

    if (!firstBelow) {
        // Growing: double, but measure the cap itself before it ends the ramp.
        if (step.draws >= setup.capDraws) {
            result = Outcome::CapReached;
            return;
        }
        beginStep(static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t(step.draws) * 2, setup.capDraws)),
                  false);
        return;
    }
    const std::uint32_t above = stepList[*lastAbove].draws;
    const std::uint32_t below = stepList[*firstBelow].draws;
    if (below <= above + 1 || double(below) <= double(above) * (1.0 + setup.narrowTo)) {
        result = Outcome::PeakFound;
        return;
    }
    beginStep(above + (below - above) / 2, true);
}

} // namespace base
