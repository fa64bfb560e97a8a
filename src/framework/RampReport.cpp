/*
 * Puts a draw-call ramp into words, JSON and CSV fields. The ramp knows where the frames of each
 * step begin and how many there are, while the frames themselves are in the FrameRecord;
 * stepStatistics brings the two together for block, noPeak and document, so both must come from
 * the same run. Steps and frames count from 0 in the code and from 1 in what is written.
 */
#include "framework/RampReport.h"

#include <cmath>
#include <cstdio>

#include "framework/Report.h"
#include "framework/ResultFiles.h"

namespace framework {

namespace {

using Step = DrawCallRamp::Step;
using Outcome = DrawCallRamp::Outcome;

std::string formatted(const char* format, double value) {
    char text[64];
    // snprintf cuts a text that does not fit to 63 characters instead of writing past the array.
    std::snprintf(text, sizeof text, format, value);
    return text;
}

std::string endedBy(Outcome outcome) {
    switch (outcome) {
    case Outcome::PeakFound: return "peak found";
    case Outcome::CapReached: return "cap reached";
    case Outcome::BelowFloorAtStart: return "first step below the floor";
    // A ramp still running when it is reported was stopped by the end of the run, so it shares the
    // answer below.
    case Outcome::Running: break;
    }
    return "cut short";
}

// The steps that have frames: a step the ramp decided on when the run ended has none.
std::size_t begunSteps(const DrawCallRamp& ramp) {
    const auto& steps = ramp.steps();
    // Settle frames of 0 mark a step without frames, and only the last step is checked for it: 5
    // steps whose last has none give 4. The test for empty comes first because back() needs an
    // element.
    return !steps.empty() && steps.back().settleFrames == 0 ? steps.size() - 1 : steps.size();
}

nlohmann::ordered_json orNull(const std::optional<double>& value) {
    return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

} // namespace

// Drops one trailing zero at most, so that a decimal is left: 30 gives "30.0", 22.5 gives "22.5"
// and 29.97 stays "29.97".
std::string RampReport::fpsText(double fps) {
    std::string text = formatted("%.2f", fps);
    if (text.size() > 1 && text.back() == '0')
        text.pop_back();
    return text;
}

std::string RampReport::withCommas(double value) {
    const std::string digits = formatted("%.0f", value);
    std::string text;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes before a digit when the digits from there on are a multiple of three:
        // 1234567 gets them before the 2 and the 5, giving 1,234,567. The check for a minus sign
        // keeps -123456 from becoming -,123,456.
        if (i > 0 && digits[i - 1] != '-' && (digits.size() - i) % 3 == 0)
            text += ',';
        text += digits[i];
    }
    return text;
}

FrameStatistics RampReport::stepStatistics(const Step& step, const FrameRecord& record) {
    const auto& frames = record.frames();
    // The settle frames are left out and the end is held to the frames recorded. A step from frame
    // 100 with 10 settle frames and 50 measured ones covers 110 to 159; with 130 frames recorded
    // it stops at 129.
    const std::size_t first = step.firstFrame + step.settleFrames;
    const std::size_t last = std::min(first + step.frames, frames.size());
    // A run that ended while the step was settling has no frame to measure: with 105 recorded,
    // first is 110 and last 105, a range that must not be formed.
    if (first > last)
        return FrameStatistics::of({}, 0.0);
    return FrameStatistics::of(
        {frames.begin() + static_cast<std::ptrdiff_t>(first), frames.begin() + static_cast<std::ptrdiff_t>(last)},
        step.measuredSeconds());
}

std::string RampReport::block(const DrawCallRamp& ramp, const FrameRecord& record) {
    const auto& settings = ramp.settings();
    Report::Entries entries = {{"Floor:", fpsText(settings.floorFps) + " FPS"},
                               {"Cap:", withCommas(settings.capDraws) + " draw calls per frame"}};
    const auto& steps = ramp.steps();
    for (std::size_t i = 0; i < begunSteps(ramp); ++i) {
        const Step& step = steps[i];
        const std::string draws = withCommas(step.draws);
        // Pads the number to 9 places so that the steps line up: "12,000" gets 3 spaces. The
        // comparison comes first because the unsigned subtraction would wrap round for a longer
        // number.
        std::string line = std::string(draws.size() < 9 ? 9 - draws.size() : 0, ' ') + draws + " draw calls per frame";
        // A step that was cut short gets no figures here and no word on the floor, as aboveFloor
        // counts only for a complete step.
        if (step.complete) {
            const auto statistics = stepStatistics(step, record);
            line += ", " + formatted("%8.3f", statistics.meanMs.value_or(NAN)) + " ms, " +
                    formatted("%7.2f", statistics.averageFps.value_or(0.0)) + " FPS";
            if (step.measuredAgain)
                line += ", measured again";
            if (!step.aboveFloor)
                line += ", below the floor";
        } else
            line += ", cut short";
        entries.push_back({"Step " + std::to_string(i + 1) + ":", line});
    }
    entries.push_back({"", ""});

    std::string peak;
    const auto peakStep = ramp.peakStep();
    // PeakFound and CapReached read peakStep without a check, so the ramp must name a step with
    // both outcomes.
    switch (ramp.outcome()) {
    case Outcome::PeakFound: {
        const auto statistics = stepStatistics(steps[*peakStep], record);
        peak = withCommas(statistics.drawCallsPerSecond.value_or(0.0)) + " draw calls per second (" +
               withCommas(steps[*peakStep].draws) + " per frame at " +
               formatted("%.2f", statistics.averageFps.value_or(0.0)) + " FPS)";
        break;
    }
    // The rate did not fall below the floor before the cap, so the figure is only a lower bound
    // and is worded as one.
    case Outcome::CapReached: {
        const auto statistics = stepStatistics(steps[*peakStep], record);
        peak = "at least " + withCommas(statistics.drawCallsPerSecond.value_or(0.0)) +
               " draw calls per second: the cap, " + withCommas(steps[*peakStep].draws) + " per frame, still ran at " +
               formatted("%.2f", statistics.averageFps.value_or(0.0)) + " FPS";
        break;
    }
    case Outcome::BelowFloorAtStart: peak = "none: the first step ran below the floor"; break;
    case Outcome::Running: peak = "none: the ramp was cut short"; break;
    }
    entries.push_back({"Peak:", peak});
    return Report::block("Draw-call ramp", entries, 10);
}

// The message for a ramp whose first step was already too slow; any other outcome gives "". The
// first step is read directly, so with that outcome the ramp must hold at least one.
std::string RampReport::noPeak(const DrawCallRamp& ramp, const FrameRecord& record) {
    if (ramp.outcome() != Outcome::BelowFloorAtStart)
        return "";
    const Step& first = ramp.steps().front();
    return "The draw-call ramp found no peak: its first step, " + withCommas(first.draws) +
           " draw calls per frame, ran at " +
           formatted("%.2f", stepStatistics(first, record).averageFps.value_or(0.0)) + " FPS, below the floor of " +
           fpsText(ramp.settings().floorFps) + " FPS.";
}

nlohmann::ordered_json RampReport::document(const DrawCallRamp& ramp, const FrameRecord& record) {
    const auto& settings = ramp.settings();
    const auto& steps = ramp.steps();
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (std::size_t i = 0; i < begunSteps(ramp); ++i) {
        const Step& step = steps[i];
        // Unlike the text block, a step that was cut short has its statistics here too, over the
        // frames it got; above_floor is null for it because nothing was decided.
        list.push_back({{"step", i + 1},
                        {"phase", step.narrowing ? "narrowing" : "growth"},
                        {"measured_again", step.measuredAgain},
                        {"draws_per_frame", step.draws},
                        // The CSV's frame number of its first frame.
                        {"first_frame", step.firstFrame + 1},
                        {"settle_frames", step.settleFrames},
                        {"complete", step.complete},
                        {"above_floor", step.complete ? nlohmann::ordered_json(step.aboveFloor) : nullptr},
                        {"measured", ResultFiles::statisticsJson(stepStatistics(step, record))}});
    }
    // Stays null when the ramp names no peak, as the step below the floor does when there was
    // none.
    nlohmann::ordered_json peak = nullptr;
    if (const auto index = ramp.peakStep()) {
        const auto statistics = stepStatistics(steps[*index], record);
        peak = {{"step", *index + 1},
                {"draws_per_frame", steps[*index].draws},
                {"average_fps", orNull(statistics.averageFps)},
                {"draw_calls_per_s", orNull(statistics.drawCallsPerSecond)},
                {"api_per_draw_us", orNull(statistics.apiPerDrawUs)},
                {"worker_api_per_draw_us", orNull(statistics.workerApiPerDrawUs)}};
    }
    nlohmann::ordered_json below = nullptr;
    if (const auto index = ramp.firstBelowStep())
        below = {{"step", *index + 1},
                 {"draws_per_frame", steps[*index].draws},
                 {"average_fps", orNull(stepStatistics(steps[*index], record).averageFps)}};
    return {{"floor_fps", settings.floorFps},
            {"start_draws", settings.startDraws},
            {"cap_draws", settings.capDraws},
            {"growth_factor", 2},
            {"narrowed_to", settings.narrowTo},
            {"step_min_s", settings.stepSeconds},
            {"step_min_frames", settings.stepFrames},
            {"settle_frames", settings.settleFrames},
            {"noise_tolerance", settings.noiseTolerance},
            {"ended_by", endedBy(ramp.outcome())},
            {"peak", peak},
            {"next_step_below", below},
            {"steps", list}};
}

// The step's number and whether the frame was still settling, for a frame index counted from 0. If
// step 2 begins at frame 100 with 10 settle frames and 50 measured ones, frame 105 gives ",2,1",
// frame 110 gives ",2,0" and frame 160 is no longer part of it.
std::string RampReport::csvFields(const DrawCallRamp& ramp, std::size_t frame) {
    const auto& steps = ramp.steps();
    for (std::size_t i = 0; i < begunSteps(ramp); ++i) {
        const Step& step = steps[i];
        if (frame >= step.firstFrame && frame < step.firstFrame + step.settleFrames + step.frames)
            return "," + std::to_string(i + 1) + "," + (frame < step.firstFrame + step.settleFrames ? "1" : "0");
    }
    // A frame outside the steps leaves both fields empty but keeps their commas, so the columns of
    // the row stay in place.
    return ",,";
}

} // namespace framework
