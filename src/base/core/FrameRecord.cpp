/*
 * Collects one sample per frame of a run and answers questions about its measured part. start sets
 * the reference clock and CPU reading, add appends a sample relative to them, and device times may
 * be filled in later by index. With a warm-up, the early samples stay in the list, and
 * measuredFrom marks where the measured ones begin.
 */
#include "base/core/FrameRecord.h"

#include <cfloat>
#include <limits>

namespace base {

void FrameRecord::start(double clock, double cpu, bool withWarmUp) {
    warmUp = withWarmUp;
    runStart = clock;
    lastCpu = cpu;
    restartedAt = 0.0;
    measuredFrom = noRestart;
    samples.clear();
}

void FrameRecord::add(double clock, double cpu, double frameTime, std::uint32_t draws, const FramePhases& phases,
                      const std::function<double()>& readClock) {
    const bool warmUpEnds = endsWarmUp(clock);
    // The CPU reading is a running total: 2.0 at the last frame and 2.5 now store 0.5.
    samples.push_back({clock - runStart, frameTime, cpu - lastCpu, draws, phases, std::nullopt});
    lastCpu = cpu;
    // The frame that ends the warm-up is already stored and still belongs to it: as the fifth
    // sample it sets measuredFrom to 5, the next frame's index. The clock is read afresh for the
    // new start.
    if (warmUpEnds) {
        restartedAt = readClock() - runStart;
        measuredFrom = samples.size();
    }
}

void FrameRecord::setDeviceTime(std::size_t frame, double seconds) {
    if (frame < samples.size())
        samples[frame].deviceSeconds = seconds;
}

std::size_t FrameRecord::firstMeasuredFrame() const {
    if (!warmUp)
        return 0;
    // During the warm-up this is one past the last sample, so frameCount() is 0 and
    // measuredFrames() is empty.
    return warmedUp() ? measuredFrom : samples.size();
}

bool FrameRecord::timeLimitPassed(double clock, double timeLimit) const {
    // Until the warm-up has ended, its set duration stands in for the actual restart time.
    const double from = !warmUp ? 0.0 : warmedUp() ? restartedAt : warmUpDuration;
    return clock - runStart - from >= timeLimit;
}

double FrameRecord::elapsedTime() const {
    if (frameCount() == 0)
        return 0.0;
    return samples.back().clockSeconds - measuringStart();
}

std::uint32_t FrameRecord::frameCount() const {
    return static_cast<std::uint32_t>(samples.size() - firstMeasuredFrame());
}

// Looks at all samples, those of the warm-up included.
double FrameRecord::minFrameTime() const {
    if (samples.empty())
        return std::numeric_limits<double>::quiet_NaN();
    double result = DBL_MAX;
    for (const auto& sample : samples)
        if (result > sample.frameTimeSeconds)
            result = sample.frameTimeSeconds;
    return result;
}

double FrameRecord::maxFrameTime() const {
    if (samples.empty())
        return std::numeric_limits<double>::quiet_NaN();
    double result = 0.0;
    for (const auto& sample : samples)
        if (sample.frameTimeSeconds > result)
            result = sample.frameTimeSeconds;
    return result;
}

std::vector<FrameSample> FrameRecord::measuredFrames() const {
    return {samples.begin() + static_cast<std::ptrdiff_t>(firstMeasuredFrame()), samples.end()};
}

} // namespace base
