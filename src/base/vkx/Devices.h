#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <vulkan/vulkan.hpp>

#include "base/core/DeviceIdentity.h"
#include "base/vkx/VulkanChoices.h"

namespace base::vkx {

// What a device tells about itself beyond its properties, where the
// instance and the device can: its UUID (the device ID properties) and its
// driver (the driver properties). Vulkan 1.0 has neither: the instance asks
// for the extensions that read them only where the loader has them.
struct DeviceDriver {
    std::optional<DeviceUuid> uuid; // none where the driver leaves it all zero
    // "0000:01:00.0", where the device has VK_EXT_pci_bus_info
    std::optional<std::string> pciBus;
    std::string name; // e.g. "llvmpipe"; empty where the device does not say
    std::string info; // e.g. "Mesa 22.3.6 (LLVM 15.0.6)"
};

// The instance extensions that DeviceDriver is read through, those of them the loader has.
std::vector<const char*> driverInstanceExtensions();
DeviceDriver readDeviceDriver(vk::Instance instance, vk::PhysicalDevice device);

// Whether the window library can present from a queue family of the device.
std::function<bool(std::uint32_t family)> presentationSupport(vk::Instance instance, vk::PhysicalDevice device);

// Every physical device in the instance's order: what choosing one and
// listing them needs. The window library must be initialised (it says
// which queue families can present).
struct DeviceDescription {
    vk::PhysicalDevice handle;
    vk::PhysicalDeviceProperties properties;
    DeviceDriver driver;
    // A queue family with graphics that can present to a window.
    bool canPresent = false;

    DeviceIdentity identity() const { return {properties.deviceName.data(), driver.uuid, driver.pciBus}; }
    VulkanChoices::DeviceCandidate candidate() const {
        return {properties.deviceType, canPresent, properties.deviceName.data()};
    }
};
std::vector<DeviceDescription> describeDevices(vk::Instance instance);

} // namespace base::vkx
