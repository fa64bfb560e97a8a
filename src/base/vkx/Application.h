#pragma once

#include <string>
#include <utility>

#include <vulkan/vulkan.hpp>

#include "base/vkx/MemoryAllocator.h"
#include "base/vkx/PhysicalDeviceInfo.h"
#include "base/vkx/Window.h"

namespace base::vkx {

// A Vulkan renderer from nothing to a drawable window in one constructor:
// instance, best GPU, device with one graphics-and-present queue, window with
// swapchain, memory allocator. Members are declared in creation order, so a
// constructor that fails halfway and the destructor both release window,
// device, instance in that order.
class Application {
public:
    Application(const std::string& name, std::pair<float, float> size);
    virtual ~Application() = default;

    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    std::string _name;
    vk::UniqueInstance _instance;
    PhysicalDeviceInfo _physicalDevice;
    vk::UniqueDevice _device;
    DeviceQueue _queue;
    Window _window;
    MemoryAllocator _memory;

private:
    static vk::UniqueInstance createInstance(const std::string& name);
    static PhysicalDeviceInfo choosePhysicalDevice(vk::Instance instance);
    // Those of the chosen device; throws when there is none.
    std::vector<std::uint32_t> graphicsPresentFamilies() const;
    vk::UniqueDevice createDevice() const;
    DeviceQueue firstQueue() const;
};

} // namespace base::vkx
