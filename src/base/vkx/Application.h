#pragma once

#include <string>
#include <utility>

#include <vulkan/vulkan.hpp>

#include "base/clock/WindowLibrary.h"
#include "base/core/WindowRequest.h"
#include "base/vkx/MemoryAllocator.h"
#include "base/vkx/PhysicalDeviceInfo.h"
#include "base/vkx/Window.h"

namespace base::vkx {

// A Vulkan renderer from nothing to a drawable window in one constructor:
// window library, instance, best GPU (or the one asked for), device with one
// graphics-and-present queue, window with swapchain, memory allocator.
// Members are declared in creation order, so a constructor that fails
// halfway and the destructor both release window, device, instance and
// window library in that order.
class Application {
public:
    // device: the device's index or a part of its name; empty: the best by type.
    Application(const std::string& name, const WindowRequest& window, const std::string& device = {});
    virtual ~Application() = default;

    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    std::string _name;
    WindowLibrary _windowLibrary;
    vk::UniqueInstance _instance;
    PhysicalDeviceInfo _physicalDevice;
    vk::UniqueDevice _device;
    DeviceQueue _queue;
    Window _window;
    MemoryAllocator _memory;

    // How the Vulkan side hears of GLFW: its errors go unheard (every
    // failing step throws its own error), and a failed initialisation
    // throws "Could not initialize GLFW" with VK_ERROR_INITIALIZATION_FAILED.
    static WindowLibrary::Reporting glfwReporting();
    // The instance with the extensions its windows need, and those that
    // read the devices' UUIDs where the loader has them.
    static vk::UniqueInstance createInstance(const WindowLibrary& initialised, const std::string& name);

private:
    static PhysicalDeviceInfo choosePhysicalDevice(vk::Instance instance, const std::string& request);
    // Those of the chosen device; throws when there is none.
    std::vector<std::uint32_t> graphicsPresentFamilies() const;
    vk::UniqueDevice createDevice() const;
    DeviceQueue firstQueue() const;
};

} // namespace base::vkx
