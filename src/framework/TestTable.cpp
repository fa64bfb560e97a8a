/*
 * Looks up tests and builds the texts about them by scanning one list of entries in the order it
 * was given. Each answer is worked out afresh from the rows, which nothing here changes after
 * construction. Command lines and titles come from a row's own fields, and the listing and the
 * ramp's text are put together from them.
 */
#include "framework/TestTable.h"

#include <algorithm>
#include <iomanip>
#include <set>
#include <sstream>

namespace framework {

std::string TestEntry::apiWord() const { return api == Api::OpenGL ? "gl" : "vk"; }

std::string TestEntry::commandLine() const {
    return "-t " + std::to_string(number) + " -api " + apiWord() + (multithreaded ? " -m" : "");
}

std::string TestEntry::title() const { return (api == Api::OpenGL ? "[GL] " : "[VK] ") + name; }

TestTable::TestTable(std::vector<TestEntry> entries) : tests(std::move(entries)) {}

// Gives the first row that matches all three keys. The pointer leads into the table's own vector,
// so it must not outlive the table.
const TestEntry* TestTable::find(int number, Api api, bool multithreaded) const {
    for (const auto& entry : tests)
        if (entry.number == number && entry.api == api && entry.multithreaded == multithreaded)
            return &entry;
    return nullptr;
}

int TestTable::highestTestNumber() const {
    int highest = 0;
    for (const auto& entry : tests)
        highest = std::max(highest, entry.number);
    return highest;
}

bool TestTable::rampRuns(int number) const {
    return std::any_of(tests.begin(), tests.end(),
                       [number](const TestEntry& entry) { return entry.number == number && entry.drawCallRamp; });
}

// insert(...).second is true only for a number not named yet, so ramp rows numbered 1, 1 and 2
// give two phrases, not three.
std::string TestTable::rampTests() const {
    std::string text;
    std::set<int> named;
    for (const auto& entry : tests)
        if (entry.drawCallRamp && named.insert(entry.number).second)
            text += (text.empty() ? "test " : " and test ") + std::to_string(entry.number) + " (" + entry.scene + ")";
    return text;
}

std::string TestTable::listing() const {
    std::size_t titleWidth = 0;
    for (const auto& entry : tests)
        titleWidth = std::max(titleWidth, entry.title().size());
    std::ostringstream text;
    for (const auto& entry : tests) {
        // setw pads but never cuts: "-t 1 -api gl -m" has 15 characters, so 18 leaves three
        // blanks.
        text << std::left << std::setw(18) << entry.commandLine() << std::setw(16) << entry.scene;
        // The ramp's mark in a column of its own, and no blanks at the end of the other rows.
        if (entry.drawCallRamp)
            text << std::setw(int(titleWidth + 2)) << entry.title() << "-ramp";
        else
            text << entry.title();
        text << "\n";
    }
    return text.str();
}

} // namespace framework
