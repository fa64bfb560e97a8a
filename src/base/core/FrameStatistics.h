#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "base/core/FrameRecord.h"

namespace base {

// Mean, median and p99 of one figure of the frames, in ms, over the frames
// that have it.
struct PhaseSummary {
    std::size_t frames = 0;
    std::optional<double> meanMs, medianMs, p99Ms;

    static PhaseSummary of(std::vector<double> ms);
};

// The distribution of the measured frames of a run (the warm-up second is
// not counted). A statistic that a run too short cannot give is empty, never
// infinite or NaN; a single frame is its own median and p99.
struct FrameStatistics {
    std::size_t frames = 0;
    double elapsedSeconds = 0.0;
    std::optional<double> minMs, maxMs, meanMs, medianMs, p90Ms, p95Ms, p99Ms, p999Ms, stddevMs;
    std::optional<double> averageFps;     // frames / elapsed seconds
    std::optional<double> low1PercentFps; // 1000 / mean of the slowest 1 % (at least one frame)
    std::optional<double> low01PercentFps;
    // The "lows" by each definition in use, for 1 % and 0.1 %.
    struct Lows {
        std::optional<double> meanFps;       // 1000 / the mean of the slowest share of the frames
        std::optional<double> percentileFps; // 1000 / the (100 - share) percentile frame time
        std::optional<double> timeShareFps;  // 1000 / the frame at which the slowest frames fill the share of the time
    } lows1Percent, lows01Percent;
    // Frames longer than stutterFactor times the mean of the (up to
    // stutterWindow) measured frames before them, and their share of the
    // measured frames' time.
    std::size_t stutterFrames = 0;
    std::optional<double> stutterTimeShare;
    std::optional<double> cpuMeanMs;
    std::optional<double> drawsPerFrame;
    std::optional<double> drawCallsPerSecond;
    // CPU cost per draw call, in microseconds: the main thread's API time
    // over the draws, and the recording workers' (added over the workers).
    std::optional<double> apiPerDrawUs;
    std::optional<double> workerApiPerDrawUs;
    // Where the frames' time went, and the device's own time for them.
    PhaseSummary update, api, submit, device;

    static FrameStatistics of(const std::vector<FrameSample>& frames, double elapsedSeconds);

    // The p-th percentile (0..100) of sorted values, interpolating linearly
    // between the closest ranks.
    static double percentile(const std::vector<double>& sorted, double p);
    // 1000 / the mean of the largest share of sorted frame times in ms, at
    // least one of them; empty when that mean is not positive.
    static std::optional<double> lowFps(const std::vector<double>& sortedMs, double share);
    // 1000 / the frame time at which the slowest frames, added from the
    // slowest down, first reach the share of the sorted frames' total time.
    static std::optional<double> timeShareLowFps(const std::vector<double>& sortedMs, double share);
    // The lows of the slowest share of sorted frame times; the percentile
    // low from the percentile percentileP (99 for 1 %), given as the p99
    // and p99.9 are, so that it is exactly 1000 / that figure.
    static Lows lowsOf(const std::vector<double>& sortedMs, double share, double percentileP);

    static constexpr double stutterFactor = 2.5;
    static constexpr std::size_t stutterWindow = 1000;
    // Which frames (in order, ms) are stutter: longer than stutterFactor times
    // the moving average of the up to stutterWindow frames before them. The
    // first frame has nothing before it and is never stutter.
    static std::vector<bool> stutter(const std::vector<double>& ms);
};

} // namespace base
