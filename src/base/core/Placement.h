#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace base {

// The kernel's counts of the process's threads at one moment: for each
// thread (by id) how often the scheduler moved it to another CPU
// (/proc/self/task/<tid>/sched, se.nr_migrations), and the main thread's
// voluntary and involuntary context switches (its status file).
struct ThreadCounts {
    // Empty where the sched files cannot be read.
    std::map<long, std::uint64_t> migrations;
    long mainThread = 0;
    std::optional<std::uint64_t> voluntarySwitches;
    std::optional<std::uint64_t> involuntarySwitches;

    // The "se.nr_migrations" of a sched file's text; none without it.
    static std::optional<std::uint64_t> parseMigrations(const std::string& sched);
    // A whole number field of a status file's text ("Threads:",
    // "voluntary_ctxt_switches:"); none without it.
    static std::optional<std::uint64_t> parseStatusField(const std::string& status, const std::string& field);
    // The counts now; empty where /proc cannot be read. Never throws.
    static ThreadCounts read();
};

// Where the run's threads ran over the measured period, so that runs that
// spread can be told apart: the machine's CPUs online, the CPUs the process
// may run on, its threads at the end (the driver's included), the
// migrations between CPUs of all of them and of the main thread, the main
// thread's context switches, the CPU frequency governor and the
// LP_NUM_THREADS that Mesa's software drivers size their thread pools by.
// Each none where the system does not tell.
struct Placement {
    std::optional<std::uint32_t> cpusOnline;
    std::optional<std::uint32_t> cpusAllowed;
    std::optional<std::uint32_t> threads;
    std::optional<std::uint64_t> migrations;
    std::optional<std::uint64_t> mainThreadMigrations;
    std::optional<std::uint64_t> voluntarySwitches;
    std::optional<std::uint64_t> involuntarySwitches;
    std::optional<std::string> cpuGovernor;
    std::optional<std::string> lpNumThreads;

    // The counts' growth between the period's start and end; a thread born
    // during the period counts from 0, one that ended is no longer seen.
    // The other fields stay none.
    static Placement between(const ThreadCounts& start, const ThreadCounts& end);
    // The fields that are facts of the moment, now, on top of a placement
    // from between(). Never throws.
    static Placement withFactsNow(Placement placement);
};

} // namespace base
