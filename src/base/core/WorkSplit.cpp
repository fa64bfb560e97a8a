/*
 * Divides a number of items into one contiguous range per worker, by two rounding rules, and finds
 * how many workers the hardware suggests.
 */
#include "base/core/WorkSplit.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <thread>

namespace base {

std::vector<WorkRange> WorkSplit::remainderToLast(std::uint32_t count, std::uint32_t workers) {
    assert(workers > 0);
    const std::uint32_t share = count / workers;
    std::vector<WorkRange> ranges(workers);
    // Ten items for four workers give a share of 2: [0,2), [2,4), [4,6) and [6,10). With fewer
    // items than workers the share is 0 and the last worker takes them all.
    for (std::uint32_t i = 0; i < workers; ++i)
        ranges[i] = {i * share, i + 1 == workers ? count : (i + 1) * share};
    return ranges;
}

std::vector<WorkRange> WorkSplit::roundedUp(std::uint32_t count, std::uint32_t workers) {
    assert(workers > 0);
    const auto share = static_cast<std::uint32_t>(std::ceil(static_cast<float>(count) / static_cast<float>(workers)));
    std::vector<WorkRange> ranges(workers);
    for (std::uint32_t i = 0; i < workers; ++i) {
        // Products are 64-bit because they can pass 32 bits before being clamped to count. Ten
        // items for four workers give a share of 3 and a last range of [9,10).
        const std::uint64_t first = std::min<std::uint64_t>(std::uint64_t(i) * share, count);
        const std::uint64_t last = std::min<std::uint64_t>(std::uint64_t(i + 1) * share, count);
        ranges[i] = {static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(last)};
    }
    return ranges;
}

std::uint32_t WorkSplit::workersFor(unsigned reportedThreads) { return std::max(1u, reportedThreads); }

std::uint32_t WorkSplit::hardwareWorkerCount() {
    static const std::uint32_t count = workersFor(std::thread::hardware_concurrency());
    return count;
}

} // namespace base
