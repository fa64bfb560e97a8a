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

// The listing's text: a block per Vulkan device (chosen: the one taken
// without -device), then the OpenGL block, when there is a renderer.
std::string devicesReport(const std::vector<base::vkx::DeviceDescription>& vulkan, std::optional<std::size_t> chosen,
                          const std::optional<base::gl::Renderer>& openGl);

} // namespace framework
