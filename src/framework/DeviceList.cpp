#include "framework/DeviceList.h"

#include <iostream>
#include <stdexcept>

#include "base/clock/WindowLibrary.h"
#include "base/core/DeviceIdentity.h"
#include "base/gl/Window.h"
#include "base/vkx/Application.h"
#include "base/vkx/VulkanChoices.h"
#include "framework/Report.h"

namespace framework {

using base::vkx::VulkanChoices;

namespace {

constexpr std::size_t labelWidth = 18;

std::string uuidOrNone(const std::optional<base::DeviceUuid>& uuid) {
    return uuid ? base::uuidText(*uuid) : "none given";
}

std::vector<base::DeviceIdentity> identities(const std::vector<base::vkx::DeviceDescription>& devices) {
    std::vector<base::DeviceIdentity> result;
    for (const auto& device : devices)
        result.push_back(device.identity());
    return result;
}

} // namespace

std::string devicesReport(const std::vector<base::vkx::DeviceDescription>& vulkan, std::optional<std::size_t> chosen,
                          const std::optional<base::gl::Renderer>& openGl) {
    std::optional<base::DeviceMatch> match;
    if (openGl)
        match = base::findDevice(openGl->identity(), identities(vulkan));
    std::string text;
    for (std::size_t i = 0; i < vulkan.size(); ++i) {
        const auto& properties = vulkan[i].properties;
        const auto& driver = vulkan[i].driver;
        const auto id = [](std::uint32_t value) { return " (ID: " + std::to_string(value) + ")"; };
        Report::Entries entries = {
            {"Name:", properties.deviceName.data()},
            {"Type:", VulkanChoices::deviceTypeName(properties.deviceType)},
            {"Vendor:", VulkanChoices::vendorName(properties.vendorID) + id(properties.vendorID)},
            {"Device ID:", std::to_string(properties.deviceID)},
            {"API version:", VulkanChoices::versionText(properties.apiVersion)},
            {"Driver version:", VulkanChoices::versionText(properties.driverVersion)},
            {"Driver:", driver.name.empty() ? "not given" : driver.name + ", " + driver.info},
            {"Device UUID:", uuidOrNone(driver.uuid)},
            {"Presents:", vulkan[i].canPresent ? "yes" : "no: no queue with graphics can present to a window"}};
        if (chosen == i)
            entries.push_back({"Chosen:", "without -device"});
        if (match && match->index == i)
            entries.push_back({"OpenGL:", "runs on this device (" + base::sameDeviceWords(match->how) + ")"});
        text += Report::block("Vulkan device " + std::to_string(i), entries, labelWidth) + "\n";
    }
    if (openGl) {
        const std::string runsOn =
            match->index
                ? "Vulkan device " + std::to_string(*match->index) + " (" + base::sameDeviceWords(match->how) + ")"
                : "none of the Vulkan devices (no device UUID matches, nor only one name)";
        text += Report::block("OpenGL",
                              {{"Vendor:", openGl->vendor},
                               {"Renderer:", openGl->renderer},
                               {"Version:", openGl->version},
                               {"Device UUID:", uuidOrNone(openGl->uuid)},
                               {"Runs on:", runsOn}},
                              labelWidth);
    }
    return text;
}

namespace {

// The renderer of a context in an invisible window, as a test's window would have it.
base::gl::Renderer openGlRenderer() {
    const base::WindowLibrary windowLibrary(base::gl::Window::glfwReporting());
    base::gl::Window window({64, 64}, "[GL] -list-devices", base::WindowMode::invisible);
    try {
        window.create(windowLibrary);
    } catch (const std::runtime_error&) {
        // With a window, the extension loader failed, and says so itself.
        if (window.getHandle())
            throw;
        std::cerr << std::endl; // after the window's own message
        throw std::runtime_error("no OpenGL 3.3 core context");
    }
    const auto renderer = base::gl::Renderer::current();
    window.destroyNativeWindow();
    return renderer;
}

} // namespace

bool listDevices() {
    bool complete = true;
    std::vector<base::vkx::DeviceDescription> vulkan;
    std::optional<std::size_t> chosen;
    try {
        // Each API's part has GLFW to itself, as a run of that API would.
        const base::WindowLibrary windowLibrary(base::vkx::Application::glfwReporting());
        const auto instance = base::vkx::Application::createInstance(windowLibrary, "[VK] -list-devices");
        vulkan = base::vkx::describeDevices(*instance);
        std::vector<VulkanChoices::DeviceCandidate> candidates;
        for (const auto& device : vulkan)
            candidates.push_back(device.candidate());
        try {
            chosen = VulkanChoices::pickDevice(candidates);
        } catch (const vk::SystemError&) {
            // None can present: none is chosen, and the list says why.
        }
    } catch (const std::exception& error) {
        std::cerr << "Vulkan: " << error.what() << std::endl;
        complete = false;
    }
    std::optional<base::gl::Renderer> openGl;
    try {
        openGl = openGlRenderer();
    } catch (const std::exception& error) {
        std::cerr << "OpenGL: " << error.what() << std::endl;
        complete = false;
    }
    Report::print(devicesReport(vulkan, chosen, openGl));
    return complete;
}

} // namespace framework
