/*
 * Reads the kernel's cumulative CPU counters and turns two readings into shares of the machine's
 * capacity. A single CpuTimes says little by itself, as it counts since boot; between() works on
 * the differences.
 */
#include "base/core/MachineLoad.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <unistd.h>

namespace base {

std::optional<CpuTimes> CpuTimes::parse(const std::string& procStat, double ticksPerSecond) {
    if (!(ticksPerSecond > 0.0))
        return std::nullopt;
    std::istringstream lines(procStat);
    std::string line;
    std::optional<CpuTimes> times;
    std::uint32_t cpus = 0;
    while (std::getline(lines, line)) {
        if (line.compare(0, 3, "cpu") != 0)
            continue;
        // Lines such as "cpu0" are only counted, to give the number of logical CPUs; the times
        // come from the line with a blank after "cpu".
        if (line.size() > 3 && line[3] >= '0' && line[3] <= '9') {
            ++cpus;
            continue;
        }
        if (line.size() > 3 && line[3] != ' ')
            continue;
        // user nice system idle iowait irq softirq steal guest guest_nice;
        // guest time is already counted in user and nice.
        std::istringstream fields(line.substr(3));
        // Fields that a kernel doesn't report stay 0; the first four, up to idle, are required.
        unsigned long long value[8] = {};
        int read = 0;
        while (read < 8 && fields >> value[read])
            ++read;
        if (read < 4)
            return std::nullopt;
        unsigned long long total = 0;
        for (int i = 0; i < read; ++i)
            total += value[i];
        const unsigned long long idle = value[3] + value[4];
        // At 100 ticks per second, "cpu 300 0 100 500 100" gives a total of 10 s and 4 s busy. The
        // CPU count is set after the loop, once the per-CPU lines have been seen.
        times = CpuTimes{double(total) / ticksPerSecond, double(total - idle) / ticksPerSecond,
                         double(value[7]) / ticksPerSecond, 0};
    }
    if (times)
        times->logicalCpus = cpus;
    return times;
}

std::optional<CpuTimes> CpuTimes::read() {
    std::ifstream file("/proc/stat");
    if (!file)
        return std::nullopt;
    std::ostringstream text;
    text << file.rdbuf();
    return parse(text.str(), double(sysconf(_SC_CLK_TCK)));
}

std::optional<MachineLoad> MachineLoad::between(const CpuTimes& start, const CpuTimes& end, double ownCpuSeconds,
                                                double periodSeconds, std::optional<double> loadAverage1Min) {
    const double capacity = end.total - start.total;
    if (!(capacity > 0.0))
        return std::nullopt;
    // The process's own time comes from a separate measurement and can exceed the busy time, which
    // would make the others' share negative. With 10 s of capacity, 4 s busy and 3 s own, the
    // shares are 0.4, 0.3 and 0.1.
    auto share = [capacity](double seconds) { return std::clamp(seconds / capacity, 0.0, 1.0); };
    const double busy = end.busy - start.busy;
    MachineLoad load;
    load.logicalCpus = end.logicalCpus;
    load.periodSeconds = periodSeconds;
    load.busyShare = share(busy);
    load.ownShare = share(ownCpuSeconds);
    load.othersShare = share(busy - ownCpuSeconds);
    load.stealShare = share(end.steal - start.steal);
    load.loadAverage1Min = loadAverage1Min;
    return load;
}

std::optional<double> MachineLoad::loadAverage() {
    double average[1];
    if (getloadavg(average, 1) != 1)
        return std::nullopt;
    return average[0];
}

} // namespace base
