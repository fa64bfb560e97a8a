// Without -benchmark a run lasts until its window is closed. Closing it the
// way a window manager does (a WM_DELETE_WINDOW request) ends every
// combination cleanly: exit status 0, the hardware and test blocks and no
// statistics, nothing on standard error, under each API's error reporting.
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Checkers.h"
#include "Combinations.h"
#include "Labels.h"
#include "ProcessRunner.h"
#include "ReportFormat.h"

namespace {

std::string escaped(const std::string& text) {
    return std::regex_replace(text, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
}

class ClosingTheWindow : public ::testing::TestWithParam<e2e::Combination> {};

TEST_P(ClosingTheWindow, EndsTheRunCleanlyWithItsInformation) {
    const auto& c = GetParam();
    // Mesa writes every GL error to standard error; the layer every finding
    // to standard output, which must then differ.
    e2e::RunOptions options{c.args, c.gl() ? e2e::mesaErrors() : e2e::vulkanValidation(), 180.0, ""};
    // Once the title shows a frame time, frames are being drawn.
    options.closeWhenTitleContains = " | ";
    const auto result = e2e::runApiduel(options);

    ASSERT_TRUE(result.closeRequested) << e2e::describeEnd(result) << "\n" << result.err;
    EXPECT_EQ(e2e::describeEnd(result), "exit 0");
    EXPECT_EQ(result.err, "");
    const std::string hardware = c.gl() ? e2e::glHardwareBlockPattern() : e2e::vkHardwareBlockPattern();
    EXPECT_TRUE(std::regex_match(result.out, std::regex(hardware + escaped(e2e::testInformationBlock(c.title)))))
        << result.out;
}

INSTANTIATE_TEST_SUITE_P(Table, ClosingTheWindow, ::testing::ValuesIn(e2e::combinations()),
                         e2e::RowNames<e2e::Combination>{"ClosingTheWindow"});

} // namespace
