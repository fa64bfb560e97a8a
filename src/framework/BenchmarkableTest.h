#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "base/core/MachineLoad.h"
#include "base/core/Placement.h"
#include "base/core/DrawCallRamp.h"
#include "base/core/FrameRecord.h"
#include "framework/Report.h"
#include "framework/TestInterface.h"

namespace framework {

// The frame record and its statistics are the core's.
using base::DrawCallRamp;
using base::FramePhases;
using base::FrameRecord;
using base::FrameSample;

// Frame statistics of a benchmark run: a one-second warm-up (with a time
// limit of a second or more), then frames are measured until the time limit
// has run out after the warm-up, and the minimum of measured frames is
// reached when one is set, or until the frame limit is reached, whichever
// comes first. Every frame is kept in a FrameRecord, from which the report
// and the result files are made.
class BenchmarkableTest : public TestInterface {
public:
    // Seconds on a monotonic clock (the frame clock by default), and the
    // process's CPU time in seconds.
    using Clock = std::function<double()>;

    BenchmarkableTest(bool benchmarkMode, float timeLimit, Clock clock = {}, Clock cpuClock = {});
    ~BenchmarkableTest() override = default;

    // The API base's information, the statistics in benchmark mode, then,
    // after a run that a signal cut short, a block that says so.
    void printResults() final;
    // The information blocks of the API base, printed in every mode.
    virtual std::string informationReport() const { return ""; }

    void startTimer();
    // Records one frame; in benchmark mode only.
    void updateStatistics(double frameTime) { addFrame(frameTime, 0, {}); }
    // The time limit has run out since measuring began, with a frame measured.
    bool timeLimitReached() const {
        return benchmarkMode && record.frameCount() > 0 && record.elapsedTime() >= timeLimit;
    }
    // Ends a benchmark run after this many measured frames too (none: the time limit alone).
    void limitFrames(std::optional<std::uint32_t> frames) { frameLimit = frames; }
    // The time limit ends a benchmark run only once this many frames are
    // measured (none: the time limit alone), so that a slow scene still gives
    // enough frames.
    void requireFrames(std::optional<std::uint32_t> frames) { minFrames = frames; }
    // The measured frames have reached the frame limit.
    bool frameLimitReached() const;
    // The measured frames have reached the minimum (always, without one).
    bool minFramesReached() const { return !minFrames || record.frameCount() >= *minFrames; }
    // Why the loop ended, for a run that neither a signal nor an error ended:
    // "ramp over", "frame limit", "time limit" or "window closed".
    std::string endedBy() const;

    // Called once when the frame loop is over: closes the measured period
    // of what the machine was doing besides the run and of where its threads ran.
    void endMeasurement();
    // What else the machine was doing over the measured period; none
    // without a measured frame or where the system does not tell.
    const std::optional<base::MachineLoad>& machineLoad() const { return load; }
    // Where the run's threads ran over the measured period; none without a
    // measured frame, each value none where the system does not tell.
    const std::optional<base::Placement>& placement() const { return threadPlacement; }

    // Asks the test, before its set-up, to have the device time its frames
    // too: only runs that write result files pay for the queries.
    void enableDeviceTiming() { deviceTimingWanted = benchmarkMode; }

    // The draw-call ramp (-ramp) instead of a time or frame limit: once the
    // warm-up is over the ramp decides how many draw calls each frame makes
    // (drawsThisFrame) and when the run is over. For a benchmark run of a
    // scene that draws what drawsThisFrame says.
    void rampDrawCalls(const DrawCallRamp::Settings& settings) { ramp.emplace(settings); }
    const DrawCallRamp* drawCallRamp() const { return ramp ? &*ramp : nullptr; }
    // Why a run that ended normally has no result, for standard error: a
    // benchmark run that measured no frame (with what ended it: endedBy's
    // words or a signal's name), or a ramp whose first step was already
    // below its floor. Empty otherwise.
    std::string shortfall(const std::string& endedBy) const;

    // Holds the scene still: every frame gets the scene's start as its time
    // and no time step, and so draws the same picture, with the same work,
    // in every run and in both APIs.
    void holdStill(bool still) { sceneStill = still; }

    bool deviceTimingAsked() const { return deviceTimingWanted; }
    double getTimeLimit() const { return timeLimit; }
    std::optional<std::uint32_t> getFrameLimit() const { return frameLimit; }
    std::optional<std::uint32_t> getMinFrames() const { return minFrames; }
    bool heldStill() const { return sceneStill; }
    const FrameRecord& frameRecord() const { return record; }

    // What the result files tell about the run besides its frames: the
    // device and window ("device", "window"), and facts of the scene.
    virtual void describe(nlohmann::ordered_json& run) const;
    // The desktop session the run's window went to, as the environment
    // names it ("session"): its type (x11, wayland, tty), the desktop, and
    // the Wayland and X displays; null where a variable is not set.
    static nlohmann::ordered_json sessionDescription();

    // The size the frames were drawn at (the framebuffer's, the swapchain's):
    // at the start (set-up), after the last frame, and whether any frame was
    // drawn at another size than the start's. Frames of different sizes are
    // not comparable: the result files say so.
    struct DrawSize {
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        bool operator==(const DrawSize& other) const { return width == other.width && height == other.height; }
    };
    DrawSize startSize() const { return firstSize; }
    DrawSize endSize() const { return lastSize; }
    bool sizeChanged() const { return drawnAtOtherSizes; }
    // Threads that share a frame's work besides the main thread.
    virtual std::uint32_t workerThreads() const { return 0; }

    // Report formatting: "16.666667ms" and "60.000000"; "---" for a time
    // that is not finite (no frame) and for a frame rate of x <= 0.
    static std::string formatMilliseconds(double seconds);
    static std::string formatFps(double seconds);
    // The figures of the statistics block, label and value, as printed and as
    // the result files repeat them; an empty entry is the blank line.
    static Report::Entries statisticsFigures(const FrameRecord& record);
    // The statistics block as printed, one line per entry.
    std::string statisticsReport() const;

protected:
    // Ends one frame of a frame loop: records it with its draws and phases
    // and tells whether a limit of the benchmark is reached.
    bool endOfFrame(double frameTime, std::uint32_t draws, const FramePhases& phases);
    // For a frame loop that goes round without ending a frame (a swapchain
    // that stays out of date): whether the time limit has run out by the
    // clock. The run then ends by its time limit.
    bool timeLimitPassedWithoutFrame();
    // The draw calls the frame is to make: the ramp's, or `all` without one.
    std::uint32_t drawsThisFrame(std::uint32_t all) const { return ramp ? ramp->drawsPerFrame() : all; }
    // The benchmark's clock, which the frame loops read.
    double clockNow() const { return clock(); }
    // What the frame loops hand to the scenes: the clock's time and the
    // last frame's time, or the start and no step for a scene held still.
    double sceneTime() const { return sceneStill ? 0.0 : clockNow(); }
    double sceneStep(double frameTime) const { return sceneStill ? 0.0 : frameTime; }
    // The API base's set-up, then every frame: the size it is drawn at.
    void drawnAt(std::uint32_t width, std::uint32_t height);
    // Index in the record of the frame being made.
    std::size_t frameIndex() const { return record.frames().size(); }
    bool deviceTimingEnabled() const { return deviceTimingWanted; }
    void deviceTimeArrived(std::size_t frame, double seconds) { record.setDeviceTime(frame, seconds); }

    bool benchmarkMode;
    double timeLimit;
    std::optional<std::uint32_t> frameLimit;
    std::optional<std::uint32_t> minFrames;

private:
    void addFrame(double frameTime, std::uint32_t draws, const FramePhases& phases);
    // Notes the machine's counts as measuring begins.
    void measuringBegins();

    bool deviceTimingWanted = false;
    bool sceneStill = false;
    bool timeRanOut = false;
    Clock clock;
    Clock cpuClock;
    FrameRecord record;
    std::optional<DrawCallRamp> ramp;
    // The machine's counts, the process's CPU time and the clock when measuring began.
    std::optional<base::CpuTimes> machineAtStart;
    // The threads' counts when measuring began; none before.
    std::optional<base::ThreadCounts> threadsAtStart;
    double cpuAtStart = 0.0;
    double clockAtStart = 0.0;
    std::optional<base::MachineLoad> load;
    std::optional<base::Placement> threadPlacement;
    DrawSize firstSize;
    DrawSize lastSize;
    bool sizeKnown = false;
    bool drawnAtOtherSizes = false;
};

} // namespace framework
