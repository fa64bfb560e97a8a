#pragma once

#include <string>
#include <utility>
#include <vector>

namespace framework {

// The blocks of the report on standard output: a title, a row of "=" as long
// as the title, then one line per entry, "  " + label + value, the labels
// padded so that the values of a block start in one column.
class Report {
public:
    // An entry with an empty label and value is an empty line.
    using Entries = std::vector<std::pair<std::string, std::string>>;

    // labelWidth 0: one blank after each label.
    static std::string block(const std::string& title, const Entries& entries, std::size_t labelWidth = 0);
    // Writes the text line by line, each ended with std::endl.
    static void print(const std::string& text);
};

} // namespace framework
