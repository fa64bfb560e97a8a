#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include <vulkan/vulkan.hpp>

namespace base::vkx {

// A resettable command pool; its command buffers are freed with it.
class CommandPool {
public:
    void create(vk::Device device, std::uint32_t familyIndex);
    std::vector<vk::CommandBuffer> allocate(vk::CommandBufferLevel level, std::uint32_t count) const;
    void destroy() { _handle.reset(); }
    vk::CommandPool handle() const { return *_handle; }

private:
    vk::UniqueCommandPool _handle;
};

// Resets a primary command buffer and begins it for one submission.
void beginPrimary(vk::CommandBuffer commandBuffer);
// Resets a secondary command buffer and begins it to continue subpass 0 of
// renderPass in framebuffer.
void beginSecondary(vk::CommandBuffer commandBuffer, vk::RenderPass renderPass, vk::Framebuffer framebuffer);

// A worker's own pool, so that no two threads ever record from one pool, with
// its secondary command buffers: commandBuffers[list][image], one list per
// render pass the worker records into.
struct ThreadCommandPool {
    CommandPool commandPool;
    std::vector<std::vector<vk::CommandBuffer>> commandBuffers;
};

// The per-frame thread split of the multithreaded tests: every frame one
// plain thread per worker records into that worker's secondaries for the
// image, and all are joined before the primary goes on. A worker's exception
// reaches the caller after the join.
class ThreadCommandPools {
public:
    using Recorder = std::function<void(std::uint32_t worker, const std::vector<vk::CommandBuffer>& secondaries)>;

    void create(vk::Device device, std::uint32_t familyIndex, std::uint32_t workerCount, std::uint32_t imageCount,
                std::uint32_t listCount = 1);
    void destroy();
    std::uint32_t workerCount() const { return static_cast<std::uint32_t>(pools.size()); }

    // Runs record on every worker with its secondaries of imageIndex (one per
    // list) and returns, per list, the secondaries in worker order: the order
    // in which the primary executes them (valid until the next record).
    const std::vector<std::vector<vk::CommandBuffer>>& record(std::uint32_t imageIndex, const Recorder& record);
    // Seconds the workers spent in their last record, added over the workers.
    double lastRecordingSeconds() const { return recordingSeconds; }

private:
    std::vector<ThreadCommandPool> pools;
    // A frame's secondaries by worker and by list, sized once, so that no
    // frame allocates.
    std::vector<std::vector<vk::CommandBuffer>> byWorker;
    std::vector<std::vector<vk::CommandBuffer>> byList;
    std::vector<double> workerSeconds;
    double recordingSeconds = 0.0;
};

} // namespace base::vkx
