/*
 * Makes uniquely named directories and keeps their paths in one mutex-guarded list, which the
 * listener empties when a test ends, deleting or reporting each entry.
 */
#include "TempFiles.h"

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace e2e {

namespace {

std::mutex madeMutex;
std::vector<std::string> made; // by the running test

} // namespace

std::string freshDirectory() {
    std::string pattern = ::testing::TempDir() + "apiduel-results-XXXXXX";
    // mkdtemp replaces the X's in place, so from here on pattern holds the real path.
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    std::lock_guard lock(madeMutex);
    made.push_back(pattern);
    return pattern;
}

void TemporaryDirectories::OnTestEnd(const ::testing::TestInfo& test) {
    std::vector<std::string> directories;
    {
        std::lock_guard lock(madeMutex);
        directories.swap(made);
    }
    const bool passed = test.result() && !test.result()->Failed();
    for (const auto& directory : directories) {
        if (!passed) {
            std::cout << "[ KEPT     ] " << directory << "\n";
            continue;
        }
        // With an error code, a failed removal does not throw out of the listener.
        std::error_code ignored;
        std::filesystem::remove_all(directory, ignored);
    }
}

} // namespace e2e
