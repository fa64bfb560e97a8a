#pragma once

#include <vulkan/vulkan.hpp>

#include "base/vkx/MemoryAllocator.h"

namespace base::vkx {

// A 2-D depth image with its own device-local memory. Its attachment view
// covers every aspect of the format, so that render passes move the depth and
// the stencil part to the same layout; an image made for sampling also gets a
// depth-only view, as a sampled view must have a single aspect. Members are
// declared so that destruction releases views, image, memory.
struct DepthImage {
    vk::Format format = vk::Format::eUndefined;
    vk::UniqueDeviceMemory memory;
    vk::UniqueImage image;
    vk::UniqueImageView view;
    vk::UniqueImageView samplingView;

    static DepthImage create(vk::Device device, const MemoryAllocator& allocator, vk::Format format,
                             vk::Extent2D extent, vk::ImageUsageFlags usage);
    void release();
};

} // namespace base::vkx
