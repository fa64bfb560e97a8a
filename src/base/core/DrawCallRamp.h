#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace base {

// The draw-call ramp: how many draw calls a frame can make while the frame
// rate stays at or above a floor. It is fed the end of every measured frame
// and says how many draw calls the next frame is to make, and when the ramp
// is over.
//
// K, the draw calls per frame, starts low and doubles from step to step.
// A step's first frames settle (frames still in flight may carry the previous
// step's draws); then it is measured for at least stepSeconds and
// stepFrames frames, and its frame rate is the measured frames over the
// measured seconds. The first step below the floor ends the growth, and the
// ramp halves the gap between the last step at or above the floor and the
// first below it until the two are within narrowTo of each other. It also
// ends at the cap on K, and when even the first step is below the floor.
// A step below the floor that ran slower than its draw calls can explain,
// next to the last step at or above the floor, is measured once more: a
// burst of other work on the machine, not the draws, slowed it.
class DrawCallRamp {
public:
    struct Settings {
        double floorFps = 30.0;
        // Low enough that any device, even a busy software renderer, starts
        // above the floor: the frame's fixed costs are most of such a frame.
        std::uint32_t startDraws = 100;
        // 100 doubled sixteen times: at 30 FPS, 197 million draw calls per
        // second, beyond what a GPU and its driver sustain today.
        std::uint32_t capDraws = 6553600;
        double narrowTo = 0.02;
        double stepSeconds = 0.5;
        std::uint32_t stepFrames = 10;
        std::uint32_t settleFrames = 3;
        // A step below the floor is measured again when its frame rate is
        // lower by more than this factor than the last step at or above the
        // floor would have at its draw calls if all of that step's frame time
        // were per draw: no cost of a frame grows faster than its draws.
        double noiseTolerance = 1.5;
    };

    enum class Outcome {
        Running,
        PeakFound,        // a step at or above the floor, and one within narrowTo above it below the floor
        CapReached,       // the step at the cap was still at or above the floor
        BelowFloorAtStart // even the first step was below the floor: no peak
    };

    struct Step {
        std::uint32_t draws = 0;        // per frame
        bool narrowing = false;         // a step of the narrowing, not of the growth
        bool measuredAgain = false;     // the step before measured again: it ran too slow to be believed
        std::size_t firstFrame = 0;     // index of its first frame in the run's record
        std::uint32_t settleFrames = 0; // its first frames, not measured
        std::uint32_t frames = 0;       // measured frames, after the settling ones
        double startClock = 0.0;        // end of its last settling frame
        double endClock = 0.0;          // end of its last measured frame
        bool complete = false;          // measured for long enough to decide
        bool aboveFloor = false;        // complete, with a frame rate at or above the floor

        double measuredSeconds() const { return endClock - startClock; }
        // Measured frames over measured seconds; 0 before a measured frame.
        double fps() const { return frames > 0 && measuredSeconds() > 0.0 ? double(frames) / measuredSeconds() : 0.0; }
    };

    explicit DrawCallRamp(const Settings& settings);

    const Settings& settings() const { return setup; }
    // The draw calls the next frame is to make.
    std::uint32_t drawsPerFrame() const { return nextDraws; }
    // A measured frame of the run ended: its index in the run's record and
    // the clock at its end, in seconds. Returns whether the ramp is over.
    bool frameEnded(std::size_t frame, double clock);

    bool over() const { return result != Outcome::Running; }
    Outcome outcome() const { return result; }
    // Every step begun, in order; the last may be incomplete when the run was cut short.
    const std::vector<Step>& steps() const { return stepList; }
    // Once the ramp is over, the step of the peak: the highest step at or
    // above the floor (the step at the cap when the cap was reached).
    std::optional<std::size_t> peakStep() const { return over() ? lastAbove : std::nullopt; }
    // Once the ramp is over, the lowest step below the floor above the peak.
    std::optional<std::size_t> firstBelowStep() const { return over() ? firstBelow : std::nullopt; }

    // The most steps a ramp with these settings can take, so that the list
    // of steps is sized before the first frame.
    static std::size_t maxSteps(const Settings& settings);

private:
    void beginStep(std::uint32_t draws, bool narrowing, bool again = false);
    // The step ran below the floor more slowly than its draws explain next to the step above.
    bool implausiblySlow(const Step& step, const Step& above) const;
    // The current step is complete: the next step, or the end.
    void decide();

    Settings setup;
    std::uint32_t nextDraws;
    Outcome result = Outcome::Running;
    std::vector<Step> stepList;
    std::optional<std::size_t> lastAbove;
    std::optional<std::size_t> firstBelow;
    bool stepBegun = false;
};

} // namespace base
