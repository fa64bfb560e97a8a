// Where a run's threads ran, from the kernel's per-thread counts.
#include <cstdlib>

#include <gtest/gtest.h>

#include <unistd.h>

#include "base/core/Placement.h"

namespace {

using base::Placement;
using base::ThreadCounts;

// The head of /proc/<pid>/task/<tid>/sched as Linux 6.1 writes it.
const char* const sched = "apiduel (4814, #threads: 6)\n"
                          "-------------------------------------------------------------------\n"
                          "se.exec_start                                :        193089.420414\n"
                          "se.vruntime                                  :           739.618851\n"
                          "se.sum_exec_runtime                          :             6.474209\n"
                          "se.nr_migrations                             :                   17\n"
                          "nr_switches                                  :                    3\n"
                          "nr_voluntary_switches                        :                    0\n";

// Lines of /proc/<pid>/status.
const char* const status = "Name:\tapiduel\n"
                           "Threads:\t6\n"
                           "SigQ:\t0/127431\n"
                           "Cpus_allowed_list:\t0-1\n"
                           "voluntary_ctxt_switches:\t24\n"
                           "nonvoluntary_ctxt_switches:\t217\n";

TEST(Placement, ReadsTheKernelsPerThreadFiles) {
    EXPECT_EQ(ThreadCounts::parseMigrations(sched), 17u);
    EXPECT_EQ(ThreadCounts::parseStatusField(status, "Threads"), 6u);
    EXPECT_EQ(ThreadCounts::parseStatusField(status, "voluntary_ctxt_switches"), 24u);
    EXPECT_EQ(ThreadCounts::parseStatusField(status, "nonvoluntary_ctxt_switches"), 217u);
    // A kernel without the scheduler's statistics, a field that is no
    // number, a label that only begins like the one asked for: none.
    const std::pair<std::string, std::string> missing[] = {
        {"", "Threads"},
        {"Name:\tapiduel\n", "Threads"},
        {"Threads:\tmany\n", "Threads"},
        {"Threads:\n", "Threads"},
        {"ThreadsX:\t4\n", "Threads"},
        {"se.nr_migrations_cold                        :                    3\n", "se.nr_migrations"}};
    for (const auto& [text, field] : missing)
        EXPECT_FALSE(ThreadCounts::parseStatusField(text, field)) << text;
    EXPECT_FALSE(ThreadCounts::parseMigrations("cat (1, #threads: 1)\nnr_switches : 3\n"));
}

ThreadCounts counts(std::map<long, std::uint64_t> migrations, std::optional<std::uint64_t> voluntary,
                    std::optional<std::uint64_t> involuntary) {
    ThreadCounts result;
    result.migrations = std::move(migrations);
    result.mainThread = 100;
    result.voluntarySwitches = voluntary;
    result.involuntarySwitches = involuntary;
    return result;
}

struct BetweenCase {
    std::string name;
    ThreadCounts start, end;
    std::optional<std::uint64_t> migrations, mainThreadMigrations, voluntary, involuntary;
};

void PrintTo(const BetweenCase& c, std::ostream* os) { *os << c.name; }

class PlacementBetween : public ::testing::TestWithParam<BetweenCase> {};

TEST_P(PlacementBetween, CountsWhatGrewOverThePeriod) {
    const auto& c = GetParam();
    const Placement placement = Placement::between(c.start, c.end);
    EXPECT_EQ(placement.migrations, c.migrations);
    EXPECT_EQ(placement.mainThreadMigrations, c.mainThreadMigrations);
    EXPECT_EQ(placement.voluntarySwitches, c.voluntary);
    EXPECT_EQ(placement.involuntarySwitches, c.involuntary);
    // The facts of the moment are not the period's.
    EXPECT_FALSE(placement.cpusOnline);
    EXPECT_FALSE(placement.threads);
}

INSTANTIATE_TEST_SUITE_P(Table, PlacementBetween,
                         ::testing::Values(BetweenCase{"SameThreads", counts({{100, 5}, {101, 10}}, 3, 4),
                                                       counts({{100, 7}, {101, 15}}, 13, 24), 7u, 2u, 10u, 20u},
                                           // A thread started during the period (a driver's) counts all its
                                           // moves; one that ended is no longer seen.
                                           BetweenCase{"ThreadsComeAndGo", counts({{100, 5}, {101, 10}}, 0, 0),
                                                       counts({{100, 6}, {102, 4}}, 0, 0), 5u, 1u, 0u, 0u},
                                           // Counts never go back; if they seem to, nothing grew.
                                           BetweenCase{"NeverNegative", counts({{100, 9}}, 9, 9),
                                                       counts({{100, 4}}, 1, 1), 0u, 0u, 0u, 0u},
                                           // Without the sched files (no scheduler statistics) or the status: none.
                                           BetweenCase{"NoSchedFiles", counts({}, 1, 2), counts({}, 3, 5), std::nullopt,
                                                       std::nullopt, 2u, 3u},
                                           BetweenCase{"NoStatus", counts({{100, 1}}, std::nullopt, std::nullopt),
                                                       counts({{100, 2}}, 5, 5), 1u, 1u, std::nullopt, std::nullopt},
                                           BetweenCase{"MainThreadUnseen", counts({{101, 1}}, 0, 0),
                                                       counts({{101, 3}}, 0, 0), 2u, std::nullopt, 0u, 0u}),
                         [](const auto& info) { return info.param.name; });

// On this system: the facts of the moment, and this thread's own counts.
TEST(Placement, ReadsThisProcess) {
    const ThreadCounts now = ThreadCounts::read();
    EXPECT_EQ(now.mainThread, static_cast<long>(getpid()));
    if (!now.migrations.empty()) {
        EXPECT_EQ(now.migrations.count(now.mainThread), 1u);
    }
    const Placement placement = Placement::withFactsNow(Placement::between(now, ThreadCounts::read()));
    ASSERT_TRUE(placement.cpusOnline);
    EXPECT_EQ(*placement.cpusOnline, static_cast<std::uint32_t>(sysconf(_SC_NPROCESSORS_ONLN)));
    ASSERT_TRUE(placement.cpusAllowed);
    EXPECT_GE(*placement.cpusAllowed, 1u);
    ASSERT_TRUE(placement.threads);
    EXPECT_GE(*placement.threads, 1u);
    if (placement.mainThreadMigrations) {
        EXPECT_LE(*placement.mainThreadMigrations, *placement.migrations);
    }
    // Mesa's software drivers' thread count, as the environment sets it.
    setenv("LP_NUM_THREADS", "3", 1);
    EXPECT_EQ(Placement::withFactsNow({}).lpNumThreads, "3");
    unsetenv("LP_NUM_THREADS");
    EXPECT_FALSE(Placement::withFactsNow({}).lpNumThreads);
}

} // namespace
