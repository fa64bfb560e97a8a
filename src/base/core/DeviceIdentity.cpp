#include "base/core/DeviceIdentity.h"

#include <algorithm>
#include <cctype>

namespace base {

std::string uuidText(const DeviceUuid& uuid) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (std::size_t i = 0; i < uuid.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text += '-';
        text += digits[uuid[i] >> 4];
        text += digits[uuid[i] & 0xF];
    }
    return text;
}

std::string comparableName(const std::string& name) {
    std::string text = name.substr(0, std::min(name.find(" ("), name.find('/')));
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const std::string mesa = "mesa ";
    if (text.compare(0, mesa.size(), mesa) == 0)
        text.erase(0, mesa.size());
    const auto last = text.find_last_not_of(' ');
    text.erase(last == std::string::npos ? 0 : last + 1);
    return text.erase(0, std::min(text.find_first_not_of(' '), text.size()));
}

SameDevice compareDevices(const DeviceIdentity& a, const DeviceIdentity& b) {
    if (a.uuid && b.uuid)
        return *a.uuid == *b.uuid ? SameDevice::byUuid : SameDevice::differentUuid;
    const std::string name = comparableName(a.name);
    return !name.empty() && name == comparableName(b.name) ? SameDevice::byName : SameDevice::differentName;
}

bool isSame(SameDevice answer) { return answer == SameDevice::byUuid || answer == SameDevice::byName; }

std::string sameDeviceWords(SameDevice answer) {
    switch (answer) {
    case SameDevice::byUuid: return "same device UUID";
    case SameDevice::byName: return "same name; no device UUID on both sides";
    case SameDevice::differentUuid: return "different device UUIDs";
    case SameDevice::differentName: return "different names";
    }
    return "";
}

DeviceMatch findDevice(const DeviceIdentity& openGl, const std::vector<DeviceIdentity>& vulkan) {
    DeviceMatch byName;
    std::size_t nameMatches = 0;
    for (std::size_t i = 0; i < vulkan.size(); ++i) {
        const SameDevice answer = compareDevices(openGl, vulkan[i]);
        if (answer == SameDevice::byUuid)
            return {i, answer};
        if (answer == SameDevice::byName && nameMatches++ == 0)
            byName = {i, answer};
    }
    // Two devices of one name (two cards of a kind) cannot be told apart by it.
    return nameMatches == 1 ? byName : DeviceMatch{};
}

} // namespace base
