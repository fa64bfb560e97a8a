/*
 * Decides whether devices reported by different APIs are one and the same, and gathers the PCI
 * data that helps to tell. compareDevices weighs two identities by UUID, PCI address and reduced
 * name, and findDevice runs it over a list and ranks the answers. systemDisplayFunctions lists
 * display hardware from Linux's sysfs, and pciBusOf searches such a list for the address of a
 * vendor and device ID pair.
 */
#include "base/core/DeviceIdentity.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace base {

std::string uuidText(const DeviceUuid& uuid) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (std::size_t i = 0; i < uuid.size(); ++i) {
        // Dashes before these bytes give groups of 8, 4, 4, 4 and 12 digits.
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text += '-';
        // High half first: the byte 0x6d becomes "6d".
        text += digits[uuid[i] >> 4];
        text += digits[uuid[i] & 0xF];
    }
    return text;
}

std::optional<DeviceUuid> meaningfulUuid(const DeviceUuid& uuid) {
    if (std::all_of(uuid.begin(), uuid.end(), [](std::uint8_t byte) { return byte == 0; }))
        return std::nullopt;
    return uuid;
}

// Addresses are compared as strings, so the padding and lower case must stay the same as in the
// names sysfs gives. The masks bound each field: the longest text is 12 characters.
std::string pciBusText(std::uint32_t domain, std::uint32_t bus, std::uint32_t device, std::uint32_t function) {
    char text[32];
    std::snprintf(text, sizeof text, "%04x:%02x:%02x.%x", domain & 0xFFFFu, bus & 0xFFu, device & 0x1Fu,
                  function & 0x7u);
    return text;
}

std::string comparableName(const std::string& name) {
    // A mark that is not found gives npos, the largest value, so min picks the earlier mark, or
    // keeps the whole name when there is neither.
    std::string text = name.substr(0, std::min(name.find(" ("), name.find('/')));
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const std::string mesa = "mesa ";
    if (text.compare(0, mesa.size(), mesa) == 0)
        text.erase(0, mesa.size());
    // A name of spaces only has no last character to keep and becomes empty.
    const auto last = text.find_last_not_of(' ');
    text.erase(last == std::string::npos ? 0 : last + 1);
    return text.erase(0, std::min(text.find_first_not_of(' '), text.size()));
}

SameDevice compareDevices(const DeviceIdentity& a, const DeviceIdentity& b) {
    const auto uuidA = a.uuid ? meaningfulUuid(*a.uuid) : std::nullopt;
    const auto uuidB = b.uuid ? meaningfulUuid(*b.uuid) : std::nullopt;
    if (uuidA && uuidB && *uuidA == *uuidB)
        return SameDevice::byUuid;
    // Tested before differing UUIDs count against a match, since two driver stacks may give one
    // card two UUIDs.
    if (a.pciBus && b.pciBus)
        return *a.pciBus == *b.pciBus ? SameDevice::byPciBus : SameDevice::differentPciBus;
    if (uuidA && uuidB)
        return SameDevice::differentUuid;
    const std::string name = comparableName(a.name);
    // An empty name matches nothing, not even another empty one.
    return !name.empty() && name == comparableName(b.name) ? SameDevice::byName : SameDevice::differentName;
}

bool isSame(SameDevice answer) {
    return answer == SameDevice::byUuid || answer == SameDevice::byPciBus || answer == SameDevice::byName;
}

std::string sameDeviceWords(SameDevice answer) {
    switch (answer) {
    case SameDevice::byUuid: return "same device UUID";
    case SameDevice::byPciBus: return "same PCI address";
    case SameDevice::byName: return "same name; no device UUID or PCI address on both sides";
    case SameDevice::differentUuid: return "different device UUIDs";
    case SameDevice::differentPciBus: return "different PCI addresses";
    case SameDevice::differentName: return "different names";
    }
    return "";
}

DeviceMatch findDevice(const DeviceIdentity& openGl, const std::vector<DeviceIdentity>& vulkan) {
    DeviceMatch byPciBus, byName;
    std::size_t nameMatches = 0;
    for (std::size_t i = 0; i < vulkan.size(); ++i) {
        const SameDevice answer = compareDevices(openGl, vulkan[i]);
        // A UUID match ends the search at once, even when an earlier entry matched by address or
        // name.
        if (answer == SameDevice::byUuid)
            return {i, answer};
        if (answer == SameDevice::byPciBus && !byPciBus.index)
            byPciBus = {i, answer};
        // Counts every name match but keeps the first; the count decides below whether it may be
        // used.
        if (answer == SameDevice::byName && nameMatches++ == 0)
            byName = {i, answer};
    }
    if (byPciBus.index)
        return byPciBus;
    // Two devices of one name (two cards of a kind) cannot be told apart by it.
    return nameMatches == 1 ? byName : DeviceMatch{};
}

std::optional<std::string> pciBusOf(std::uint32_t vendorId, std::uint32_t deviceId,
                                    const std::vector<PciFunction>& functions) {
    std::optional<std::string> found;
    for (const auto& function : functions) {
        if (function.vendorId != vendorId || function.deviceId != deviceId)
            continue;
        // A second function with the same IDs makes the address ambiguous, so the first is dropped
        // too.
        if (found)
            return std::nullopt;
        found = function.bus;
    }
    return found;
}

std::vector<PciFunction> systemDisplayFunctions() {
    std::vector<PciFunction> functions;
    const auto number = [](const std::filesystem::path& file) -> std::uint32_t {
        std::ifstream in(file);
        std::string text;
        in >> text;
        // Base 16 accepts the leading "0x"; a file that cannot be read leaves the text empty and
        // gives 0.
        return static_cast<std::uint32_t>(std::strtoul(text.c_str(), nullptr, 16));
    };
    // With an error code, a directory that cannot be opened gives an empty loop instead of an
    // exception.
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/sys/bus/pci/devices", error)) {
        // 0x03xxxx: a display controller.
        if ((number(entry.path() / "class") >> 16) != 0x03)
            continue;
        // The entry's file name is the PCI address itself.
        functions.push_back(
            {entry.path().filename().string(), number(entry.path() / "vendor"), number(entry.path() / "device")});
    }
    return functions;
}

} // namespace base
