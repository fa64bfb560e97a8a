#pragma once

#include <cstdint>
#include <functional>

namespace base {

// Runs one plain thread per worker for the duration of one call and joins
// them all. An exception thrown by a worker is carried to the calling thread
// and rethrown after every worker has been joined (the first worker's first).
class Workers {
public:
    static void run(std::uint32_t workerCount, const std::function<void(std::uint32_t workerIndex)>& work);
};

} // namespace base
