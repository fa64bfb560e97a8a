/*
 * Runs the built program with -list, turns each line of its output into a row, and answers the
 * tests' questions from those rows. The first call of combinations() starts the program and parses
 * what it prints; later calls, also those from the three functions below it, share that one list.
 * A failed run, an unexpected line or an empty listing throws, so no caller gets a partial table.
 */
#include "Combinations.h"

#include <algorithm>
#include <cstdio>
#include <regex>

#include <sys/wait.h>

namespace e2e {

std::string Combination::id() const { return "t" + std::to_string(number) + "-" + api + (multithreaded ? "-m" : ""); }

void PrintTo(const Combination& combination, std::ostream* os) { *os << combination.name; }

std::vector<Combination> parseListing(const std::string& listing) {
    // "-t 1 -api vk -m   balls           [VK] MultithreadedBallsSceneTest  -ramp"
    static const std::regex line(
        R"((-t ([0-9]+) -api (gl|vk)( -m)?) {2,}(\S+(?: \S+)*) {2,}(\[(GL|VK)\] (\w+)SceneTest)( {2,}-ramp)?)");
    std::vector<Combination> all;
    std::size_t start = 0;
    while (start < listing.size()) {
        const std::size_t end = listing.find('\n', start);
        const std::string text = listing.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // A last line without a newline still counts; an empty line is parsed too, and throws.
        start = end == std::string::npos ? listing.size() : end + 1;
        std::smatch match;
        if (!std::regex_match(text, match, line))
            throw std::runtime_error("unexpected line in apiduel -list: '" + text + "'");
        Combination combination;
        combination.number = std::stoi(match[2]);
        combination.api = match[3];
        combination.multithreaded = match[4].matched;
        combination.args = {"-t", match[2], "-api", match[3]};
        if (combination.multithreaded)
            combination.args.push_back("-m");
        // Single spaces belong to the scene's name, two or more end the column: "shadow mapping"
        // stays whole.
        combination.scene = match[5];
        combination.title = match[6];
        // Group 8 is the class without its ending: "[VK] MultithreadedBallsSceneTest" gives
        // "VkMultithreadedBalls".
        combination.name = (combination.gl() ? "Gl" : "Vk") + match[8].str();
        combination.ramp = match[9].matched;
        all.push_back(combination);
    }
    if (all.empty())
        throw std::runtime_error("apiduel -list lists no test");
    return all;
}

namespace {

std::vector<Combination> readProgramsList() {
    // popen hands the text to a shell; the quotes keep a path with spaces one word.
    FILE* pipe = popen("'" APIDUEL_BINARY "' -list", "r");
    if (!pipe)
        throw std::runtime_error("cannot run " APIDUEL_BINARY " -list");
    std::string listing;
    char buffer[4096];
    for (std::size_t read; (read = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        listing.append(buffer, read);
    const int status = pclose(pipe);
    // -1 means pclose itself failed, so it is ruled out before the macros decode the status.
    if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error(APIDUEL_BINARY " -list failed");
    return parseListing(listing);
}

} // namespace

const std::vector<Combination>& combinations() {
    // If reading throws, the static stays uninitialised and the next call runs the program again.
    static const std::vector<Combination> all = readProgramsList();
    return all;
}

int highestTestNumber() {
    int highest = 0;
    for (const auto& combination : combinations())
        highest = std::max(highest, combination.number);
    return highest;
}

std::vector<Combination> rampCombinations() {
    std::vector<Combination> ramps;
    for (const auto& combination : combinations())
        if (combination.ramp)
            ramps.push_back(combination);
    return ramps;
}

std::vector<std::string> scenes() {
    std::vector<std::string> all;
    // The linear search keeps the order of first appearance, which a sorted set would lose.
    for (const auto& combination : combinations())
        if (std::find(all.begin(), all.end(), combination.scene) == all.end())
            all.push_back(combination.scene);
    return all;
}

} // namespace e2e
