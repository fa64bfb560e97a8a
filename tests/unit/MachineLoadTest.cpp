// What else the machine was doing during a run, from the kernel's counts.
#include <gtest/gtest.h>

#include "base/core/MachineLoad.h"

namespace {

using base::CpuTimes;
using base::MachineLoad;

// /proc/stat of a two-CPU virtual machine, in ticks of 1/100 s: user nice
// system idle iowait irq softirq steal guest guest_nice.
std::string procStat(unsigned user, unsigned idle, unsigned iowait, unsigned steal) {
    return "cpu  " + std::to_string(user) + " 10 20 " + std::to_string(idle) + " " + std::to_string(iowait) + " 5 5 " +
           std::to_string(steal) +
           " 7 0\n"
           "cpu0 1 2 3 4 5 6 7 8 9 10\ncpu1 1 2 3 4 5 6 7 8 9 10\n"
           "intr 12345 0 0\nctxt 999\nbtime 1700000000\nprocesses 42\n";
}

TEST(MachineLoad, ReadsTheKernelsCountsOfEveryCpu) {
    const auto times = CpuTimes::parse(procStat(100, 300, 50, 20), 100.0);
    ASSERT_TRUE(times);
    // Guest time is already in user and nice: it does not count twice.
    EXPECT_DOUBLE_EQ(times->total, (100 + 10 + 20 + 300 + 50 + 5 + 5 + 20) / 100.0);
    EXPECT_DOUBLE_EQ(times->busy, (100 + 10 + 20 + 5 + 5 + 20) / 100.0);
    EXPECT_DOUBLE_EQ(times->steal, 0.2);
    EXPECT_EQ(times->logicalCpus, 2u);
    // Older kernels have fewer columns; a file without the line has no counts.
    EXPECT_TRUE(CpuTimes::parse("cpu  1 2 3 4\ncpu0 1 2 3 4\n", 100.0));
    for (const char* text : {"", "intr 1 2\n", "cpu  1 2\n", "cpux 1 2 3 4 5\n"})
        EXPECT_FALSE(CpuTimes::parse(text, 100.0)) << text;
    EXPECT_FALSE(CpuTimes::parse(procStat(1, 2, 3, 4), 0.0));
}

// Over 10 s of a two-CPU machine (20 CPU seconds), the run used 12 and the
// machine was busy for 17, 1 of them stolen: the others took 5 of 20.
TEST(MachineLoad, IsTheOthersShareOfTheCapacity) {
    const CpuTimes start{100.0, 40.0, 2.0, 2};
    const CpuTimes end{120.0, 57.0, 3.0, 2};
    const auto load = MachineLoad::between(start, end, 12.0, 10.0, 3.5);
    ASSERT_TRUE(load);
    EXPECT_EQ(load->logicalCpus, 2u);
    EXPECT_DOUBLE_EQ(load->periodSeconds, 10.0);
    EXPECT_DOUBLE_EQ(load->busyShare, 0.85);
    EXPECT_DOUBLE_EQ(load->ownShare, 0.6);
    EXPECT_DOUBLE_EQ(load->othersShare, 0.25);
    EXPECT_DOUBLE_EQ(load->stealShare, 0.05);
    EXPECT_EQ(load->loadAverage1Min, 3.5);
    // The kernel counts in ticks and the process in nanoseconds: a run that
    // seems to have used more than the busy time leaves the others nothing,
    // never a negative share.
    EXPECT_DOUBLE_EQ(MachineLoad::between(start, end, 18.0, 10.0, {})->othersShare, 0.0);
    // Counts that did not advance give no shares at all.
    EXPECT_FALSE(MachineLoad::between(start, start, 0.0, 0.0, {}));
}

} // namespace
