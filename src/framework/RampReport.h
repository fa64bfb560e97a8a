#pragma once

#include <cstddef>
#include <string>

#include <nlohmann/json.hpp>

#include "base/core/DrawCallRamp.h"
#include "base/core/FrameRecord.h"
#include "base/core/FrameStatistics.h"

namespace framework {

using base::DrawCallRamp;
using base::FrameRecord;
using base::FrameStatistics;

// What a run with the draw-call ramp (-ramp) reports: the "Draw-call ramp"
// block on standard output, the "ramp" object of the JSON and the ramp's
// columns of the CSV. A step's figures are the statistics of its measured
// frames, from the run's record.
class RampReport {
public:
    // The statistics of a step's measured frames (its settling frames left
    // out): from the end of its last settling frame to the end of its last frame.
    static FrameStatistics stepStatistics(const DrawCallRamp::Step& step, const FrameRecord& record);

    // The block on standard output: the floor and the cap, one line per
    // step, then the peak (or why there is none).
    static std::string block(const DrawCallRamp& ramp, const FrameRecord& record);
    // Every step with its statistics, the peak and the step above it.
    static nlohmann::ordered_json document(const DrawCallRamp& ramp, const FrameRecord& record);
    // The CSV's columns for the ramp, appended to every row: the frame's step
    // (1, 2, ...; empty for the warm-up's frames) and whether it settles (1)
    // or is measured (0).
    static const char* csvHeader() { return ",ramp_step,ramp_settling"; }
    static std::string csvFields(const DrawCallRamp& ramp, std::size_t frame);
    // Why a ramp that ran to its end found no peak (even its first step was
    // below the floor), for standard error; empty when it found one.
    static std::string noPeak(const DrawCallRamp& ramp, const FrameRecord& record);
    // "30.0", "29.97": the floor as given, at least one decimal.
    static std::string fpsText(double fps);
    // "1,234,567"
    static std::string withCommas(double value);
};

} // namespace framework
