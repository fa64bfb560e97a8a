#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <vulkan/vulkan.hpp>

#include "base/vkx/VulkanChoices.h"

namespace base::vkx {

// The frame protocol of every Vulkan test. Frame slots (as many as swapchain
// images) select the image-available semaphore; the acquired image selects
// its fence, its render-finished semaphore (and the test's command buffer and
// framebuffer). A command buffer is re-recorded only after its image's fence
// has signalled, so at most one frame per image is in flight.
//
// The render-finished semaphore belongs to the image, not to the slot: the
// image is acquired again only once its previous present has consumed it,
// whereas a slot's semaphore could be signalled anew while a present still
// waits on it. Likewise a slot's image-available semaphore is handed to the
// next acquire only after the submission that waited on it has finished.
class FrameSync {
public:
    // One image-available semaphore per slot; one render-finished semaphore
    // and one signalled fence per image.
    void create(vk::Device device, std::uint32_t imageCount);

    // Moves to the next slot and acquires an image for it; none when the
    // swapchain is out of date (re-create it and acquire again). A
    // suboptimal swapchain still gives its image, and asks for re-creation
    // after the frame. Throws for errors.
    std::optional<std::uint32_t> acquireNextImage(vk::SwapchainKHR swapchain);
    // Waits until the image's previous submission has finished, so that its
    // command buffers may be recorded again.
    void waitForImage(std::uint32_t imageIndex);
    void submit(vk::Queue queue, vk::CommandBuffer commandBuffer, std::uint32_t imageIndex);
    // Whether the image's latest submission has finished, without waiting.
    bool finished(std::uint32_t imageIndex);
    // A suboptimal or out-of-date answer asks for re-creation before the
    // next frame. Throws for errors.
    void present(vk::Queue queue, vk::SwapchainKHR swapchain, std::uint32_t imageIndex);
    // The worst the swapchain answered since it was made: out of date over
    // suboptimal over current.
    VulkanChoices::SwapchainState swapchainState() const { return state; }
    void swapchainRecreated() { state = VulkanChoices::SwapchainState::current; }

    void destroy();

    std::uint32_t frameIndex() const { return _frameIndex; }

private:
    vk::Device device;
    std::vector<vk::UniqueFence> fences;
    // Per image: submitted, and its fence not yet seen signalled.
    std::vector<bool> inFlight;
    std::uint32_t _frameIndex = 0;
    VulkanChoices::SwapchainState state = VulkanChoices::SwapchainState::current;
    void answered(VulkanChoices::SwapchainState answer);
    std::vector<vk::UniqueSemaphore> imageAvailableSemaphores;
    std::vector<vk::UniqueSemaphore> renderFinishedSemaphores;
    // The fence of the last submission that waited on each slot's semaphore.
    std::vector<vk::Fence> slotSubmissions;
};

} // namespace base::vkx
