#pragma once

#include <cstdint>
#include <vector>

namespace base {

// Contiguous ranges [first, last) of items handed to worker threads.
struct WorkRange {
    std::uint32_t first;
    std::uint32_t last;
    bool operator==(const WorkRange& other) const { return first == other.first && last == other.last; }
};

class WorkSplit {
public:
    // Equal shares of count / workers; the last worker also takes the
    // remainder, so that every item is covered. workers must be at least 1.
    static std::vector<WorkRange> remainderToLast(std::uint32_t count, std::uint32_t workers);

    // ceil(count / workers) items per worker (computed in float); the last
    // ranges may be shorter or empty. workers must be at least 1.
    static std::vector<WorkRange> roundedUp(std::uint32_t count, std::uint32_t workers);

    // The number of hardware threads, or 1 when the platform cannot tell.
    static std::uint32_t hardwareWorkerCount();

    // The workers for a reported hardware thread count: 0 means unknown.
    static std::uint32_t workersFor(unsigned reportedThreads);
};

} // namespace base
