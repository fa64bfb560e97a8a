#pragma once

#include <cstdint>
#include <functional>

namespace base {

// Runs work(i) for every worker i on threads of its own and returns when all
// have finished. The threads stay between calls (asleep), so that a frame's
// hand-off starts no thread. An exception thrown by a worker is carried to
// the calling thread and rethrown after every worker has finished (the first
// worker's first). One call at a time; a worker must not call it.
class Workers {
public:
    static void run(std::uint32_t workerCount, const std::function<void(std::uint32_t workerIndex)>& work);
};

} // namespace base
