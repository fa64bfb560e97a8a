#pragma once

#include <cstdint>
#include <vector>

#include <vulkan/vulkan.hpp>

namespace base::vkx {

// The frame protocol of every Vulkan test: frame slots (as many as swapchain
// images) select an image-available and a render-finished semaphore; the
// acquired image selects its fence (and the test's command buffer and
// framebuffer). A command buffer is re-recorded only after its image's fence
// has signalled, so at most one frame per image is in flight.
class FrameSync {
public:
    // One semaphore pair per slot, then one signalled fence per image.
    void create(vk::Device device, std::uint32_t imageCount);

    // Moves to the next slot and acquires an image for it. The swapchain is
    // never re-created, so anything but plain success is an error.
    std::uint32_t acquireNextImage(vk::SwapchainKHR swapchain);
    // Waits until the image's previous submission has finished.
    void waitForImage(std::uint32_t imageIndex);
    void submit(vk::Queue queue, vk::CommandBuffer commandBuffer, std::uint32_t imageIndex);
    void present(vk::Queue queue, vk::SwapchainKHR swapchain, std::uint32_t imageIndex);

    void destroyFences() { fences.clear(); }
    void destroySemaphores();

    std::uint32_t frameIndex() const { return _frameIndex; }

private:
    vk::Device device;
    std::vector<vk::UniqueFence> fences;
    std::uint32_t _frameIndex = 0;
    std::vector<vk::UniqueSemaphore> imageAvailableSemaphores;
    std::vector<vk::UniqueSemaphore> renderFinishedSemaphores;
};

} // namespace base::vkx
