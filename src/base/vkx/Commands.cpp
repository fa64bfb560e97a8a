/*
 * Wraps command pools and splits the recording of a frame's secondary command buffers over worker
 * threads. ThreadCommandPools::create gives each worker a pool with one secondary per list and
 * image; record picks those of one image, runs the workers and hands the secondaries back grouped
 * by list. The recorder callback is what begins and ends them.
 */
#include "base/vkx/Commands.h"

#include <algorithm>
#include <chrono>

#include "base/core/Workers.h"
#include "base/vkx/Own.h"

namespace base::vkx {

void CommandPool::create(vk::Device device, std::uint32_t familyIndex) {
    // The reset flag is what lets beginPrimary and beginSecondary reset a single buffer instead of
    // the whole pool.
    _handle = own(device, device.createCommandPool(vk::CommandPoolCreateInfo(
                              vk::CommandPoolCreateFlagBits::eResetCommandBuffer, familyIndex)));
}

std::vector<vk::CommandBuffer> CommandPool::allocate(vk::CommandBufferLevel level, std::uint32_t count) const {
    return _handle.getOwner().allocateCommandBuffers(vk::CommandBufferAllocateInfo(*_handle, level, count));
}

void beginPrimary(vk::CommandBuffer commandBuffer) {
    commandBuffer.reset();
    commandBuffer.begin(vk::CommandBufferBeginInfo(vk::CommandBufferUsageFlagBits::eOneTimeSubmit));
}

void beginSecondary(vk::CommandBuffer commandBuffer, vk::RenderPass renderPass, vk::Framebuffer framebuffer) {
    commandBuffer.reset();
    // VK_FALSE means that no occlusion query may be active in the primary that executes this
    // buffer.
    const vk::CommandBufferInheritanceInfo inheritance(renderPass, 0, framebuffer, VK_FALSE);
    commandBuffer.begin(vk::CommandBufferBeginInfo(vk::CommandBufferUsageFlagBits::eOneTimeSubmit |
                                                       vk::CommandBufferUsageFlagBits::eRenderPassContinue,
                                                   &inheritance));
}

void ThreadCommandPools::create(vk::Device device, std::uint32_t familyIndex, std::uint32_t workerCount,
                                std::uint32_t imageCount, std::uint32_t listCount) {
    pools.resize(workerCount);
    for (auto& pool : pools) {
        pool.commandPool.create(device, familyIndex);
        // Handles from an earlier create went with the replaced pool, so they are dropped before
        // new ones are allocated.
        pool.commandBuffers.clear();
        for (std::uint32_t list = 0; list < listCount; ++list)
            pool.commandBuffers.push_back(pool.commandPool.allocate(vk::CommandBufferLevel::eSecondary, imageCount));
    }
    byWorker.assign(workerCount, std::vector<vk::CommandBuffer>(listCount));
    byList.assign(listCount, std::vector<vk::CommandBuffer>(workerCount));
    workerSeconds.assign(workerCount, 0.0);
}

void ThreadCommandPools::destroy() {
    for (auto& pool : pools) {
        pool.commandPool.destroy();
        pool.commandBuffers.clear();
    }
    pools.clear();
    byWorker.clear();
    byList.clear();
    workerSeconds.clear();
}

const std::vector<std::vector<vk::CommandBuffer>>& ThreadCommandPools::record(std::uint32_t imageIndex,
                                                                              const Recorder& record) {
    for (std::size_t worker = 0; worker < pools.size(); ++worker)
        for (std::size_t list = 0; list < byList.size(); ++list) {
            // The same handle goes into both tables: with 3 workers and 2 lists, worker 2's
            // secondary for list 1 is byWorker[2][1] and byList[1][2].
            byWorker[worker][list] = pools[worker].commandBuffers[list][imageIndex];
            byList[list][worker] = pools[worker].commandBuffers[list][imageIndex];
        }
    std::fill(workerSeconds.begin(), workerSeconds.end(), 0.0);
    Workers::run(workerCount(), [&](std::uint32_t worker) {
        const auto start = std::chrono::steady_clock::now();
        record(worker, byWorker[worker]);
        // Each worker writes only its own element, so the timing needs no lock.
        workerSeconds[worker] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    });
    // This is summed work, not elapsed time: two workers busy for 2 ms side by side count as 4 ms.
    recordingSeconds = 0.0;
    for (const double seconds : workerSeconds)
        recordingSeconds += seconds;
    return byList;
}

} // namespace base::vkx
