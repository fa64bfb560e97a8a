// The window a run asks for: its size as the command line gives it, and the
// words of the present modes.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "base/core/MonitorChoice.h"
#include "base/core/WindowRequest.h"

namespace {

using base::PresentMode;

// The whole text must match, so a sign, a blank, a fraction or a second x refuses it. Leading
// zeros are read as decimal: 0800 is 800. The eleven-digit width does not fit a 32-bit int and
// must be refused, not wrapped into range.
TEST(WindowRequest, SizeIsTwoWholeNumbersJoinedByAnX) {
    const std::pair<std::string, std::optional<std::pair<int, int>>> cases[] = {
        {"1280x960", std::pair{1280, 960}},
        {"1x1", std::pair{1, 1}},
        {"16384x16384", std::pair{16384, 16384}},
        {"0800x0600", std::pair{800, 600}},
        {"16385x600", std::nullopt},
        {"800x0", std::nullopt},
        {"800", std::nullopt},
        {"800x", std::nullopt},
        {"x600", std::nullopt},
        {"800X600", std::nullopt},
        {"800x600x2", std::nullopt},
        {"+800x600", std::nullopt},
        {" 800x600", std::nullopt},
        {"800.5x600", std::nullopt},
        {"99999999999x1", std::nullopt},
        {"", std::nullopt}};
    // The quotes show the empty text and the leading blank in a failure.
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(base::parseWindowSize(text), expected) << "'" << text << "'";
}

TEST(WindowRequest, PresentModesHaveTheirCommandLineWords) {
    // The way there and back also fails if two modes share a word, as the word could then give
    // only one of them.
    for (const auto mode : base::allPresentModes())
        EXPECT_EQ(base::presentModeFromWord(base::presentModeWord(mode)), mode);
    EXPECT_EQ(base::presentModeWord(PresentMode::fifoRelaxed), "fifo_relaxed");
    EXPECT_EQ(base::presentModeFromWord("Fifo"), std::nullopt);
    EXPECT_EQ(base::presentModeFromWord(""), std::nullopt);
    // Commas join all but the last word, which gets the separator, " and " by default. A single
    // word needs none, and an empty list still gives a readable word.
    EXPECT_EQ(base::presentModeList(base::allPresentModes()), "immediate, mailbox, fifo and fifo_relaxed");
    EXPECT_EQ(base::presentModeList({PresentMode::fifo}, " or "), "fifo");
    EXPECT_EQ(base::presentModeList({}), "none");
}

TEST(WindowRequest, DefaultsAreTheBenchmarksOwn) {
    const base::WindowRequest request;
    EXPECT_EQ(request.width, 800);
    EXPECT_EQ(request.height, 600);
    EXPECT_FALSE(request.fullscreen);
    EXPECT_FALSE(request.presentMode);
}

} // namespace

// The refresh rate recorded is that of the monitor holding most of the
// window: a 60 Hz primary at the left of a 144 Hz screen.
TEST(MonitorOfWindow, IsTheOneItOverlapsMost) {
    // Given as left, top, width and height: the first spans x from 0 up to 1920, the second from
    // there up to 4480. The order counts, as the answer is an index into this list.
    const std::vector<base::ScreenRect> monitors = {{0, 0, 1920, 1080}, {1920, 0, 2560, 1440}};
    struct Case {
        const char* what;
        base::ScreenRect window;
        std::optional<std::size_t> expected;
    };
    // Overlap decides, not the window's corner. From x 1700 the 800 pixels split into 220 and 580,
    // so the second wins; from 1500 into 420 and 380, so the first does. From 1520 it is 400 each,
    // and a later monitor must have more to win. A shared edge or an empty window has no area and
    // gives no monitor.
    const Case cases[] = {
        {"on the primary", {100, 100, 800, 600}, 0},
        {"on the second", {2000, 100, 800, 600}, 1},
        {"across, mostly on the second", {1700, 100, 800, 600}, 1},
        {"across, mostly on the primary", {1500, 100, 800, 600}, 0},
        {"across, half each: the first listed", {1520, 100, 800, 600}, 0},
        {"below the primary", {100, 1100, 800, 300}, std::nullopt},
        {"on no monitor", {-900, -700, 800, 600}, std::nullopt},
        {"touching an edge only", {1920 + 2560, 0, 800, 600}, std::nullopt},
        {"no size", {100, 100, 0, 0}, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(base::monitorOfWindow(c.window, monitors), c.expected) << c.what;
    // Without monitors there is no index to give, not even 0.
    EXPECT_EQ(base::monitorOfWindow({0, 0, 800, 600}, {}), std::nullopt);
}
