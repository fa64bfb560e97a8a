/*
 * Checks how a number of items is cut into one range per worker, and how the workers' threads are
 * run and joined. A range holds its first item but not its last bound, so last minus first is its
 * length and an empty range has both equal. Two ways of sharing are tried: rounding down, with the
 * rest for the last worker, and rounding up, which leaves the last ones short.
 */
#include <atomic>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

#include "base/core/WorkSplit.h"
#include "base/core/Workers.h"

using base::WorkRange;
using base::WorkSplit;

namespace {

// Ranges must be contiguous, start at 0 and end at count.
void expectCovers(const std::vector<WorkRange>& ranges, std::uint32_t count) {
    // Where the next range must begin; a gap or an overlap shows as a mismatch there.
    std::uint32_t next = 0;
    for (const auto& range : ranges) {
        EXPECT_EQ(range.first, next);
        EXPECT_LE(range.first, range.last);
        next = range.last;
    }
    EXPECT_EQ(next, count);
}

// 200000 / 12 is 16666 rounded down; eleven such shares end at 183326, and the last worker takes 8
// items more than the others.
TEST(WorkSplit, RemainderGoesToTheLastWorker) {
    const auto twelve = WorkSplit::remainderToLast(200000, 12);
    ASSERT_EQ(twelve.size(), 12u);
    for (std::size_t i = 0; i < 11; ++i)
        EXPECT_EQ(twelve[i].last - twelve[i].first, 16666u);
    EXPECT_EQ(twelve[11], (WorkRange{183326, 200000}));
    EXPECT_EQ(twelve[11].last - twelve[11].first, 16674u);
    expectCovers(twelve, 200000);

    const auto eight = WorkSplit::remainderToLast(200000, 8);
    for (const auto& range : eight)
        EXPECT_EQ(range.last - range.first, 25000u);
    expectCovers(eight, 200000);

    EXPECT_EQ(WorkSplit::remainderToLast(200000, 1), (std::vector<WorkRange>{{0, 200000}}));
    // The share rounds down to 0, so four ranges are empty and the last holds all three items.
    expectCovers(WorkSplit::remainderToLast(3, 5), 3); // fewer items than workers
}

TEST(WorkSplit, RoundedUpSharesLeaveTheLastRangesShortOrEmpty) {
    EXPECT_EQ(WorkSplit::roundedUp(801, 4), (std::vector<WorkRange>{{0, 201}, {201, 402}, {402, 603}, {603, 801}}));
    const auto eight = WorkSplit::roundedUp(801, 8);
    EXPECT_EQ(eight[0], (WorkRange{0, 101}));
    expectCovers(eight, 801);
    // 801 / 32 rounds up to 26. Range 30 starts at 780 and is cut to 21 items; range 31 would
    // start at 806, so both its ends are held at 801.
    const auto many = WorkSplit::roundedUp(801, 32);
    EXPECT_EQ(many[30], (WorkRange{780, 801}));
    EXPECT_EQ(many[31], (WorkRange{801, 801}));
    expectCovers(many, 801);
    EXPECT_EQ(WorkSplit::roundedUp(801, 1), (std::vector<WorkRange>{{0, 801}}));
}

// std::thread::hardware_concurrency() answers 0 where it cannot tell.
TEST(WorkSplit, OneWorkerWhenTheHardwareThreadsAreUnknown) {
    EXPECT_EQ(WorkSplit::workersFor(0), 1u);
    EXPECT_EQ(WorkSplit::workersFor(1), 1u);
    EXPECT_EQ(WorkSplit::workersFor(12), 12u);
}

TEST(Workers, EveryWorkerRunsOnce) {
    std::vector<int> runs(7, 0);
    // Each worker writes only its own element, so no lock is needed.
    base::Workers::run(7, [&](std::uint32_t i) { ++runs[i]; });
    EXPECT_EQ(runs, std::vector<int>(7, 1));
}

TEST(Workers, AWorkersExceptionReachesTheCallerAfterAllJoined) {
    std::atomic<int> finished{0};
    try {
        base::Workers::run(4, [&](std::uint32_t i) {
            if (i == 2)
                throw std::runtime_error("worker 2 failed");
            ++finished;
        });
        FAIL() << "no exception";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "worker 2 failed");
    }
    // All three others have counted by the time the exception arrives, so none still uses this
    // local counter.
    EXPECT_EQ(finished.load(), 3);
}

} // namespace
