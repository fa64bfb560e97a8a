/*
 * Picks the device, queue families, surface settings, memory type and depth format from
 * capabilities the caller has already queried or passes as a callback. The choosers mostly walk a
 * list in order of preference and take the first entry that fits; where nothing fits they throw
 * through one shared helper, with a text for the user. The functions keep no state between calls,
 * except the back-off object, which remembers why the current swapchain was made. Swapchain
 * answers are first turned into a state, which that object then judges.
 */
#include "base/vkx/VulkanChoices.h"

#include <algorithm>
#include <cctype>

namespace base::vkx {

// Several functions below end in this call without a return statement, so it must never return.
void fail(vk::Result code, const std::string& text) { throw vk::SystemError(vk::make_error_code(code), text); }

int VulkanChoices::deviceTypeScore(vk::PhysicalDeviceType type) {
    switch (type) {
    case vk::PhysicalDeviceType::eDiscreteGpu: return 1000;
    case vk::PhysicalDeviceType::eIntegratedGpu: return 100;
    case vk::PhysicalDeviceType::eVirtualGpu: return 50;
    case vk::PhysicalDeviceType::eCpu: return 10;
    case vk::PhysicalDeviceType::eOther: return 0;
    }
    // Reached only by a value outside the enumeration. It ranks below every known type, yet such a
    // device can still be picked when no other one can present.
    return -1;
}

std::size_t VulkanChoices::pickDevice(const std::vector<DeviceCandidate>& candidates) {
    if (candidates.empty())
        fail(vk::Result::eErrorInitializationFailed, "No Vulkan physical device available");
    // The list's size stands for "none yet", so the first device that can present is taken
    // whatever its score. After that only a strictly higher score replaces it: for integrated
    // (100), discrete (1000), discrete (1000), index 1 wins.
    std::size_t best = candidates.size();
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        if (!candidates[i].hasGraphicsPresentFamily)
            continue;
        if (best == candidates.size() || deviceTypeScore(candidates[i].type) > deviceTypeScore(candidates[best].type))
            best = i;
    }
    if (best == candidates.size())
        fail(vk::Result::eErrorInitializationFailed, "Unable to find queue supporting graphics operations");
    return best;
}

std::string VulkanChoices::deviceListText(const std::vector<DeviceCandidate>& candidates) {
    std::string text;
    for (std::size_t i = 0; i < candidates.size(); ++i)
        text += (i == 0 ? "" : "; ") + std::to_string(i) + ": " + candidates[i].name;
    return text.empty() ? "none" : text;
}

namespace {

// The cast to unsigned char matters: std::tolower is undefined for negative values, which the
// bytes of a non-ASCII name can be where char is signed.
std::string lowerCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

} // namespace

std::size_t VulkanChoices::pickRequestedDevice(const std::vector<DeviceCandidate>& candidates,
                                               const std::string& request) {
    const std::string there = "; the devices are: " + deviceListText(candidates);
    // An all-digit request is compared as text with each index, so a huge number cannot overflow
    // and "01" does not match device 1. It is never tried as part of a name. An empty request
    // counts as a name that every device contains, so it succeeds only when there is exactly one
    // device.
    const bool byIndex = !request.empty() && request.find_first_not_of("0123456789") == std::string::npos;
    std::vector<std::size_t> matches;
    for (std::size_t i = 0; i < candidates.size(); ++i)
        if (byIndex ? request == std::to_string(i)
                    : lowerCase(candidates[i].name).find(lowerCase(request)) != std::string::npos)
            matches.push_back(i);
    if (matches.empty())
        fail(vk::Result::eErrorInitializationFailed,
             (byIndex ? "No Vulkan device " + request : "No Vulkan device's name contains '" + request + "'") + there);
    // An index matches at most one device, so only a name can be ambiguous here.
    if (matches.size() > 1)
        fail(vk::Result::eErrorInitializationFailed,
             "More than one Vulkan device's name contains '" + request + "' (give the index)" + there);
    // The lack of presentation support is checked after matching rather than used to filter, so
    // the user learns why the requested device was refused instead of silently getting another.
    const std::size_t chosen = matches.front();
    if (!candidates[chosen].hasGraphicsPresentFamily)
        fail(vk::Result::eErrorInitializationFailed,
             "Vulkan device " + std::to_string(chosen) + " (" + candidates[chosen].name +
                 ") has no queue with graphics that can present to the window" + there);
    return chosen;
}

std::vector<std::uint32_t>
VulkanChoices::findGraphicsPresentFamilies(const std::vector<vk::QueueFamilyProperties>& families,
                                           const std::function<bool(std::uint32_t)>& presentationSupport) {
    std::vector<std::uint32_t> result;
    for (std::uint32_t i = 0; i < families.size(); ++i)
        if (presentationSupport(i) && (families[i].queueFlags & vk::QueueFlagBits::eGraphics))
            result.push_back(i);
    return result;
}

std::vector<std::uint32_t>
VulkanChoices::graphicsPresentFamilies(const std::vector<vk::QueueFamilyProperties>& families,
                                       const std::function<bool(std::uint32_t)>& presentationSupport) {
    auto result = findGraphicsPresentFamilies(families, presentationSupport);
    if (result.empty())
        fail(vk::Result::eErrorInitializationFailed, "Unable to find queue supporting graphics operations");
    return result;
}

vk::SurfaceFormatKHR VulkanChoices::chooseSurfaceFormat(const std::vector<vk::SurfaceFormatKHR>& available) {
    static const vk::SurfaceFormatKHR preferred[] = {
        {vk::Format::eB8G8R8A8Unorm, vk::ColorSpaceKHR::eSrgbNonlinear},
        {vk::Format::eR8G8B8A8Unorm, vk::ColorSpaceKHR::eSrgbNonlinear},
    };
    // The outer loop runs over the preferences, so their order decides and not the order in which
    // the surface lists its formats. Format and colour space must both match.
    for (const auto& wanted : preferred)
        if (std::find(available.begin(), available.end(), wanted) != available.end())
            return wanted;
    fail(vk::Result::eErrorFormatNotSupported, "PhysicalDevice doesn't suport any of necessary surface formats");
}

void VulkanChoices::requireColorAttachmentUsage(const vk::SurfaceCapabilitiesKHR& capabilities) {
    if (!(capabilities.supportedUsageFlags & vk::ImageUsageFlagBits::eColorAttachment))
        fail(vk::Result::eErrorFormatNotSupported, "surface doesn't support ColorAttachment usage");
}

vk::PresentModeKHR VulkanChoices::presentModeOf(PresentMode mode) {
    switch (mode) {
    case PresentMode::immediate: return vk::PresentModeKHR::eImmediate;
    case PresentMode::mailbox: return vk::PresentModeKHR::eMailbox;
    case PresentMode::fifo: return vk::PresentModeKHR::eFifo;
    case PresentMode::fifoRelaxed: return vk::PresentModeKHR::eFifoRelaxed;
    }
    // Reached only by a value outside the enumeration.
    return vk::PresentModeKHR::eImmediate;
}

vk::PresentModeKHR VulkanChoices::choosePresentMode(const std::vector<vk::PresentModeKHR>& available,
                                                    std::optional<PresentMode> requested) {
    const auto offered = [&](vk::PresentModeKHR mode) {
        return std::find(available.begin(), available.end(), mode) != available.end();
    };
    // An explicit request has no fallback: the mode is used or the call throws. The error lists
    // the offered modes that have a counterpart in PresentMode; others are left out.
    if (requested) {
        if (offered(presentModeOf(*requested)))
            return presentModeOf(*requested);
        std::vector<PresentMode> modes;
        for (const auto mode : allPresentModes())
            if (offered(presentModeOf(mode)))
                modes.push_back(mode);
        fail(vk::Result::eErrorFormatNotSupported, "The window's surface cannot present with " +
                                                       presentModeWord(*requested) + ": it offers " +
                                                       presentModeList(modes));
    }
    // A surface that offers only FIFO modes ends in the error below, because FIFO has to be
    // requested.
    for (auto wanted : {vk::PresentModeKHR::eImmediate, vk::PresentModeKHR::eMailbox})
        if (offered(wanted))
            return wanted;
    fail(vk::Result::eErrorFormatNotSupported, "PhysicalDevice doesn't suport any of necessary surface present modes");
}

std::uint32_t VulkanChoices::chooseImageCount(std::uint32_t minImageCount, std::uint32_t maxImageCount) {
    constexpr std::uint32_t wanted = 3;
    // The maximum is applied last. A minimum of 2 without a limit gives 3, a minimum of 4 gives 4,
    // and a maximum of 2 gives 2.
    const std::uint32_t count = std::max(wanted, minImageCount);
    return maxImageCount == 0 ? count : std::min(count, maxImageCount);
}

vk::Extent2D VulkanChoices::chooseExtent(const vk::SurfaceCapabilitiesKHR& capabilities, std::uint32_t width,
                                         std::uint32_t height) {
    // 0xFFFFFFFF: the surface takes its size from the swapchain.
    if (capabilities.currentExtent.width != 0xFFFFFFFFu)
        return capabilities.currentExtent;
    // Raises to the lower limit first, then cuts to the upper one: with limits 1 and 4096, a width
    // of 5000 becomes 4096 and a width of 0 becomes 1.
    const auto within = [](std::uint32_t value, std::uint32_t low, std::uint32_t high) {
        return std::min(std::max(value, low), high);
    };
    return {within(width, capabilities.minImageExtent.width, capabilities.maxImageExtent.width),
            within(height, capabilities.minImageExtent.height, capabilities.maxImageExtent.height)};
}

// Suboptimal is a success code in Vulkan: an image was acquired and has to be used, so it must not
// be treated like out of date, which yields no image. Timeout and not-ready have a text of their
// own because they are not errors of the call itself.
VulkanChoices::SwapchainState VulkanChoices::afterAcquire(vk::Result result) {
    switch (result) {
    case vk::Result::eSuccess: return SwapchainState::current;
    case vk::Result::eSuboptimalKHR: return SwapchainState::suboptimal;
    case vk::Result::eErrorOutOfDateKHR: return SwapchainState::outOfDate;
    case vk::Result::eTimeout:
    case vk::Result::eNotReady: fail(result, "Error during acquiring next frame index");
    default: fail(result, "vk::Device::acquireNextImageKHR");
    }
}

// Presenting does not wait for an image, so there is no timeout case; an unexpected answer, such
// as a lost device, throws.
VulkanChoices::SwapchainState VulkanChoices::afterPresent(vk::Result result) {
    switch (result) {
    case vk::Result::eSuccess: return SwapchainState::current;
    case vk::Result::eSuboptimalKHR: return SwapchainState::suboptimal;
    case vk::Result::eErrorOutOfDateKHR: return SwapchainState::outOfDate;
    default: fail(result, "vk::Queue::presentKHR");
    }
}

// Sequence at an unchanged size: the first suboptimal answer returns true and counts one
// re-creation, the next returns false and sets stayed. A resize then returns true and clears
// madeForSuboptimal, so one more attempt is allowed for a later suboptimal answer. The stayed flag
// is not cleared again, so it reports that this happened at some point. The caller is expected to
// re-create whenever this returns true, since the flags are updated on that assumption.
bool VulkanChoices::SuboptimalBackOff::recreateNow(SwapchainState state, bool sizeChanged) {
    if (sizeChanged || state == SwapchainState::outOfDate) {
        madeForSuboptimal = false;
        return true;
    }
    if (state != SwapchainState::suboptimal)
        return false;
    if (madeForSuboptimal) {
        stayed = true;
        return false;
    }
    madeForSuboptimal = true;
    ++recreations;
    return true;
}

std::uint32_t VulkanChoices::findMemoryType(const vk::PhysicalDeviceMemoryProperties& properties,
                                            vk::MemoryPropertyFlags wanted, std::uint32_t typeBits) {
    // Bit i of typeBits allows type i: with typeBits 0b0110, type 0 is skipped even if its flags
    // fit, and type 2 is taken when type 1 lacks a wanted flag. Extra flags on a type do no harm.
    // The bound of 32 keeps the shift within the mask's width.
    for (std::uint32_t i = 0; i < properties.memoryTypeCount && i < 32; ++i)
        if ((typeBits & (1u << i)) && (properties.memoryTypes[i].propertyFlags & wanted) == wanted)
            return i;
    fail(vk::Result::eErrorFormatNotSupported, "Device doesnt support memory with flags:" + memoryFlagsText(wanted));
}

std::string VulkanChoices::memoryFlagsText(vk::MemoryPropertyFlags flags) {
    static const char* const names[] = {"DeviceLocal", "HostVisible", "HostCoherent", "HostCached", "LazilyAllocated"};
    // The names are indexed by bit position, so their order must follow Vulkan's flag values: 0x6
    // gives "{HostVisible | HostCoherent}". Bits above the fifth are dropped from the text, and no
    // flags give "{}".
    const auto bits = static_cast<VkMemoryPropertyFlags>(flags);
    std::string text;
    for (unsigned bit = 0; bit < 5; ++bit) {
        if (!(bits & (1u << bit)))
            continue;
        if (!text.empty())
            text += " | ";
        text += names[bit];
    }
    return "{" + text + "}";
}

const std::vector<vk::Format>& VulkanChoices::depthFormatCandidates() {
    static const std::vector<vk::Format> candidates = {vk::Format::eD24UnormS8Uint, vk::Format::eD32Sfloat,
                                                       vk::Format::eD16Unorm, vk::Format::eD16UnormS8Uint};
    return candidates;
}

// Knows only the candidates listed above; a new candidate with a stencil part has to be added here
// as well, or its barriers would leave the stencil aspect out.
bool VulkanChoices::hasStencil(vk::Format format) {
    return format == vk::Format::eD24UnormS8Uint || format == vk::Format::eD16UnormS8Uint;
}

namespace {

// "depth attachment and sampled image"
std::string depthFeatureNames(vk::FormatFeatureFlags features) {
    std::string names;
    // Only these two features have a name. Another required feature would still be checked by the
    // caller below but would not show in its message.
    const auto add = [&](vk::FormatFeatureFlagBits bit, const char* name) {
        if (features & bit)
            names += (names.empty() ? "" : " and ") + std::string(name);
    };
    add(vk::FormatFeatureFlagBits::eDepthStencilAttachment, "depth attachment");
    add(vk::FormatFeatureFlagBits::eSampledImage, "sampled image");
    return names;
}

} // namespace

vk::Format VulkanChoices::chooseDepthFormat(const std::function<vk::FormatProperties(vk::Format)>& properties,
                                            vk::FormatFeatureFlags required) {
    std::string lacking;
    for (const auto format : depthFormatCandidates()) {
        // Keeps the required bits the format does not offer; zero means that it fits. If depth
        // attachment and sampling are required and only depth attachment is offered, sampling
        // remains and goes into the error text. The properties are queried only until a format
        // fits.
        const vk::FormatFeatureFlags missing = required & ~properties(format).optimalTilingFeatures;
        if (!missing)
            return format;
        lacking += "; " + vk::to_string(format) + " lacks " + depthFeatureNames(missing);
    }
    fail(vk::Result::eErrorFormatNotSupported, "None of cadidate depth formats are supported (needed with optimal "
                                               "tiling: " +
                                                   depthFeatureNames(required) + lacking + ")");
}

std::string VulkanChoices::depthFormatWarning(vk::Format chosen) {
    // The preferred format is whatever stands first in the candidate list, so reordering that list
    // also changes when this warns.
    const vk::Format preferred = depthFormatCandidates().front();
    if (chosen == preferred)
        return "";
    return "Warning: Selected depth format (" + vk::to_string(chosen) + ") differs from preffered " +
           vk::to_string(preferred) + ". Performance might be slightly changed!";
}

vk::ImageAspectFlags VulkanChoices::depthAspects(vk::Format format) {
    vk::ImageAspectFlags aspects = vk::ImageAspectFlagBits::eDepth;
    // For a combined format, Vulkan by default wants both aspects named in a layout transition.
    if (hasStencil(format))
        aspects |= vk::ImageAspectFlagBits::eStencil;
    return aspects;
}

std::string VulkanChoices::vendorName(std::uint32_t vendorID) {
    switch (vendorID) {
    case 0x1002:
    case 0x1022: return "AMD";
    case 0x10DE: return "Nvidia";
    case 0x163C:
    case 0x8086:
    case 0x8087: return "Intel";
    default: return "UNKNOWN";
    }
}

std::string VulkanChoices::deviceTypeName(vk::PhysicalDeviceType type) {
    switch (type) {
    case vk::PhysicalDeviceType::eOther: return "Other";
    case vk::PhysicalDeviceType::eIntegratedGpu: return "IntegratedGpu";
    case vk::PhysicalDeviceType::eDiscreteGpu: return "DiscreteGpu";
    case vk::PhysicalDeviceType::eVirtualGpu: return "VirtualGpu";
    case vk::PhysicalDeviceType::eCpu: return "Cpu";
    }
    // Reached only by a value outside the enumeration.
    return "invalid";
}

// Major is taken from bit 22 up, minor from the 10 bits below and patch from the lowest 12:
// 4202499 gives "1.2.3".
std::string VulkanChoices::versionText(std::uint32_t version) {
    // The Vulkan packing, applied to driver versions too whatever the vendor's own scheme.
    return std::to_string(version >> 22) + "." + std::to_string((version >> 12) & 0x3FF) + "." +
           std::to_string(version & 0xFFF);
}

} // namespace base::vkx
