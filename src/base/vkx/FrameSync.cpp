#include "base/vkx/FrameSync.h"

#include <algorithm>

#include "base/vkx/Own.h"
#include "base/vkx/VulkanChoices.h"

namespace base::vkx {

void FrameSync::create(vk::Device device, std::uint32_t imageCount) {
    this->device = device;
    _frameIndex = 0;
    state = VulkanChoices::SwapchainState::current;
    for (std::uint32_t i = 0; i < imageCount; ++i) {
        imageAvailableSemaphores.push_back(own(device, device.createSemaphore({})));
        renderFinishedSemaphores.push_back(own(device, device.createSemaphore({})));
    }
    for (std::uint32_t i = 0; i < imageCount; ++i)
        fences.push_back(own(device, device.createFence(vk::FenceCreateInfo(vk::FenceCreateFlagBits::eSignaled))));
    slotSubmissions.assign(imageCount, nullptr);
    inFlight.assign(imageCount, false);
}

std::optional<std::uint32_t> FrameSync::acquireNextImage(vk::SwapchainKHR swapchain) {
    _frameIndex = (_frameIndex + 1) % static_cast<std::uint32_t>(imageAvailableSemaphores.size());
    // A fence is reset only right before the submission that signals it
    // again, so this never waits on a fence that nothing will signal.
    if (const vk::Fence previous = slotSubmissions[_frameIndex])
        (void)device.waitForFences(previous, VK_FALSE, UINT64_MAX);
    // The plain call: an out-of-date swapchain is an answer here, not an exception.
    std::uint32_t imageIndex = 0;
    const vk::Result result =
        device.acquireNextImageKHR(swapchain, UINT64_MAX, *imageAvailableSemaphores[_frameIndex], nullptr, &imageIndex);
    const auto answer = VulkanChoices::afterAcquire(result);
    answered(answer);
    if (answer == VulkanChoices::SwapchainState::outOfDate)
        return std::nullopt;
    return imageIndex;
}

void FrameSync::answered(VulkanChoices::SwapchainState answer) {
    // The states are ordered: current, suboptimal, out of date.
    state = std::max(state, answer);
}

void FrameSync::waitForImage(std::uint32_t imageIndex) {
    (void)device.waitForFences(*fences[imageIndex], VK_FALSE, UINT64_MAX);
    inFlight[imageIndex] = false;
    device.resetFences(*fences[imageIndex]);
}

void FrameSync::submit(vk::Queue queue, vk::CommandBuffer commandBuffer, std::uint32_t imageIndex) {
    const vk::PipelineStageFlags waitStage = vk::PipelineStageFlagBits::eColorAttachmentOutput;
    const vk::SubmitInfo submit(*imageAvailableSemaphores[_frameIndex], waitStage, commandBuffer,
                                *renderFinishedSemaphores[imageIndex]);
    queue.submit(submit, *fences[imageIndex]);
    inFlight[imageIndex] = true;
    slotSubmissions[_frameIndex] = *fences[imageIndex];
}

bool FrameSync::finished(std::uint32_t imageIndex) {
    // Once waited for, the fence is reset for the next submission: the flag remembers.
    if (inFlight[imageIndex] && device.getFenceStatus(*fences[imageIndex]) == vk::Result::eSuccess)
        inFlight[imageIndex] = false;
    return !inFlight[imageIndex];
}

void FrameSync::present(vk::Queue queue, vk::SwapchainKHR swapchain, std::uint32_t imageIndex) {
    const vk::PresentInfoKHR info(*renderFinishedSemaphores[imageIndex], swapchain, imageIndex);
    // Even out of date, the present waits on its semaphore, which is therefore free again.
    answered(VulkanChoices::afterPresent(queue.presentKHR(&info)));
}

void FrameSync::destroy() {
    slotSubmissions.clear();
    inFlight.clear();
    fences.clear();
    imageAvailableSemaphores.clear();
    renderFinishedSemaphores.clear();
}

} // namespace base::vkx
