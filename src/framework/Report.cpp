/*
 * Lays out titled blocks of labelled values as text and writes such text to standard output.
 */
#include "framework/Report.h"

#include <iostream>
#include <sstream>

namespace framework {

std::string Report::block(const std::string& title, const Entries& entries, std::size_t labelWidth) {
    std::string text = title + "\n" + std::string(title.size(), '=') + "\n";
    for (const auto& [label, value] : entries) {
        if (label.empty() && value.empty()) {
            text += "\n";
            continue;
        }
        std::string padded = label + " ";
        // labelWidth includes the blank after the label; a longer label is not cut, its value only
        // starts further right.
        if (padded.size() < labelWidth)
            padded.resize(labelWidth, ' ');
        text += "  " + padded + value + "\n";
    }
    return text;
}

void Report::print(const std::string& text) {
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        std::cout << line << std::endl;
}

} // namespace framework
