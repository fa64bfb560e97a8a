#pragma once

#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

namespace e2e {

// A new empty directory under the test's temporary directory. It goes when
// the test that made it passes; a failed test's directories are kept, and
// named in its output, for a look at what the run wrote.
std::string freshDirectory();

// Removes the directories of each test that passed; installed by main.
class TemporaryDirectories : public ::testing::EmptyTestEventListener {
public:
    void OnTestEnd(const ::testing::TestInfo& test) override;
};

// The file's bytes; empty when it cannot be read.
inline std::string readFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

} // namespace e2e
