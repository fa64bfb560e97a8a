/*
 * Turns a run's measured frames into its figures: of() splits the samples into one vector per
 * figure, in milliseconds, and derives spreads, lows, stutter and rates from them. The order of
 * its steps matters, because stutter() compares each frame with those before it and needs them as
 * they happened, while percentile() and the low helpers need ascending values. So of() looks for
 * stutter first and sorts afterwards. The helpers don't check that their input is sorted. A figure
 * that would need a division by zero stays empty.
 */
#include "base/core/FrameStatistics.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace base {

// Needs at least one value, since size() - 1 wraps around on an empty vector; the callers here
// return before that.
double FrameStatistics::percentile(const std::vector<double>& sorted, double p) {
    if (sorted.size() == 1)
        return sorted.front();
    // The rank is a fractional index: for four values and p = 50 it is 1.5, so the result lies
    // halfway between sorted[1] and sorted[2].
    const double rank = p / 100.0 * double(sorted.size() - 1);
    const auto below = static_cast<std::size_t>(std::floor(rank));
    // At p = 100 below is already the last index, and the clamp keeps above from reading past the
    // end.
    const std::size_t above = std::min(below + 1, sorted.size() - 1);
    return sorted[below] + (sorted[above] - sorted[below]) * (rank - double(below));
}

std::optional<double> FrameStatistics::lowFps(const std::vector<double>& sortedMs, double share) {
    // The count is rounded down: 250 frames at 0.01 give 2, and 50 frames give 0, raised to 1. The
    // vector must not be empty, or the range below would start before its beginning.
    const std::size_t count = std::max<std::size_t>(1, static_cast<std::size_t>(double(sortedMs.size()) * share));
    const double slowest =
        std::accumulate(sortedMs.end() - static_cast<std::ptrdiff_t>(count), sortedMs.end(), 0.0) / double(count);
    // Written as a negation so that NaN is turned away along with zero.
    if (!(slowest > 0.0))
        return std::nullopt;
    return 1000.0 / slowest;
}

// Weighs frames by their duration instead of counting them. For 10, 20, 30 and 40 ms with a share
// of 0.5 the target is 50 ms: 40 falls short, adding 30 reaches it, and the result is 1000 / 30,
// about 33.3.
std::optional<double> FrameStatistics::timeShareLowFps(const std::vector<double>& sortedMs, double share) {
    if (sortedMs.empty())
        return std::nullopt;
    const double target = share * std::accumulate(sortedMs.begin(), sortedMs.end(), 0.0);
    double slowest = 0.0;
    auto frame = sortedMs.rbegin();
    for (; frame != sortedMs.rend(); ++frame) {
        slowest += *frame;
        if (slowest >= target)
            break;
    }
    // With a share near 1, rounding can leave the sum just below the target after the last frame,
    // as the two sums add in opposite orders; the shortest frame is then the answer.
    const double ms = frame == sortedMs.rend() ? sortedMs.front() : *frame;
    if (!(ms > 0.0))
        return std::nullopt;
    return 1000.0 / ms;
}

FrameStatistics::Lows FrameStatistics::lowsOf(const std::vector<double>& sortedMs, double share, double percentileP) {
    Lows lows;
    if (sortedMs.empty())
        return lows;
    lows.meanFps = lowFps(sortedMs, share);
    const double slow = percentile(sortedMs, percentileP);
    if (slow > 0.0)
        lows.percentileFps = 1000.0 / slow;
    lows.timeShareFps = timeShareLowFps(sortedMs, share);
    return lows;
}

std::vector<bool> FrameStatistics::stutter(const std::vector<double>& ms) {
    std::vector<bool> stutters(ms.size(), false);
    double windowSum = 0.0;
    for (std::size_t i = 0; i < ms.size(); ++i) {
        // windowSum holds exactly these frames at this point. The current one is added only after
        // its test, so a long frame doesn't raise the average it is judged by.
        const std::size_t before = std::min(i, stutterWindow);
        if (before > 0)
            stutters[i] = ms[i] > stutterFactor * windowSum / double(before);
        windowSum += ms[i];
        // At i = 1000 this drops ms[0], leaving frames 1 to 1000 for the test of frame 1001.
        if (i >= stutterWindow)
            windowSum -= ms[i - stutterWindow];
    }
    return stutters;
}

PhaseSummary PhaseSummary::of(std::vector<double> ms) {
    PhaseSummary summary;
    summary.frames = ms.size();
    if (ms.empty())
        return summary;
    // The vector is this function's own copy, so sorting it leaves the caller's order alone.
    std::sort(ms.begin(), ms.end());
    summary.meanMs = std::accumulate(ms.begin(), ms.end(), 0.0) / double(ms.size());
    summary.medianMs = FrameStatistics::percentile(ms, 50.0);
    summary.p99Ms = FrameStatistics::percentile(ms, 99.0);
    return summary;
}

FrameStatistics FrameStatistics::of(const std::vector<FrameSample>& frames, double elapsedSeconds) {
    FrameStatistics statistics;
    statistics.frames = frames.size();
    statistics.elapsedSeconds = elapsedSeconds;
    if (frames.empty())
        return statistics;

    std::vector<double> ms, update, api, submit, device;
    double cpuSeconds = 0.0;
    double draws = 0.0;
    double apiSeconds = 0.0;
    double workerApiSeconds = 0.0;
    bool workersRecorded = false;
    for (const auto& frame : frames) {
        apiSeconds += frame.phases.api;
        // The flag tells workers that took no time from no workers at all: the first gives a
        // figure of 0, the second none.
        if (frame.phases.workerApi) {
            workersRecorded = true;
            workerApiSeconds += *frame.phases.workerApi;
        }
        ms.push_back(frame.frameTimeSeconds * 1000.0);
        cpuSeconds += frame.cpuSeconds;
        draws += frame.draws;
        update.push_back(frame.phases.update * 1000.0);
        api.push_back(frame.phases.api * 1000.0);
        submit.push_back(frame.phases.submit * 1000.0);
        // Device times can be missing for some frames, so this vector may be shorter than ms; its
        // summary's frame count tells how many had one.
        if (frame.deviceSeconds)
            device.push_back(*frame.deviceSeconds * 1000.0);
    }
    const auto stutters = stutter(ms);
    double stutterMs = 0.0;
    for (std::size_t i = 0; i < ms.size(); ++i)
        if (stutters[i]) {
            ++statistics.stutterFrames;
            stutterMs += ms[i];
        }
    statistics.update = PhaseSummary::of(std::move(update));
    statistics.api = PhaseSummary::of(std::move(api));
    statistics.submit = PhaseSummary::of(std::move(submit));
    statistics.device = PhaseSummary::of(std::move(device));
    // From here on an index into ms no longer matches the frame of that index.
    std::sort(ms.begin(), ms.end());
    const double count = double(ms.size());
    const double mean = std::accumulate(ms.begin(), ms.end(), 0.0) / count;
    double squares = 0.0;
    for (double value : ms)
        squares += (value - mean) * (value - mean);

    statistics.minMs = ms.front();
    statistics.maxMs = ms.back();
    statistics.meanMs = mean;
    statistics.medianMs = percentile(ms, 50.0);
    statistics.p90Ms = percentile(ms, 90.0);
    statistics.p95Ms = percentile(ms, 95.0);
    statistics.p99Ms = percentile(ms, 99.0);
    statistics.p999Ms = percentile(ms, 99.9);
    // Divides by the full count, not count - 1, so a single frame has a deviation of 0.
    statistics.stddevMs = std::sqrt(squares / count);
    statistics.low1PercentFps = lowFps(ms, 0.01);
    statistics.low01PercentFps = lowFps(ms, 0.001);
    statistics.lows1Percent = lowsOf(ms, 0.01, 99.0);
    statistics.lows01Percent = lowsOf(ms, 0.001, 99.9);
    const double totalMs = std::accumulate(ms.begin(), ms.end(), 0.0);
    if (totalMs > 0.0)
        statistics.stutterTimeShare = stutterMs / totalMs;
    statistics.cpuMeanMs = cpuSeconds * 1000.0 / count;
    statistics.drawsPerFrame = draws / count;
    if (draws > 0.0) {
        statistics.apiPerDrawUs = apiSeconds * 1e6 / draws;
        if (workersRecorded)
            statistics.workerApiPerDrawUs = workerApiSeconds * 1e6 / draws;
    }
    if (elapsedSeconds > 0.0) {
        // Uses the elapsed time passed in, not the sum of the frame times: 120 frames in 2 s give
        // 60.
        statistics.averageFps = count / elapsedSeconds;
        statistics.drawCallsPerSecond = draws / elapsedSeconds;
    }
    return statistics;
}

} // namespace base
