/*
 * Feeds command lines to the option parser and checks which keys and values come out. A
 * table-driven test covers the parsing rules, and two plain tests cover reading a missing key and
 * copying. Each goes through one helper that puts the program path in front, so the word lists
 * hold only the arguments.
 */
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/ArgumentParser.h"

using framework::ArgumentParser;

namespace {

// The argument pointers refer to the strings in words, which end with this call, so the returned
// parser has to own whatever it keeps.
ArgumentParser parse(std::vector<std::string> words) {
    std::vector<const char*> argv{"./apiduel"};
    for (const auto& word : words)
        argv.push_back(word.c_str());
    return ArgumentParser(static_cast<int>(argv.size()), argv.data());
}

struct ParseCase {
    std::string name;
    std::vector<std::string> words;
    std::map<std::string, std::string> expected; // every key the map must hold
    std::vector<std::string> absent;
};

class ArgumentParserCases : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ArgumentParserCases, BuildsTheOptionMap) {
    const auto& c = GetParam();
    const auto parser = parse(c.words);
    EXPECT_EQ(parser.getProgramPath(), "./apiduel");
    for (const auto& [key, value] : c.expected) {
        // Stops the case here, because get() throws on a key that is not there.
        ASSERT_TRUE(parser.has(key)) << key;
        EXPECT_EQ(parser.get(key), value) << key;
    }
    for (const auto& key : c.absent)
        EXPECT_FALSE(parser.has(key)) << key;
}

// A word with a leading dash starts a new key even where a value could stand: "-time", "-5" gives
// "time" and "5", both empty. Just one dash is removed, so "--t" becomes the key "-t".
INSTANTIATE_TEST_SUITE_P(
    Table, ArgumentParserCases,
    ::testing::Values(
        ParseCase{"Typical",
                  {"-t", "1", "-api", "vk", "-benchmark"},
                  {{"t", "1"}, {"api", "vk"}, {"benchmark", ""}},
                  {"m", "time"}},
        ParseCase{"NegativeValueIsAKey", {"-time", "-5"}, {{"time", ""}, {"5", ""}}, {}},
        // Values are kept as written: the launcher, not the parser, refuses "2x" as a time.
        ParseCase{"ValueKeptAsWritten", {"-time", "2x"}, {{"time", "2x"}}, {}},
        ParseCase{"FlagSwallowsAWord", {"-m", "foo", "-t", "2"}, {{"m", "foo"}, {"t", "2"}}, {"foo"}},
        ParseCase{"RepeatedKeyKeepsLast", {"-t", "1", "-t", "2"}, {{"t", "2"}}, {}},
        ParseCase{"LaterFlagFormResetsValue", {"-t", "1", "-t"}, {{"t", ""}}, {}},
        ParseCase{
            "StrayWordsIgnored", {"stray", "-api", "gl", "more", "words"}, {{"api", "gl"}}, {"stray", "more", "words"}},
        ParseCase{"LoneDashIsEmptyKey", {"-", "x"}, {{"", "x"}}, {}},
        ParseCase{"EmptyWordIsNoValue", {"-t", "", "-api", "gl"}, {{"t", ""}, {"api", "gl"}}, {}},
        ParseCase{"DoubleDashKeepsOneDash", {"--t", "3"}, {{"-t", "3"}}, {"t"}},
        ParseCase{"OrderIsFree", {"-m", "-api", "gl", "-t", "1"}, {{"m", ""}, {"api", "gl"}, {"t", "1"}}, {}},
        ParseCase{"NoArguments", {}, {}, {"t", "api"}}),
    [](const auto& info) { return info.param.name; });

TEST(ArgumentParser, GetOfAnAbsentKeyThrowsOutOfRange) {
    const auto parser = parse({"-t", "1"});
    // A key given without a value reads as "", so only the exception tells a missing key.
    EXPECT_THROW(parser.get("api"), std::out_of_range);
}

TEST(ArgumentParser, CopiesAreIndependent) {
    const auto original = parse({"-t", "1"});
    ArgumentParser copy = original;
    copy = parse({"-t", "2"});
    EXPECT_EQ(original.get("t"), "1");
    EXPECT_EQ(copy.get("t"), "2");
}

} // namespace
