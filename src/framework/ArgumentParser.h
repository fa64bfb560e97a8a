#pragma once

#include <set>
#include <string>
#include <unordered_map>

namespace framework {

// The command line as a map from option key (the word after its '-') to the
// following word, or to "" for a flag.
class ArgumentParser {
public:
    ArgumentParser(int argc, const char* const* argv);

    bool has(const std::string& key) const;
    // Throws std::out_of_range for an absent key.
    std::string get(const std::string& key) const;

    const std::string& getProgramPath() const { return programPath; }
    // Every key has() or get() was asked about: the options the program
    // reads, which -help must list.
    const std::set<std::string>& keysAsked() const { return asked; }

private:
    std::string programPath;
    std::unordered_map<std::string, std::string> options;
    mutable std::set<std::string> asked;
};

} // namespace framework
