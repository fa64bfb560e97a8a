/*
 * Gathers what each physical device of an instance says about itself: properties, UUID, PCI
 * address, driver and whether it can present. describeDevices() walks the devices and calls
 * readDeviceDriver() for the optional part, which comes back empty unless both instance extensions
 * are there. The instance therefore has to be created with what driverInstanceExtensions() returns
 * before any device is described.
 */
#include "base/vkx/Devices.h"

#include <algorithm>
#include <cstring>

#include <GLFW/glfw3.h>

#include "base/vkx/VulkanChoices.h"

namespace base::vkx {

namespace {

// VkPhysicalDeviceIDProperties comes with the external memory capabilities.
const char* const driverExtensions[] = {VK_KHR_GET_PHYSICAL_DEVICE_PROPERTIES_2_EXTENSION_NAME,
                                        VK_KHR_EXTERNAL_MEMORY_CAPABILITIES_EXTENSION_NAME};

// The loader's list is read on the first call and kept for the life of the process; later calls
// only search it.
bool loaderHas(const char* extension) {
    static const auto available = vk::enumerateInstanceExtensionProperties();
    return std::any_of(available.begin(), available.end(), [extension](const vk::ExtensionProperties& offered) {
        return std::strcmp(offered.extensionName.data(), extension) == 0;
    });
}

bool deviceHas(vk::PhysicalDevice device, const char* extension) {
    const auto available = device.enumerateDeviceExtensionProperties();
    return std::any_of(available.begin(), available.end(), [extension](const vk::ExtensionProperties& offered) {
        return std::strcmp(offered.extensionName.data(), extension) == 0;
    });
}

} // namespace

std::vector<const char*> driverInstanceExtensions() {
    std::vector<const char*> extensions;
    for (const char* extension : driverExtensions)
        if (loaderHas(extension))
            extensions.push_back(extension);
    return extensions;
}

DeviceDriver readDeviceDriver(vk::Instance instance, vk::PhysicalDevice device) {
    // All or nothing: with one of the two extensions offered the sizes are 1 and 2, and the caller
    // gets an empty description.
    if (driverInstanceExtensions().size() != std::size(driverExtensions))
        return {};
    // An extension's command, which the loader does not export.
    const auto getProperties2 = reinterpret_cast<PFN_vkGetPhysicalDeviceProperties2KHR>(
        instance.getProcAddr("vkGetPhysicalDeviceProperties2KHR"));
    // Null when the instance was created without the extension, even if the loader offers it.
    if (!getProperties2)
        return {};
    VkPhysicalDevicePCIBusInfoPropertiesEXT pciBus{};
    pciBus.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PCI_BUS_INFO_PROPERTIES_EXT;
    const bool pciBusKnown = deviceHas(device, VK_EXT_PCI_BUS_INFO_EXTENSION_NAME);
    VkPhysicalDeviceDriverPropertiesKHR driverProperties{};
    driverProperties.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DRIVER_PROPERTIES_KHR;
    // The chain is built from its tail, and a structure is linked only if the device has its
    // extension. With both, the query walks properties, id, driverProperties, pciBus; with the PCI
    // extension alone, id points straight to pciBus.
    driverProperties.pNext = pciBusKnown ? &pciBus : nullptr;
    VkPhysicalDeviceIDPropertiesKHR id{};
    id.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ID_PROPERTIES_KHR;
    const bool driverKnown = deviceHas(device, VK_KHR_DRIVER_PROPERTIES_EXTENSION_NAME);
    id.pNext = driverKnown   ? static_cast<void*>(&driverProperties)
               : pciBusKnown ? static_cast<void*>(&pciBus)
                             : nullptr;
    VkPhysicalDeviceProperties2KHR properties{};
    properties.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2_KHR;
    properties.pNext = &id;
    // Fills every linked structure through the pNext pointers, so all of them must still be in
    // scope here.
    getProperties2(device, &properties);

    DeviceDriver driver;
    DeviceUuid uuid{};
    std::copy(std::begin(id.deviceUUID), std::end(id.deviceUUID), uuid.begin());
    driver.uuid = meaningfulUuid(uuid);
    if (pciBusKnown)
        driver.pciBus = pciBusText(pciBus.pciDomain, pciBus.pciBus, pciBus.pciDevice, pciBus.pciFunction);
    // Without the extension the structure was not in the chain and holds only zeros, so name and
    // info stay empty.
    if (driverKnown) {
        driver.name = driverProperties.driverName;
        driver.info = driverProperties.driverInfo;
    }
    return driver;
}

std::function<bool(std::uint32_t)> presentationSupport(vk::Instance instance, vk::PhysicalDevice device) {
    // The handles are captured by value, so the function may outlive this call, but not the
    // instance.
    return [instance, device](std::uint32_t family) {
        return glfwGetPhysicalDevicePresentationSupport(instance, device, family) == GLFW_TRUE;
    };
}

std::vector<DeviceDescription> describeDevices(vk::Instance instance) {
    std::vector<DeviceDescription> descriptions;
    for (const auto device : instance.enumeratePhysicalDevices()) {
        DeviceDescription description;
        description.handle = device;
        description.properties = device.getProperties();
        description.driver = readDeviceDriver(instance, device);
        // Only whether some family qualifies is kept here, not which one.
        description.canPresent = !VulkanChoices::findGraphicsPresentFamilies(device.getQueueFamilyProperties(),
                                                                             presentationSupport(instance, device))
                                      .empty();
        descriptions.push_back(std::move(description));
    }
    return descriptions;
}

} // namespace base::vkx
