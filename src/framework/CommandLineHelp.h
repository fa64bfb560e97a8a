#pragma once

#include <string>
#include <vector>

namespace framework {

class ArgumentParser;

// One option of the command line as -help lists it: "-time" "SECONDS" and
// what it does.
struct OptionHelp {
    std::string word;
    std::string argument; // empty for a flag
    std::string meaning;
};

// Every option the program reads, in the order -help lists them; the test
// numbers run from 1 to highestTestNumber.
std::vector<OptionHelp> commandLineOptions(int highestTestNumber);

// What -help prints: the forms of the command line, one line per option,
// and that an unknown option is ignored.
std::string helpText(const std::string& programPath, int highestTestNumber);

// -help, --help or -h on the command line.
bool helpAsked(const ArgumentParser& parser);

} // namespace framework
