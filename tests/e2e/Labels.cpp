/*
 * Collects labels by suite and test name, then matches them against GoogleTest's registered tests
 * to write CMake commands. Labels must be added before the commands are asked for.
 */
#include "Labels.h"

#include <map>
#include <set>
#include <tuple>

namespace e2e {

namespace {

std::map<std::pair<std::string, std::string>, std::set<std::string>>& labels() {
    // Built on first use, so addLabel works from static initialisers of other source files in
    // whatever order they run.
    static std::map<std::pair<std::string, std::string>, std::set<std::string>> table;
    return table;
}

// The part after the last '/': a row's name, or the fixture of "Table/Fixture".
std::string lastPart(const std::string& name) { return name.substr(name.rfind('/') + 1); }

} // namespace

void addLabel(const std::string& suite, const std::string& test, const std::string& label) {
    labels()[{suite, test}].insert(label);
}

std::string ctestLabelCommands() {
    std::string commands;
    const auto& unit = *::testing::UnitTest::GetInstance();
    for (int i = 0; i < unit.total_test_suite_count(); ++i) {
        const auto& suite = *unit.GetTestSuite(i);
        for (int j = 0; j < suite.total_test_count(); ++j) {
            const auto& test = *suite.GetTestInfo(j);
            const std::string name = test.name();
            // A table row: "Fixture" and "Row" of "Table/Fixture.Test/Row".
            const bool row = test.value_param() != nullptr;
            // For example, "Table/GlRuns" and "ReportCleanlyAndShowTheScene/Terrain" are looked up
            // as {"GlRuns", "Terrain"}.
            const auto found =
                labels().find({row ? lastPart(suite.name()) : suite.name(), row ? lastPart(name) : name});
            if (found == labels().end())
                continue;
            // Setting LABELS replaces the property's old value, so "e2e" has to be given again.
            std::string list = "e2e";
            for (const auto& label : found->second)
                list += ";" + label;
            // The bracket argument [==[...]==] makes CMake take the name literally.
            commands += "set_tests_properties([==[" + std::string(suite.name()) + "." + name +
                        "]==] PROPERTIES LABELS \"" + list + "\")\n";
        }
    }
    return commands;
}

} // namespace e2e
