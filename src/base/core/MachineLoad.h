#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace base {

// The machine's CPU time as the kernel counts it (the "cpu" line of
// /proc/stat), in seconds of CPU over all logical CPUs.
struct CpuTimes {
    double total = 0.0; // every state: the machine's capacity
    double busy = 0.0;  // all but idle and waiting for I/O; steal included
    double steal = 0.0; // taken by the hypervisor for other guests
    std::uint32_t logicalCpus = 0;

    // Reads /proc/stat's text; none when it has no usable "cpu" line.
    static std::optional<CpuTimes> parse(const std::string& procStat, double ticksPerSecond);
    // The machine's counts now; none where /proc/stat cannot be read. Never throws.
    static std::optional<CpuTimes> read();
};

// What else the machine was doing during a period of a run: shares of the
// whole machine's CPU capacity (0 to 1) that were busy, that the run's own
// process used, that other processes used (busy minus own, at least 0), and
// that a hypervisor stole; with the one-minute load average at its end.
struct MachineLoad {
    std::uint32_t logicalCpus = 0;
    double periodSeconds = 0.0;
    double busyShare = 0.0;
    double ownShare = 0.0;
    double othersShare = 0.0;
    double stealShare = 0.0;
    std::optional<double> loadAverage1Min;

    // From the counts at the period's start and end and the process's CPU
    // seconds in between; none when the counts did not advance.
    static std::optional<MachineLoad> between(const CpuTimes& start, const CpuTimes& end, double ownCpuSeconds,
                                              double periodSeconds, std::optional<double> loadAverage1Min);
    // The one-minute load average now; none where the system does not tell.
    static std::optional<double> loadAverage();
};

} // namespace base
