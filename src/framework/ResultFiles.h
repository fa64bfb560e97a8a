#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "framework/BenchmarkableTest.h"
#include "base/core/FrameStatistics.h"
#include "framework/RunOptions.h"
#include "framework/TestTable.h"

namespace framework {

using base::FrameRecord;
using base::FrameStatistics;

// The per-frame CSV and the JSON document of a benchmark run. Both are
// written to a temporary file beside their target, opened before the run so
// that a path that cannot be written fails at once, and renamed into place
// at the end, so that a reader never sees half a file.
class ResultFiles {
public:
    // 2: the warm-up is never measured (a run may measure no frame), and
    // run.min_frames, run.still and machine_load are new.
    static constexpr int schemaVersion = 2;

    ResultFiles(const RunOptions& options, const TestEntry& entry);
    ~ResultFiles();
    ResultFiles(const ResultFiles&) = delete;
    ResultFiles& operator=(const ResultFiles&) = delete;

    bool wanted() const { return !options.frameTimesPath.empty() || !options.jsonPath.empty(); }
    // Throws std::runtime_error naming the file when one cannot be written:
    // its folder does not exist or is not writable, or it is a directory.
    void open();
    // Two paths of one file ("run.out" and "./run.out"); false when either is empty.
    static bool samePath(const std::string& a, const std::string& b);
    // Notes the wall-clock time at which the run starts.
    void runStarted();
    // endedBy: "time limit", "frame limit", "ramp over", "window closed", "SIGINT", "SIGTERM", or
    // "error" with the error's message.
    void write(const BenchmarkableTest& test, const std::string& endedBy, const std::string& error = {});

    // With a ramp, every row ends with the ramp's columns (RampReport).
    static std::string frameTimesCsv(const FrameRecord& record, const DrawCallRamp* ramp = nullptr);
    // The statistics of measured frames as the JSON writes them ("measured", and each step of a ramp).
    static nlohmann::ordered_json statisticsJson(const FrameStatistics& statistics);
    nlohmann::ordered_json document(const BenchmarkableTest& test, const std::string& endedBy,
                                    const std::string& error = {}) const;

private:
    static void commit(const std::string& path, const std::string& contents);

    RunOptions options;
    const TestEntry& entry;
    std::string startedAt;
};

} // namespace framework
