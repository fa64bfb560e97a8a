#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <vulkan/vulkan.hpp>

namespace base::vkx {

// Throws the binding's exception type in its category, for the toolkit's own
// checks, so that callers see one kind of Vulkan failure.
[[noreturn]] void fail(vk::Result code, const std::string& text);

// Every decision the toolkit takes from what the driver reports, kept free of
// Vulkan calls so that any device can be described to them.
class VulkanChoices {
public:
    static int deviceTypeScore(vk::PhysicalDeviceType type);
    // Index of the best device; the first of equal scores wins. Throws
    // ErrorInitializationFailed when there is no device at all.
    static std::size_t pickDevice(const std::vector<vk::PhysicalDeviceType>& types);

    // Families with graphics that the window system can present from, in
    // index order. Throws when there is none.
    static std::vector<std::uint32_t> graphicsPresentFamilies(
        const std::vector<vk::QueueFamilyProperties>& families,
        const std::function<bool(std::uint32_t familyIndex)>& presentationSupport);

    static vk::SurfaceFormatKHR chooseSurfaceFormat(const std::vector<vk::SurfaceFormatKHR>& available);
    static void requireColorAttachmentUsage(const vk::SurfaceCapabilitiesKHR& capabilities);
    // Never FIFO: the benchmark must not be held to the display rate.
    static vk::PresentModeKHR choosePresentMode(const std::vector<vk::PresentModeKHR>& available);
    static std::uint32_t chooseImageCount(std::uint32_t maxImageCount);
    static vk::Extent2D chooseExtent(const vk::SurfaceCapabilitiesKHR& capabilities, std::uint32_t width,
                                     std::uint32_t height);

    // Lowest type index allowed by typeBits that has every wanted flag.
    static std::uint32_t findMemoryType(const vk::PhysicalDeviceMemoryProperties& properties,
                                        vk::MemoryPropertyFlags wanted, std::uint32_t typeBits);
    static std::string memoryFlagsText(vk::MemoryPropertyFlags flags);

    static std::string vendorName(std::uint32_t vendorID);
    static std::string deviceTypeName(vk::PhysicalDeviceType type);
    static std::string versionText(std::uint32_t version);
};

} // namespace base::vkx
