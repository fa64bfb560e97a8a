#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace base {

// Where the main thread's time went in a frame, in seconds.
struct FramePhases {
    FramePhases(double update = 0.0, double api = 0.0, double submit = 0.0)
        : update(update),
          api(api),
          submit(submit) {}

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

// Every frame of a benchmark run, kept as data, with the warm-up rule. A run
// with a warm-up (a time limit of a second or more) measures nothing during
// its first second: the frame that ends the warm-up, however long it took,
// is still the warm-up's, and the measured period starts at a fresh clock
// read right after it. A run without one (a limit below a second) measures
// every frame since the start. Every statistic of the run is read from here.
class FrameRecord {
public:
    static constexpr double warmUpDuration = 1.0;

    // Whether a run with this time limit (seconds) has a warm-up.
    static bool warmsUp(double timeLimit) { return timeLimit >= warmUpDuration; }

    // Clock and CPU time (seconds) when the run starts; forgets any frame.
    void start(double clock, double cpu, bool withWarmUp);
    // Whether a frame that ends at clock ends the warm-up.
    bool endsWarmUp(double clock) const { return warmUp && !warmedUp() && clock - runStart >= warmUpDuration; }
    // Records a frame that ended at clock. When it ends the warm-up,
    // measuring starts at a fresh read of readClock.
    void add(double clock, double cpu, double frameTime, std::uint32_t draws, const FramePhases& phases,
             const std::function<double()>& readClock);
    // The device's time of an earlier frame, which arrives late.
    void setDeviceTime(std::size_t frame, double seconds);

    bool hasWarmUp() const { return warmUp; }
    bool warmedUp() const { return measuredFrom != noRestart; }
    // Whether measuring has begun: from the start without a warm-up, else
    // once the warm-up has ended.
    bool measuring() const { return !warmUp || warmedUp(); }
    // Seconds from the start of measuring to the end of the last measured
    // frame; 0 before the first measured frame.
    double elapsedTime() const;
    // Measured frames.
    std::uint32_t frameCount() const;
    // Shortest and longest of all frames, warm-up included; NaN before any
    // frame, which the report prints as having no value.
    double minFrameTime() const;
    double maxFrameTime() const;

    const std::vector<FrameSample>& frames() const { return samples; }
    // Index of the first measured frame: the frames before it are the
    // warm-up's (all of them while the warm-up lasts).
    std::size_t firstMeasuredFrame() const;
    // The measured frames, in order.
    std::vector<FrameSample> measuredFrames() const;
    // Seconds of the benchmark clock when measuring started, since the run started.
    double measuringStart() const { return warmUp ? restartedAt : 0.0; }
    // Whether the time limit has run out at clock, by the clock alone: for a
    // frame loop that goes round without ending frames. Before the warm-up
    // has ended, measuring would begin at its end at the earliest.
    bool timeLimitPassed(double clock, double timeLimit) const;

private:
    static constexpr std::size_t noRestart = static_cast<std::size_t>(-1);

    bool warmUp = true;
    double runStart = 0.0;
    double lastCpu = 0.0;
    double restartedAt = 0.0; // since runStart
    std::size_t measuredFrom = noRestart;
    std::vector<FrameSample> samples;
};

} // namespace base
