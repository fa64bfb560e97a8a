/*
 * Converts window options between text and values: present modes to and from their words, lists of
 * modes into a phrase, and a size into two numbers. presentModeFromWord tries each entry of
 * allPresentModes against presentModeWord, so a new mode has to be added to both before it can be
 * parsed.
 */
#include "base/core/WindowRequest.h"

namespace base {

std::string presentModeWord(PresentMode mode) {
    switch (mode) {
    case PresentMode::immediate: return "immediate";
    case PresentMode::mailbox: return "mailbox";
    case PresentMode::fifo: return "fifo";
    case PresentMode::fifoRelaxed: return "fifo_relaxed";
    }
    return "?";
}

const std::vector<PresentMode>& allPresentModes() {
    static const std::vector<PresentMode> modes = {PresentMode::immediate, PresentMode::mailbox, PresentMode::fifo,
                                                   PresentMode::fifoRelaxed};
    return modes;
}

std::optional<PresentMode> presentModeFromWord(const std::string& word) {
    for (const auto mode : allPresentModes())
        if (presentModeWord(mode) == word)
            return mode;
    return std::nullopt;
}

std::string presentModeList(const std::vector<PresentMode>& modes, const std::string& lastJoint) {
    if (modes.empty())
        return "none";
    std::string text;
    // The last joint goes before the final item only: three modes read "a, b and c", and one
    // stands alone.
    for (std::size_t i = 0; i < modes.size(); ++i)
        text += (i == 0 ? "" : i + 1 == modes.size() ? lastJoint : ", ") + presentModeWord(modes[i]);
    return text;
}

namespace {

// Digits only, from 1 to the largest side; 0 when it is anything else.
int side(const std::string& digits) {
    // Five digits keep the value at 99999 or less, so it cannot overflow. Leading zeros count:
    // "00800" gives 800 but "000800" is refused.
    if (digits.empty() || digits.size() > 5)
        return 0;
    int value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9')
            return 0;
        value = value * 10 + (c - '0');
    }
    return value <= WindowRequest::maxSide ? value : 0;
}

} // namespace

std::optional<std::pair<int, int>> parseWindowSize(const std::string& text) {
    const auto x = text.find('x');
    if (x == std::string::npos)
        return std::nullopt;
    const int width = side(text.substr(0, x));
    // A second 'x' ends up in this part and fails as a non-digit, so "1x2x3" is refused.
    const int height = side(text.substr(x + 1));
    if (width == 0 || height == 0)
        return std::nullopt;
    return std::pair{width, height};
}

} // namespace base
