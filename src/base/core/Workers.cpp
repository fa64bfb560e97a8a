#include "base/core/Workers.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace base {

namespace {

// The worker threads, kept from one run to the next: starting and joining
// a thread per worker every frame cost more than the frame's own hand-off
// (on the no-draw Vulkan, the multithreaded balls' frames took twice the
// bare loop's). A run wakes the first workerCount of them and waits until
// each has done its part; the others sleep on. They end with the process.
class Pool {
public:
    Pool() = default;
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;

    ~Pool() {
        {
            const std::lock_guard<std::mutex> guard(lock);
            stopping = true;
        }
        start.notify_all();
        for (auto& thread : threads)
            thread.join();
    }

    void run(std::uint32_t workerCount, const std::function<void(std::uint32_t)>& work) {
        // One run at a time; a worker's own run would wait here for ever.
        const std::lock_guard<std::mutex> oneRun(runLock);
        // Grown only when more workers are asked for than ever before; a
        // thread that fails to start throws before any work is handed out.
        errors.resize(std::max<std::size_t>(errors.size(), workerCount));
        while (threads.size() < workerCount)
            threads.emplace_back([this, index = threads.size(), seen = generation] { loop(index, seen); });
        std::fill(errors.begin(), errors.end(), nullptr);
        {
            const std::lock_guard<std::mutex> guard(lock);
            job = &work;
            jobWorkers = workerCount;
            pending = workerCount;
            ++generation;
        }
        start.notify_all();
        {
            std::unique_lock<std::mutex> guard(lock);
            done.wait(guard, [this] { return pending == 0; });
            job = nullptr;
        }
        for (std::uint32_t i = 0; i < workerCount; ++i)
            if (errors[i])
                std::rethrow_exception(errors[i]);
    }

private:
    void loop(std::size_t index, std::uint64_t seen) {
        for (;;) {
            const std::function<void(std::uint32_t)>* work = nullptr;
            {
                std::unique_lock<std::mutex> guard(lock);
                start.wait(guard, [&] { return stopping || generation != seen; });
                if (stopping)
                    return;
                seen = generation;
                if (index >= jobWorkers)
                    continue;
                work = job;
            }
            try {
                (*work)(static_cast<std::uint32_t>(index));
            } catch (...) {
                errors[index] = std::current_exception();
            }
            const std::lock_guard<std::mutex> guard(lock);
            if (--pending == 0)
                done.notify_one();
        }
    }

    std::mutex runLock;
    std::vector<std::thread> threads;
    // Per worker: what its part of the current run threw.
    std::vector<std::exception_ptr> errors;
    std::mutex lock;
    std::condition_variable start;
    std::condition_variable done;
    const std::function<void(std::uint32_t)>* job = nullptr;
    std::size_t jobWorkers = 0;
    std::uint32_t pending = 0;
    std::uint64_t generation = 0;
    bool stopping = false;
};

} // namespace

void Workers::run(std::uint32_t workerCount, const std::function<void(std::uint32_t)>& work) {
    static Pool pool;
    pool.run(workerCount, work);
}

} // namespace base
