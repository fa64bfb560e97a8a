#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "base/gl/Renderer.h"
#include "base/vkx/Devices.h"

namespace framework {

// -list-devices: every Vulkan device, the one chosen without -device, the
// OpenGL renderer that the window system gives, and which Vulkan device that
// is. Prints what it could learn; what it could not goes to standard error.
// False when either API could not be asked.
bool listDevices();

// What -list-devices learns: the Vulkan devices, the one a run takes
// without -device, OpenGL's renderer, and what could not be learnt (a line
// per API, "Vulkan: ...").
struct DevicesSeen {
    std::vector<base::vkx::DeviceDescription> vulkan;
    std::vector<base::vkx::VulkanChoices::DeviceCandidate> candidates;
    std::optional<std::size_t> chosen;
    std::optional<base::gl::Renderer> openGl;
    std::string errors;
};
DevicesSeen seeDevices();

// A run's warning when the Vulkan device it runs on (vulkanRuns) cannot be
// shown to be OpenGL's; "" when it is.
std::string sameDeviceWarning(const std::vector<base::vkx::DeviceDescription>& vulkan,
                              std::optional<std::size_t> vulkanRuns, const std::optional<base::gl::Renderer>& openGl);
// Whether the machine has a GPU with a render node: only there can the two
// APIs land on different devices by themselves (without one, both render
// in software).
bool machineHasGpu();
// sameDeviceWarning for a run given this -device request, from what
// seeDevices learns.
std::string singleRunDeviceWarning(const std::string& request);

// The listing's text: a block per Vulkan device (chosen: the one taken
// without -device), then the OpenGL block, when there is a renderer.
std::string devicesReport(const std::vector<base::vkx::DeviceDescription>& vulkan, std::optional<std::size_t> chosen,
                          const std::optional<base::gl::Renderer>& openGl);

} // namespace framework
