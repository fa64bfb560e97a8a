#pragma once

#include <string>
#include <vector>

namespace e2e {

// A frame of a run's CSV (-frametimes), its fields as the program writes them.
struct CsvRow {
    double elapsedS;
    double frameTimeMs;
    double cpuMs;
    unsigned draws;
    bool warmUp;
    double updateMs, apiMs, submitMs;
    std::string gpuMs;       // empty when the device's time never arrived
    std::string workerApiMs; // empty where no worker records
};

// The frames of the CSV at path, in order, and its first line in header. A
// line of another form or out of order fails the test.
std::vector<CsvRow> readFrameTimes(const std::string& path, std::string& header);

} // namespace e2e
