/*
 * Builds a depth image with its device-local memory and views, and releases them again. The image
 * comes first, since its memory requirements size the allocation, and the views come last.
 */
#include "base/vkx/DepthImage.h"

#include "base/vkx/Own.h"
#include "base/vkx/VulkanChoices.h"

namespace base::vkx {

DepthImage DepthImage::create(vk::Device device, const MemoryAllocator& allocator, vk::Format format,
                              vk::Extent2D extent, vk::ImageUsageFlags usage) {
    DepthImage depth;
    depth.format = format;
    vk::ImageCreateInfo info({}, vk::ImageType::e2D, format, vk::Extent3D(extent, 1), 1, 1, vk::SampleCountFlagBits::e1,
                             vk::ImageTiling::eOptimal, usage, vk::SharingMode::eExclusive);
    depth.image = own(device, device.createImage(info));
    depth.memory = allocator.allocateDeviceLocal(device.getImageMemoryRequirements(*depth.image));
    // Memory has to be bound before a view of the image can be created.
    device.bindImageMemory(*depth.image, *depth.memory, 0);
    vk::ImageViewCreateInfo viewInfo({}, *depth.image, vk::ImageViewType::e2D, format, {},
                                     vk::ImageSubresourceRange(VulkanChoices::depthAspects(format), 0, 1, 0, 1));
    depth.view = own(device, device.createImageView(viewInfo));
    // A view read by a shader may name only one of depth and stencil, so sampling gets its own
    // depth-only view.
    if (usage & vk::ImageUsageFlagBits::eSampled) {
        viewInfo.subresourceRange.aspectMask = vk::ImageAspectFlagBits::eDepth;
        depth.samplingView = own(device, device.createImageView(viewInfo));
    }
    return depth;
}

void DepthImage::release() {
    // Views go before the image they refer to, and the image before its memory.
    samplingView.reset();
    view.reset();
    image.reset();
    memory.reset();
    format = vk::Format::eUndefined;
}

} // namespace base::vkx
