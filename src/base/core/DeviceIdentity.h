#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace base {

// The UUID a driver gives its device (Vulkan's device ID properties,
// OpenGL's GL_DEVICE_UUID_EXT): the same device gives the same UUID through
// every API of one driver stack.
using DeviceUuid = std::array<std::uint8_t, 16>;

// "6d657361-3232-2e33-2e36-000000000000"
std::string uuidText(const DeviceUuid& uuid);

// A UUID that says something: none for the all-zero one that some drivers
// leave in place of a UUID.
std::optional<DeviceUuid> meaningfulUuid(const DeviceUuid& uuid);

// A device's PCI address, "0000:01:00.0" (domain, bus, device, function).
std::string pciBusText(std::uint32_t domain, std::uint32_t bus, std::uint32_t device, std::uint32_t function);

// A device as one API names it.
struct DeviceIdentity {
    std::string name; // OpenGL's renderer string, Vulkan's device name
    std::optional<DeviceUuid> uuid;
    std::optional<std::string> pciBus = {}; // "0000:01:00.0"
};

// Whether two APIs run on one device. The same UUID (an all-zero one is
// none) settles it. Else the PCI address where both give one settles it
// either way: one GPU under two driver stacks (a vendor's Vulkan driver
// beside Mesa's OpenGL) gives two UUIDs but one address. Else two UUIDs
// that differ say two devices. Otherwise the names, which can only say that
// they look alike: the names up to their first " (" or "/", without a leading
// "Mesa ", compared without case ("NVIDIA GeForce RTX 3080/PCIe/SSE2" is
// "NVIDIA GeForce RTX 3080"; "Mesa Intel(R) UHD Graphics 620 (KBL GT2)" is
// "Intel(R) UHD Graphics 620 (KBL GT2)").
enum class SameDevice { byUuid, byPciBus, byName, differentUuid, differentPciBus, differentName };
SameDevice compareDevices(const DeviceIdentity& a, const DeviceIdentity& b);
bool isSame(SameDevice answer);
// How it was told, for messages: "same device UUID", "different names", ...
std::string sameDeviceWords(SameDevice answer);
// The name as compared: "nvidia geforce rtx 3080"
std::string comparableName(const std::string& name);

// Which of the Vulkan devices OpenGL runs on: the one with its UUID, else
// the one at its PCI address, else the only one whose name matches; none
// when no device, or more than one by name alone, matches.
struct DeviceMatch {
    std::optional<std::size_t> index;
    SameDevice how = SameDevice::differentName;
};
DeviceMatch findDevice(const DeviceIdentity& openGl, const std::vector<DeviceIdentity>& vulkan);

// A PCI function as the system lists it.
struct PciFunction {
    std::string bus; // "0000:01:00.0"
    std::uint32_t vendorId = 0, deviceId = 0;
};
// The address of the only function with these PCI IDs; none when no
// function, or more than one (two cards of a kind), has them.
std::optional<std::string> pciBusOf(std::uint32_t vendorId, std::uint32_t deviceId,
                                    const std::vector<PciFunction>& functions);
// The PCI functions of display class that Linux lists in /sys/bus/pci; none elsewhere.
std::vector<PciFunction> systemDisplayFunctions();

} // namespace base
