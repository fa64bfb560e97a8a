#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <vulkan/vulkan.hpp>

#include "base/core/WindowRequest.h"

namespace base::vkx {

// Throws the binding's exception type in its category, for the toolkit's own
// checks, so that callers see one kind of Vulkan failure.
[[noreturn]] void fail(vk::Result code, const std::string& text);

// Every decision the toolkit takes from what the driver reports, kept free of
// Vulkan calls so that any device can be described to them.
class VulkanChoices {
public:
    struct DeviceCandidate {
        vk::PhysicalDeviceType type;
        bool hasGraphicsPresentFamily;
        std::string name = {};
    };

    static int deviceTypeScore(vk::PhysicalDeviceType type);
    // Index of the best device among those with a graphics family that can
    // present; the first of equal scores wins. Throws ErrorInitializationFailed
    // when there is no device at all, or none that can present.
    static std::size_t pickDevice(const std::vector<DeviceCandidate>& candidates);
    // The device a user asked for: by its index when the request is all
    // digits, else the one whose name contains it (in any case). Throws
    // ErrorInitializationFailed naming the devices there are when none
    // matches, when more than one name does, or when the one asked for
    // cannot present to the window.
    static std::size_t pickRequestedDevice(const std::vector<DeviceCandidate>& candidates, const std::string& request);
    // "0: llvmpipe (LLVM 15.0.6, 256 bits); 1: ..."
    static std::string deviceListText(const std::vector<DeviceCandidate>& candidates);

    // Families with graphics that the window system can present from, in
    // index order; possibly none.
    static std::vector<std::uint32_t>
    findGraphicsPresentFamilies(const std::vector<vk::QueueFamilyProperties>& families,
                                const std::function<bool(std::uint32_t familyIndex)>& presentationSupport);
    // As findGraphicsPresentFamilies, but throws when there is none.
    static std::vector<std::uint32_t>
    graphicsPresentFamilies(const std::vector<vk::QueueFamilyProperties>& families,
                            const std::function<bool(std::uint32_t familyIndex)>& presentationSupport);

    static vk::SurfaceFormatKHR chooseSurfaceFormat(const std::vector<vk::SurfaceFormatKHR>& available);
    static void requireColorAttachmentUsage(const vk::SurfaceCapabilitiesKHR& capabilities);
    // Never FIFO unless asked for: the benchmark must not be held to the
    // display rate. Without a request immediate, else mailbox; a requested
    // mode the surface lacks throws ErrorFormatNotSupported naming those it has.
    static vk::PresentModeKHR choosePresentMode(const std::vector<vk::PresentModeKHR>& available,
                                                std::optional<PresentMode> requested = std::nullopt);
    static vk::PresentModeKHR presentModeOf(PresentMode mode);
    // Three images, within what the surface allows (a maximum of 0: no limit).
    static std::uint32_t chooseImageCount(std::uint32_t minImageCount, std::uint32_t maxImageCount);
    // The surface's current extent; where the surface leaves it to the
    // swapchain (0xFFFFFFFF), the window's framebuffer size within the
    // surface's limits. A 0 x 0 extent (a minimised window on some systems)
    // can have no swapchain.
    static vk::Extent2D chooseExtent(const vk::SurfaceCapabilitiesKHR& capabilities, std::uint32_t width,
                                     std::uint32_t height);

    // What a swapchain's answer to acquire or present asks of the frame
    // loop, in order of urgency.
    enum class SwapchainState {
        current,    // go on
        suboptimal, // still usable: draw and present this frame, re-create before a later one
        outOfDate,  // at acquire: no image, re-create now; at present: re-create before the next frame
    };
    // Whether to re-make the swapchain before a frame. Out of date or a new
    // window size: at once. Suboptimal at an unchanged size (the state is
    // the worst answer since the swapchain was made): once; but when the
    // swapchain re-made for that answers suboptimal again, re-making with
    // the same settings does not help (some XWayland and driver pairs answer
    // so whatever is made), and each re-making would cost a measured frame a
    // wait for the device: it stops until a swapchain is made for another
    // reason.
    class SuboptimalBackOff {
    public:
        bool recreateNow(SwapchainState state, bool sizeChanged);
        // How many re-makings were for a suboptimal answer alone.
        std::uint32_t suboptimalRecreations() const { return recreations; }
        // Whether re-making stopped because a re-made swapchain stayed suboptimal.
        bool stayedSuboptimal() const { return stayed; }

    private:
        bool madeForSuboptimal = false; // the swapchain in use was made for that answer
        bool stayed = false;
        std::uint32_t recreations = 0;
    };
    // Throws for any other answer: "Error during acquiring next frame index"
    // for a wait that timed out (never with an unlimited wait), the call's
    // name for an error.
    static SwapchainState afterAcquire(vk::Result result);
    static SwapchainState afterPresent(vk::Result result);

    // Lowest type index allowed by typeBits that has every wanted flag.
    static std::uint32_t findMemoryType(const vk::PhysicalDeviceMemoryProperties& properties,
                                        vk::MemoryPropertyFlags wanted, std::uint32_t typeBits);
    static std::string memoryFlagsText(vk::MemoryPropertyFlags flags);

    // The depth formats of the shadow-mapping passes, most preferred first,
    // and those of them with a stencil part.
    static const std::vector<vk::Format>& depthFormatCandidates();
    static bool hasStencil(vk::Format format);
    // The first candidate whose optimal-tiling features include every
    // required one (depth attachment; for the shadow map also sampling).
    // Throws ErrorFormatNotSupported when there is none, naming what each
    // candidate lacks.
    static vk::Format chooseDepthFormat(const std::function<vk::FormatProperties(vk::Format)>& properties,
                                        vk::FormatFeatureFlags required);
    // The warning for a depth format other than the preferred one; "" for the preferred one.
    static std::string depthFormatWarning(vk::Format chosen);
    // The aspects a barrier on a depth image of this format covers.
    static vk::ImageAspectFlags depthAspects(vk::Format format);

    static std::string vendorName(std::uint32_t vendorID);
    static std::string deviceTypeName(vk::PhysicalDeviceType type);
    static std::string versionText(std::uint32_t version);
};

} // namespace base::vkx
