/*
 * Splits the command line into option keys and values in one pass, where a repeated option
 * replaces the earlier one, and notes each key looked up later.
 */
#include "framework/ArgumentParser.h"

#include <vector>

namespace framework {

namespace {
bool isOptionWord(const std::string& word) { return !word.empty() && word[0] == '-'; }
} // namespace

ArgumentParser::ArgumentParser(int argc, const char* const* argv) {
    if (argc > 0 && argv[0] != nullptr)
        programPath = argv[0];
    std::vector<std::string> words;
    for (int i = 1; i < argc; ++i)
        words.emplace_back(argv[i] != nullptr ? argv[i] : "");

    for (std::size_t i = 0; i < words.size(); ++i) {
        if (!isOptionWord(words[i]))
            continue; // stray words are ignored
        const std::string key = words[i].substr(1);
        // A value must be non-empty and not start with '-': "-time 5 -list" gives time "5" and
        // list "", but "-seed -3" gives seed "" and a separate key "3".
        if (i + 1 < words.size() && !words[i + 1].empty() && !isOptionWord(words[i + 1])) {
            options[key] = words[i + 1];
            ++i;
        } else {
            options[key] = "";
        }
    }
}

bool ArgumentParser::has(const std::string& key) const {
    asked.insert(key);
    return options.count(key) != 0;
}

std::string ArgumentParser::get(const std::string& key) const {
    asked.insert(key);
    return options.at(key);
}

} // namespace framework
