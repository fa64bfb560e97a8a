/*
 * Hands a result file to the schema script through a shell and parses it as JSON. A failed check
 * is recorded as a non-fatal test failure with the script's output, so parsing still goes ahead
 * and throws if the text is not JSON.
 */
#include "CheckedJson.h"

#include <array>
#include <cstdio>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include "TempFiles.h"

namespace e2e {

namespace {

// Within single quotes only the quote itself is special to the shell, so it closes, escapes and
// reopens: a'b becomes 'a'\''b'.
std::string quoted(const std::string& text) {
    std::string result = "'";
    for (const char c : text)
        result += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return result + "'";
}

} // namespace

nlohmann::json checkedJson(const std::string& path) {
    // -B: no bytecode written into the source tree.
    const std::string command =
        "/usr/bin/python3 -B " + quoted(APIDUEL_SOURCE_DIR "/scripts/check-results.py") + " " + quoted(path) + " 2>&1";
    std::string said;
    if (FILE* checker = popen(command.c_str(), "r")) {
        std::array<char, 4096> buffer;
        std::size_t read;
        while ((read = std::fread(buffer.data(), 1, buffer.size(), checker)) > 0)
            said.append(buffer.data(), read);
        const int status = pclose(checker);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "check-results.py " << path << ": " << said;
    } else {
        ADD_FAILURE() << "check-results.py could not be started for " << path;
    }
    return nlohmann::json::parse(readFile(path));
}

} // namespace e2e
