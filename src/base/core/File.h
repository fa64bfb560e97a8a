#pragma once

#include <string>
#include <vector>

namespace base {

// Whole-file readers for resources. A file that cannot be opened is reported
// on standard error and thrown as std::runtime_error.
class File {
public:
    static std::string readText(const std::string& path);
    static std::string readBinary(const std::string& path);
    static std::vector<char> readBinaryBytes(const std::string& path);
};

} // namespace base
