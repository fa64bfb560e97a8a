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

// A device as one API names it.
struct DeviceIdentity {
    std::string name; // OpenGL's renderer string, Vulkan's device name
    std::optional<DeviceUuid> uuid;
};

// Whether two APIs run on one device. By UUID where both give one, which
// settles it either way; otherwise by name, which can only say that they
// look alike: the names up to their first " (" or "/", without a leading
// "Mesa ", compared without case ("NVIDIA GeForce RTX 3080/PCIe/SSE2" is
// "NVIDIA GeForce RTX 3080"; "Mesa Intel(R) UHD Graphics 620 (KBL GT2)" is
// "Intel(R) UHD Graphics 620 (KBL GT2)").
enum class SameDevice { byUuid, byName, differentUuid, differentName };
SameDevice compareDevices(const DeviceIdentity& a, const DeviceIdentity& b);
bool isSame(SameDevice answer);
// How it was told, for messages: "same device UUID", "different names", ...
std::string sameDeviceWords(SameDevice answer);
// The name as compared: "nvidia geforce rtx 3080"
std::string comparableName(const std::string& name);

// Which of the Vulkan devices OpenGL runs on: the one with its UUID, or,
// where UUIDs cannot tell, the only one whose name matches; none when no
// device, or more than one by name alone, matches.
struct DeviceMatch {
    std::optional<std::size_t> index;
    SameDevice how = SameDevice::differentName;
};
DeviceMatch findDevice(const DeviceIdentity& openGl, const std::vector<DeviceIdentity>& vulkan);

} // namespace base
