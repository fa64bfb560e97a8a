/*
 * Turns a run, finished or failed, into a CSV of its frames and a JSON document, and puts them in
 * place. The calls have an order: open() before the run, runStarted() as it begins, write() once
 * measuring has ended. open() only proves that the temporary files can be created; commit() fills
 * them and renames them, and the destructor removes what is left. document() gathers the JSON from
 * the test, its table entry and the options, while the CSV needs only the frame record and, where
 * there is one, the ramp.
 */
#include "framework/ResultFiles.h"

#include <cctype>
#include <cmath>
#include <charconv>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "apiduel_version.h"
#include "base/clock/FrameClock.h"
#include "base/core/FrameStatistics.h"
#include "framework/RampReport.h"

namespace framework {

using base::PhaseSummary;

namespace {

// In the target's own folder, so that the rename in commit() stays within one file system. open(),
// commit() and the destructor must agree on this name: "out.csv" gives "out.csv.partial".
std::string temporaryPath(const std::string& path) { return path + ".partial"; }

// Fixed notation with a '.' whatever the locale.
std::string decimal(double value, int digits) {
    // to_chars writes no terminating zero, so the string's end comes from result.ptr. With 6
    // digits, 16.6667 becomes "16.666700".
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, digits);
    return std::string(text, result.ptr);
}

template <typename T>
nlohmann::ordered_json valueOrNull(const std::optional<T>& value) {
    // The optional is tested for presence, not for its value: a measured 0 is written as 0 and
    // only a missing value as null. The key stays in the document either way.
    return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

// "Minimum frame time:" -> "minimum_frame_time"
std::string reportKey(const std::string& label) {
    // Each blank gives one underscore and a colon is dropped wherever it stands; other characters
    // stay, in lower case. Without the cast to unsigned char, tolower would be undefined for
    // negative char values.
    std::string key;
    for (const char c : label)
        if (c == ' ')
            key += '_';
        else if (c != ':')
            key += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return key;
}

// The frame count is a plain number and is written even where the three times are null.
nlohmann::ordered_json summaryOf(const PhaseSummary& summary) {
    return {{"frames", summary.frames},
            {"mean", valueOrNull(summary.meanMs)},
            {"median", valueOrNull(summary.medianMs)},
            {"p99", valueOrNull(summary.p99Ms)}};
}

// Where the threads ran; every value null where it is not known.
nlohmann::ordered_json placementJson(const std::optional<base::Placement>& placement) {
    // A missing placement is replaced by a default one, so that both cases go through one list and
    // the keys do not depend on what was known.
    const base::Placement known = placement.value_or(base::Placement{});
    return {{"cpus_online", valueOrNull(known.cpusOnline)},
            {"cpus_allowed", valueOrNull(known.cpusAllowed)},
            {"threads", valueOrNull(known.threads)},
            {"migrations", valueOrNull(known.migrations)},
            {"main_thread_migrations", valueOrNull(known.mainThreadMigrations)},
            {"context_switches",
             {{"voluntary", valueOrNull(known.voluntarySwitches)},
              {"involuntary", valueOrNull(known.involuntarySwitches)}}},
            {"cpu_governor", valueOrNull(known.cpuGovernor)},
            {"lp_num_threads", valueOrNull(known.lpNumThreads)}};
}

} // namespace

// The options are copied, but the entry is kept by reference: it must outlive this object.
ResultFiles::ResultFiles(const RunOptions& options, const TestEntry& entry) : options(options), entry(entry) {}

// After a successful commit the temporary name is gone, so remove() fails without effect and its
// result is not looked at. When open() threw on the second path, the file it had already made for
// the first is removed here too.
ResultFiles::~ResultFiles() {
    // Whatever was not committed is no result.
    for (const auto* path : {&options.frameTimesPath, &options.jsonPath})
        if (!path->empty())
            std::remove(temporaryPath(*path).c_str());
}

// Only temporary files are truncated here: an earlier result under the target's name stays as it
// was until commit() replaces it.
void ResultFiles::open() {
    for (const auto* path : {&options.frameTimesPath, &options.jsonPath}) {
        if (path->empty())
            continue;
        // The file takes its place only at the end: a directory there would be found out after the run.
        std::error_code ignored;
        // The overload with an error code does not throw: a target that does not exist yet, the
        // usual case, is simply no directory.
        if (std::filesystem::is_directory(*path, ignored))
            throw std::runtime_error("Cannot write result file: '" + *path + "' is a directory");
        // The stream closes at the end of this pass and leaves an empty file, which commit() opens
        // again.
        std::ofstream file(temporaryPath(*path), std::ios::trunc);
        if (!file)
            throw std::runtime_error("Cannot write result file: '" + *path + "'");
    }
}

bool ResultFiles::samePath(const std::string& a, const std::string& b) {
    if (a.empty() || b.empty())
        return false;
    const auto canonical = [](const std::string& path) {
        std::error_code error;
        // In the folder /tmp, "run.out" and "./run.out" both become "/tmp/run.out" here.
        // weakly_canonical then resolves the part of the path that exists and keeps the rest, so
        // files not yet written can be compared; if it fails, this form is the one compared.
        const auto absolute = std::filesystem::absolute(path, error).lexically_normal();
        // Links resolved where they exist.
        auto result = std::filesystem::weakly_canonical(absolute, error);
        return error ? absolute : result;
    };
    return canonical(a) == canonical(b);
}

// The literal Z at the end of the format marks UTC, which holds because gmtime_r fills the fields.
// With a four-digit year the text takes 20 characters and a zero, within the 32 of the buffer.
void ResultFiles::runStarted() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    startedAt = text;
}

// Every recorded frame gets a row, the warm-up's included. Header and rows list their columns
// separately and must keep the same order; the ramp's columns are added to both or to neither.
std::string ResultFiles::frameTimesCsv(const FrameRecord& record, const DrawCallRamp* ramp) {
    std::string csv =
        "frame,elapsed_s,frametime_ms,cpu_ms,draws,warmup,update_ms,api_ms,submit_ms,gpu_ms,worker_api_ms" +
        std::string(ramp ? RampReport::csvHeader() : "") + "\n";
    const auto& frames = record.frames();
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const FrameSample& frame = frames[i];
        // Rows count from 1, i from 0: with firstMeasuredFrame() at 3, rows 1 to 3 have warmup 1
        // and row 4 is the first with 0. Times are kept in seconds and written in milliseconds, so
        // 0.0166667 s becomes 16.666700.
        csv += std::to_string(i + 1) + "," + decimal(frame.clockSeconds, 6) + "," +
               decimal(frame.frameTimeSeconds * 1000.0, 6) + "," + decimal(frame.cpuSeconds * 1000.0, 6) + "," +
               std::to_string(frame.draws) + "," + (i < record.firstMeasuredFrame() ? "1" : "0") + "," +
               decimal(frame.phases.update * 1000.0, 6) + "," + decimal(frame.phases.api * 1000.0, 6) + "," +
               decimal(frame.phases.submit * 1000.0, 6) + "," +
               // Empty when the device's time never arrived, and where no worker records.
               (frame.deviceSeconds ? decimal(*frame.deviceSeconds * 1000.0, 6) : "") + "," +
               (frame.phases.workerApi ? decimal(*frame.phases.workerApi * 1000.0, 6) : "") +
               (ramp ? RampReport::csvFields(*ramp, i) : "") + "\n";
    }
    return csv;
}

// Computes nothing itself, so that the whole run and a single ramp step get the same keys from
// their ready statistics. Figures that may be missing go through valueOrNull, counts and the
// elapsed time do not.
nlohmann::ordered_json ResultFiles::statisticsJson(const FrameStatistics& measured) {
    return {{"frames", measured.frames},
            {"elapsed_s", measured.elapsedSeconds},
            {"min_ms", valueOrNull(measured.minMs)},
            {"max_ms", valueOrNull(measured.maxMs)},
            {"mean_ms", valueOrNull(measured.meanMs)},
            {"median_ms", valueOrNull(measured.medianMs)},
            {"p90_ms", valueOrNull(measured.p90Ms)},
            {"p95_ms", valueOrNull(measured.p95Ms)},
            {"p99_ms", valueOrNull(measured.p99Ms)},
            {"p99_9_ms", valueOrNull(measured.p999Ms)},
            {"stddev_ms", valueOrNull(measured.stddevMs)},
            {"average_fps", valueOrNull(measured.averageFps)},
            {"low_1pct_fps", valueOrNull(measured.low1PercentFps)},
            {"low_0_1pct_fps", valueOrNull(measured.low01PercentFps)},
            {"low_1pct_mean_fps", valueOrNull(measured.lows1Percent.meanFps)},
            {"low_1pct_percentile_fps", valueOrNull(measured.lows1Percent.percentileFps)},
            {"low_1pct_time_share_fps", valueOrNull(measured.lows1Percent.timeShareFps)},
            {"low_0_1pct_mean_fps", valueOrNull(measured.lows01Percent.meanFps)},
            {"low_0_1pct_percentile_fps", valueOrNull(measured.lows01Percent.percentileFps)},
            {"low_0_1pct_time_share_fps", valueOrNull(measured.lows01Percent.timeShareFps)},
            {"stutter_frames", measured.stutterFrames},
            {"stutter_time_share", valueOrNull(measured.stutterTimeShare)},
            {"cpu_mean_ms", valueOrNull(measured.cpuMeanMs)},
            {"draws_per_frame", valueOrNull(measured.drawsPerFrame)},
            {"draw_calls_per_s", valueOrNull(measured.drawCallsPerSecond)},
            {"api_per_draw_us", valueOrNull(measured.apiPerDrawUs)},
            {"worker_api_per_draw_us", valueOrNull(measured.workerApiPerDrawUs)},
            {"update_ms", summaryOf(measured.update)},
            {"api_ms", summaryOf(measured.api)},
            {"submit_ms", summaryOf(measured.submit)},
            {"gpu_ms", summaryOf(measured.device)}};
}

// ordered_json keeps its members in insertion order, in a vector: adding a key to run can move the
// others. The references window, report and machine are therefore used up before the next new key
// is added to run; a new reference needs the same care. Assigning below an existing key, as with
// run["run"], moves none of run's members.
nlohmann::ordered_json ResultFiles::document(const BenchmarkableTest& test, const std::string& endedBy,
                                             const std::string& error) const {
    const FrameRecord& record = test.frameRecord();
    // The warm-up stays out of these figures, while frames_recorded and the CSV count it as well.
    const auto measured = FrameStatistics::of(record.measuredFrames(), record.elapsedTime());

    nlohmann::ordered_json run;
    run["schema_version"] = schemaVersion;
    run["tool"] = {{"name", "apiduel"}, {"version", APIDUEL_VERSION}, {"revision", APIDUEL_REVISION}};
    run["test"] = {{"number", entry.number},
                   {"name", entry.name},
                   {"scene", entry.scene},
                   {"api", entry.apiWord()},
                   {"multithreaded", entry.multithreaded},
                   {"command_line", entry.commandLine()},
                   {"worker_threads", test.workerThreads()},
                   {"seed", options.seed ? nlohmann::ordered_json(*options.seed) : nlohmann::ordered_json(nullptr)}};
    const auto frameLimit = test.getFrameLimit();
    // -frames without -time: no time limit.
    run["run"] = {{"time_limit_s", std::isfinite(test.getTimeLimit()) ? nlohmann::ordered_json(test.getTimeLimit())
                                                                      : nlohmann::ordered_json(nullptr)},
                  {"frame_limit", frameLimit ? nlohmann::ordered_json(*frameLimit) : nlohmann::ordered_json(nullptr)},
                  {"min_frames", test.getMinFrames() ? nlohmann::ordered_json(*test.getMinFrames())
                                                     : nlohmann::ordered_json(nullptr)},
                  {"still", test.heldStill()},
                  {"warm_up_s", record.hasWarmUp() ? FrameRecord::warmUpDuration : 0.0},
                  // A run that measured no frame (a swapchain that stayed out of
                  // date until the time ran out) gave no result, whatever ended it.
                  {"completed", (endedBy == "time limit" || endedBy == "frame limit" || endedBy == "ramp over") &&
                                    record.frameCount() > 0},
                  {"ended_by", endedBy},
                  {"error", endedBy == "error" ? nlohmann::ordered_json(error) : nlohmann::ordered_json(nullptr)},
                  {"started_at", startedAt},
                  {"frames_recorded", record.frames().size()},
                  {"warm_up_frames", record.firstMeasuredFrame()}};
    // Before the sizes are set: operator[] then takes the "window" that describe() left, or makes
    // a new one, and the sizes are added to it.
    test.describe(run);
    // The size actually drawn: a window manager may have changed it during the run.
    auto& window = run["window"];
    window["surface_width"] = test.startSize().width;
    window["surface_height"] = test.startSize().height;
    window["end_width"] = test.endSize().width;
    window["end_height"] = test.endSize().height;
    window["resized"] = test.sizeChanged();
    run["run"]["paused_s"] = base::FrameClock::pausedSeconds();

    // The report as printed: "  Minimum frame time: 12.345678ms" becomes
    // "minimum_frame_time": "12.345678ms".
    auto& report = run["report"] = nlohmann::ordered_json::object();
    // Entries with an empty label are the printed report's blank lines. Two labels that give the
    // same key would leave only the later value.
    for (const auto& [label, value] : BenchmarkableTest::statisticsFigures(record))
        if (!label.empty())
            report[reportKey(label)] = value;

    run["measured"] = statisticsJson(measured);
    run["run"]["device_timing"] = test.deviceTimingAsked();

    // What else the machine was doing while the frames were measured; every
    // value null where it is not known.
    const auto& load = test.machineLoad();
    auto& machine = run["machine_load"] = nlohmann::ordered_json::object();
    machine["logical_cpus"] = load ? nlohmann::ordered_json(load->logicalCpus) : nlohmann::ordered_json(nullptr);
    // Pointers to members tie each key to its field, so that one loop writes either the value or
    // null for each.
    const std::pair<const char*, double base::MachineLoad::*> shares[] = {
        {"period_s", &base::MachineLoad::periodSeconds},
        {"busy_cpu_share", &base::MachineLoad::busyShare},
        {"own_cpu_share", &base::MachineLoad::ownShare},
        {"others_cpu_share", &base::MachineLoad::othersShare},
        {"steal_cpu_share", &base::MachineLoad::stealShare}};
    for (const auto& [key, field] : shares)
        machine[key] = load ? nlohmann::ordered_json((*load).*field) : nlohmann::ordered_json(nullptr);
    // Can be missing even when the rest of the load is known, so null has two causes here.
    machine["load_average_1min"] = valueOrNull(load ? load->loadAverage1Min : std::nullopt);
    run["placement"] = placementJson(test.placement());

    // A ramp prints its block instead of the frame rate statistics, which
    // would mix its steps: its steps are figures of their own.
    if (const DrawCallRamp* ramp = test.drawCallRamp()) {
        // The key keeps its place but loses the figures filled in above. "measured" stays, and
        // covers the measured frames of all steps together.
        run["report"] = nullptr;
        run["ramp"] = RampReport::document(*ramp, record);
    }
    return run;
}

// close() comes before the stream is tested, because buffered bytes may fail only when they are
// flushed, on a full disk for example. The rename is then not tried, and the target keeps its old
// contents.
void ResultFiles::commit(const std::string& path, const std::string& contents) {
    const std::string temporary = temporaryPath(path);
    std::ofstream file(temporary, std::ios::trunc | std::ios::binary);
    file << contents;
    file.close();
    if (!file || std::rename(temporary.c_str(), path.c_str()) != 0)
        throw std::runtime_error("Cannot write result file: '" + path + "'");
}

// The CSV is in place before the JSON is made: a failing JSON leaves the CSV behind, while a
// failing CSV throws and no JSON is written.
void ResultFiles::write(const BenchmarkableTest& test, const std::string& endedBy, const std::string& error) {
    if (!options.frameTimesPath.empty())
        commit(options.frameTimesPath, frameTimesCsv(test.frameRecord(), test.drawCallRamp()));
    if (!options.jsonPath.empty())
        // An error message need not be UTF-8: such bytes are replaced, not thrown about.
        commit(options.jsonPath,
               document(test, endedBy, error).dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) +
                   "\n");
}

} // namespace framework
