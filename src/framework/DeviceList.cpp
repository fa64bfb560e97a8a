/*
 * Asks Vulkan for its devices and OpenGL for its renderer, and works out whether both APIs run on
 * the same device. seeDevices gathers it all and turns the failure of one API into a line of text,
 * so that the other is still asked. listDevices prints what it found through devicesReport;
 * singleRunDeviceWarning settles which Vulkan device a run takes and leaves the comparison to
 * sameDeviceWarning. A Vulkan device is known throughout by its index in the list, so whatever is
 * derived from that list must keep its order.
 */
#include "framework/DeviceList.h"

#include <iostream>
#include <stdexcept>

#include <dirent.h>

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

// One identity per device in the same order, because devicesReport uses the index that findDevice
// returns as an index into the Vulkan list.
std::vector<base::DeviceIdentity> identities(const std::vector<base::vkx::DeviceDescription>& devices) {
    std::vector<base::DeviceIdentity> result;
    for (const auto& device : devices)
        result.push_back(device.identity());
    return result;
}

} // namespace

std::string devicesReport(const std::vector<base::vkx::DeviceDescription>& vulkan, std::optional<std::size_t> chosen,
                          const std::optional<base::gl::Renderer>& openGl) {
    // Two levels of absence: no match at all means there is no renderer to look for, a match
    // without an index means the renderer was compared and none of the devices fitted.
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
            {"Device UUID:", uuidOrNone(driver.uuid)}};
        if (driver.pciBus)
            entries.push_back({"PCI address:", *driver.pciBus});
        entries.push_back(
            {"Presents:", vulkan[i].canPresent ? "yes" : "no: no queue with graphics can present to a window"});
        // An empty chosen equals no index, so without a choice no block gets this line.
        if (chosen == i)
            entries.push_back({"Chosen:", "without -device"});
        if (match && match->index == i)
            entries.push_back({"OpenGL:", "runs on this device (" + base::sameDeviceWords(match->how) + ")"});
        text += Report::block("Vulkan device " + std::to_string(i), entries, labelWidth) + "\n";
    }
    if (openGl) {
        // match is set whenever openGl is, so it can be read here without a check of its own; only
        // its index may be missing.
        const std::string runsOn =
            match->index
                ? "Vulkan device " + std::to_string(*match->index) + " (" + base::sameDeviceWords(match->how) + ")"
                : "none of the Vulkan devices (no device UUID or PCI address matches, nor only one name)";
        Report::Entries entries = {{"Vendor:", openGl->vendor},
                                   {"Renderer:", openGl->renderer},
                                   {"Version:", openGl->version},
                                   {"Device UUID:", uuidOrNone(openGl->uuid)}};
        if (openGl->pciBus)
            entries.push_back({"PCI address:", *openGl->pciBus});
        entries.push_back({"Runs on:", runsOn});
        text += Report::block("OpenGL", entries, labelWidth);
    }
    return text;
}

namespace {

// The renderer of a context in an invisible window, as a test's window would have it.
base::gl::Renderer openGlRenderer() {
    // Declared before the window so that it is destroyed after it: the end of the library
    // terminates GLFW, which the window still needs.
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
    // Has to be read before the window is destroyed, since the context goes with it.
    const auto renderer = base::gl::Renderer::current();
    window.destroyNativeWindow();
    return renderer;
}

} // namespace

// The two parts run one after the other, each in its own try. The Vulkan instance and its window
// library are gone when the OpenGL part starts, so what is kept in seen must not depend on them.
DevicesSeen seeDevices() {
    DevicesSeen seen;
    try {
        // Each API's part has GLFW to itself, as a run of that API would.
        const base::WindowLibrary windowLibrary(base::vkx::Application::glfwReporting());
        const auto instance = base::vkx::Application::createInstance(windowLibrary, "[VK] -list-devices");
        seen.vulkan = base::vkx::describeDevices(*instance);
        // candidates runs parallel to vulkan, which makes an index picked from the candidates
        // valid for the descriptions too.
        for (const auto& device : seen.vulkan)
            seen.candidates.push_back(device.candidate());
        // A try of its own, so that a failed choice leaves chosen empty without adding to errors:
        // the devices are still listed and listDevices still returns true.
        try {
            seen.chosen = VulkanChoices::pickDevice(seen.candidates);
        } catch (const vk::SystemError&) {
            // None can present: none is chosen, and the list says why.
        }
    } catch (const std::exception& error) {
        seen.errors += std::string("Vulkan: ") + error.what() + "\n";
    }
    try {
        seen.openGl = openGlRenderer();
    } catch (const std::exception& error) {
        seen.errors += std::string("OpenGL: ") + error.what() + "\n";
    }
    return seen;
}

bool listDevices() {
    const DevicesSeen seen = seeDevices();
    std::cerr << seen.errors << std::flush;
    // Printed even after an error, with whatever the other API gave; the return value alone tells
    // the caller that something is missing.
    Report::print(devicesReport(seen.vulkan, seen.chosen, seen.openGl));
    return seen.errors.empty();
}

std::string sameDeviceWarning(const std::vector<base::vkx::DeviceDescription>& vulkan,
                              std::optional<std::size_t> vulkanRuns, const std::optional<base::gl::Renderer>& openGl) {
    // Without a Vulkan index, with one beyond the list or without a renderer there is nothing to
    // compare, so the warning says that the devices are unknown instead of naming them.
    if (!vulkanRuns || *vulkanRuns >= vulkan.size() || !openGl)
        return "Warning: which devices Vulkan and OpenGL run on here could not be found, so OpenGL's frame times and "
               "Vulkan's may come from different devices; `-list-devices` says what it can.";
    const auto& device = vulkan[*vulkanRuns];
    const base::SameDevice answer = base::compareDevices(openGl->identity(), device.identity());
    if (base::isSame(answer))
        return "";
    return "Warning: Vulkan runs on device " + std::to_string(*vulkanRuns) + " (" +
           device.properties.deviceName.data() + ") and OpenGL on " + openGl->renderer + " (" +
           base::sameDeviceWords(answer) +
           "), so the two APIs' frame times may come from different devices; `-list-devices` shows which Vulkan "
           "device OpenGL runs on, -device chooses Vulkan's, DRI_PRIME or the driver's offload variables OpenGL's.";
}

// Looks for a render node by name in /dev/dri; a directory that cannot be opened counts as no GPU.
bool machineHasGpu() {
    DIR* dri = opendir("/dev/dri");
    if (!dri)
        return false;
    bool found = false;
    // rfind from position 0 can match only at the start of the name: "renderD128" gives 0 and
    // counts, "card0" gives npos and does not.
    while (const dirent* entry = readdir(dri))
        found = found || std::string(entry->d_name).rfind("renderD", 0) == 0;
    closedir(dri);
    return found;
}

std::string singleRunDeviceWarning(const std::string& request) {
    const DevicesSeen seen = seeDevices();
    // Starts from the default choice, which an empty request keeps; a request replaces it with the
    // device it names among the same candidates.
    std::optional<std::size_t> vulkanRuns = seen.chosen;
    if (!request.empty()) {
        try {
            vulkanRuns = VulkanChoices::pickRequestedDevice(seen.candidates, request);
        } catch (const vk::SystemError&) {
            // The run itself says so, and ends.
            return "";
        }
    }
    return sameDeviceWarning(seen.vulkan, vulkanRuns, seen.openGl);
}

} // namespace framework
