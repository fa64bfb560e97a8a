// The window a run asks for: its size as the command line gives it, and the
// words of the present modes.
#include <optional>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "base/core/WindowRequest.h"

namespace {

using base::PresentMode;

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
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(base::parseWindowSize(text), expected) << "'" << text << "'";
}

TEST(WindowRequest, PresentModesHaveTheirCommandLineWords) {
    for (const auto mode : base::allPresentModes())
        EXPECT_EQ(base::presentModeFromWord(base::presentModeWord(mode)), mode);
    EXPECT_EQ(base::presentModeWord(PresentMode::fifoRelaxed), "fifo_relaxed");
    EXPECT_EQ(base::presentModeFromWord("Fifo"), std::nullopt);
    EXPECT_EQ(base::presentModeFromWord(""), std::nullopt);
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
