/*
 * Gives each worker index its own thread and blocks the caller until all of them have ended;
 * exceptions travel back through a vector with one slot per index.
 */
#include "base/core/Workers.h"

#include <exception>
#include <thread>
#include <vector>

namespace base {

void Workers::run(std::uint32_t workerCount, const std::function<void(std::uint32_t)>& work) {
    // Sized before any thread starts and never resized, so each worker writes its own slot without
    // a lock; the joins order those writes before the reads below.
    std::vector<std::exception_ptr> errors(workerCount);
    std::vector<std::thread> threads;
    threads.reserve(workerCount);
    try {
        for (std::uint32_t i = 0; i < workerCount; ++i) {
            threads.emplace_back([&work, &errors, i] {
                try {
                    work(i);
                } catch (...) {
                    errors[i] = std::current_exception();
                }
            });
        }
    } catch (...) {
        // Starting a thread failed: the running ones still have to be joined.
        for (auto& thread : threads)
            thread.join();
        throw;
    }
    for (auto& thread : threads)
        thread.join();
    for (const auto& error : errors)
        if (error)
            std::rethrow_exception(error);
}

} // namespace base
