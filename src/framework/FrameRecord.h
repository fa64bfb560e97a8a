#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace framework {

// Where the main thread's time went in a frame, in seconds.
struct FramePhases {
    FramePhases(double update = 0.0, double api = 0.0, double submit = 0.0)
        : update(update), api(api), submit(submit) {}

    double update = 0.0; // the scene's own CPU work
    double api = 0.0;    // issuing the OpenGL calls, or recording the command buffers (workers included)
    double submit = 0.0; // submission, presentation or buffer swap, and waiting for the image
    // The time the recording workers spent, added over the workers; none
    // where no worker records.
    std::optional<double> workerApi;
};

// One frame as the benchmark saw it.
struct FrameSample {
    double clockSeconds;     // benchmark clock at the end of the frame, since the run started
    double frameTimeSeconds; // as the window measured it
    double cpuSeconds;       // process CPU time spent since the previous frame
    std::uint32_t draws;     // draw calls issued or recorded in the frame
    FramePhases phases;
    std::optional<double> deviceSeconds; // the device's time for the frame, once it has arrived
};

// Every frame of a benchmark run, kept as data, with the warm-up rule: the
// first second after the start is not counted, then the run is measured
// until the time limit. Every statistic of the run is read from here.
class FrameRecord {
public:
    static constexpr double warmUpDuration = 1.0;

    // Clock and CPU time (seconds) when the run starts; forgets any frame.
    void start(double clock, double cpu);
    // Records a frame that ended at clock. When it ends the warm-up second
    // (and does not also reach the limit, which would leave nothing to
    // measure), measuring restarts at a fresh read of readClock.
    void add(double clock, double cpu, double frameTime, std::uint32_t draws, const FramePhases& phases,
             double timeLimit, const std::function<double()>& readClock);
    // The device's time of an earlier frame, which arrives late.
    void setDeviceTime(std::size_t frame, double seconds);

    bool warmedUp() const { return measuredFrom != noRestart; }
    // Frames recorded since the warm-up ended; 0 before.
    std::size_t framesSinceWarmUp() const { return warmedUp() ? samples.size() - measuredFrom : 0; }
    // Clock of the last frame since measuring started, and the frames since.
    double elapsedTime() const;
    std::uint32_t frameCount() const;
    // Shortest and longest of all frames, warm-up included; NaN before any
    // frame, which the report prints as having no value.
    double minFrameTime() const;
    double maxFrameTime() const;

    const std::vector<FrameSample>& frames() const { return samples; }
    // Index of the first frame counted in frameCount: the frames before it
    // are the warm-up's.
    std::size_t firstMeasuredFrame() const { return measuringWarmUp() ? 0 : measuredFrom; }
    // The frames counted in frameCount, in order.
    std::vector<FrameSample> measuredFrames() const;
    // Seconds of the benchmark clock when measuring started, since the run started.
    double measuringStart() const;
    // Whether the time limit has run out at clock, by the clock alone: for a
    // frame loop that goes round without ending frames. Without a frame past
    // the warm-up, measuring would have begun at its end at the earliest.
    bool timeLimitPassed(double clock, double timeLimit) const;

private:
    static constexpr std::size_t noRestart = static_cast<std::size_t>(-1);

    // When a run ends right after the warm-up, before any measured frame,
    // the warm-up frames are all there is to report.
    bool measuringWarmUp() const { return !warmedUp() || measuredFrom == samples.size(); }

    double runStart = 0.0;
    double lastCpu = 0.0;
    double restartedAt = 0.0; // since runStart
    std::size_t measuredFrom = noRestart;
    std::vector<FrameSample> samples;
};

} // namespace framework
