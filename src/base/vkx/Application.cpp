#include "base/vkx/Application.h"

#include <set>

#include <GLFW/glfw3.h>

#include "base/vkx/Own.h"
#include "base/vkx/VulkanChoices.h"

namespace base::vkx {

Application::Application(const std::string& name, const WindowRequest& window, const std::string& device)
    : _name(name),
      // GLFW stays initialised after the application: the Vulkan side never
      // terminates it.
      _windowLibrary(glfwReporting(), false),
      _instance(createInstance(_windowLibrary, _name)),
      _physicalDevice(choosePhysicalDevice(*_instance, device)),
      _device(createDevice()),
      _queue(firstQueue()),
      _window(*this, window, _name),
      _memory(*_device, _physicalDevice) {}

WindowLibrary::Reporting Application::glfwReporting() {
    return {nullptr, [] { fail(vk::Result::eErrorInitializationFailed, "Could not initialize GLFW"); }};
}

vk::UniqueInstance Application::createInstance(const WindowLibrary&, const std::string& name) {
    std::uint32_t count = 0;
    const char** required = glfwGetRequiredInstanceExtensions(&count);
    if (!required)
        fail(vk::Result::eErrorExtensionNotPresent, "GLFW could not resolve needed extensions");
    std::set<std::string> names(required, required + count);
    for (const char* extension : driverInstanceExtensions())
        names.insert(extension);
    std::vector<const char*> extensions;
    for (const auto& extension : names)
        extensions.push_back(extension.c_str());

    const auto version = VK_MAKE_VERSION(1, 0, 0);
    const vk::ApplicationInfo application(name.c_str(), version, "LunarG SDK", version, version);
    // No layers: the benchmark measures the bare driver. Validation is switched
    // on from outside (VK_INSTANCE_LAYERS) when wanted.
    return own(vk::createInstance(vk::InstanceCreateInfo({}, &application, {}, extensions)));
}

PhysicalDeviceInfo Application::choosePhysicalDevice(vk::Instance instance, const std::string& request) {
    const auto devices = describeDevices(instance);
    // A device that cannot present to a window cannot run a test, however fast it is.
    std::vector<VulkanChoices::DeviceCandidate> candidates;
    for (const auto& device : devices)
        candidates.push_back(device.candidate());
    PhysicalDeviceInfo info;
    info.index = request.empty() ? VulkanChoices::pickDevice(candidates)
                                 : VulkanChoices::pickRequestedDevice(candidates, request);
    info.handle = devices[info.index].handle;
    info.driver = devices[info.index].driver;
    info.properties = info.handle.getProperties();
    info.features = info.handle.getFeatures();
    info.memoryProperties = info.handle.getMemoryProperties();
    return info;
}

std::vector<std::uint32_t> Application::graphicsPresentFamilies() const {
    const vk::PhysicalDevice device = _physicalDevice.handle;
    return VulkanChoices::graphicsPresentFamilies(device.getQueueFamilyProperties(),
                                                  presentationSupport(*_instance, device));
}

vk::UniqueDevice Application::createDevice() const {
    static const float priority = 1.0f;
    std::vector<vk::DeviceQueueCreateInfo> queues;
    for (const auto family : graphicsPresentFamilies())
        queues.emplace_back(vk::DeviceQueueCreateFlags(), family, 1, &priority);
    const char* const extensions[] = {VK_KHR_SWAPCHAIN_EXTENSION_NAME};
    vk::PhysicalDeviceFeatures features;
    // The wireframe terrain draws line polygons. Asking for a feature the
    // device lacks would fail every test, so the terrain tests check it instead.
    features.fillModeNonSolid = _physicalDevice.features.fillModeNonSolid;
    return own(_physicalDevice.handle.createDevice(vk::DeviceCreateInfo({}, queues, {}, extensions, &features)));
}

DeviceQueue Application::firstQueue() const {
    DeviceQueue queue;
    queue.familyIndex = graphicsPresentFamilies().front();
    queue.handle = _device->getQueue(queue.familyIndex, 0);
    return queue;
}

} // namespace base::vkx
