#include "base/core/File.h"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <stdexcept>

namespace base {

namespace {

// Reports "base::File::<operation> > Couldn't <action> file: <path>" on
// standard error and throws message.
[[noreturn]] void fail(const char* operation, const char* action, const std::string& path, const std::string& message) {
    std::cerr << "base::File::" << operation << " > Couldn't " << action << " file: " << path << std::endl;
    throw std::runtime_error(message);
}

// A directory opens as a stream too; its size would be taken as the
// file's (a huge number on some file systems).
bool isDirectory(const std::string& path) {
    std::error_code ignored;
    return std::filesystem::is_directory(path, ignored);
}

template <typename Container>
Container readWhole(const char* operation, const std::string& path) {
    std::ifstream stream(path, std::ios::in | std::ios::binary);
    if (stream.fail() || stream.bad() || isDirectory(path))
        fail(operation, "open", path, "Couldn't open file: '" + path + "'");
    stream.seekg(0, std::ios::end);
    const std::streamoff size = stream.tellg();
    stream.seekg(0, std::ios::beg);
    Container contents(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
    if (!contents.empty())
        stream.read(&contents[0], static_cast<std::streamsize>(contents.size()));
    // A short read would otherwise leave zero bytes in place of the file's.
    if (stream.gcount() != static_cast<std::streamsize>(contents.size()))
        fail(operation, "read", path, "Couldn't read file: '" + path + "'");
    return contents;
}

} // namespace

std::string File::readText(const std::string& path) {
    std::ifstream stream(path);
    if (!stream.is_open() || isDirectory(path))
        fail("readText", "open", path, "Could not open file: '" + path + "'");
    std::string text;
    std::string line;
    while (std::getline(stream, line, '\n')) {
        text += line;
        if (!stream.eof())
            text += '\n';
    }
    return text;
}

std::string File::readBinary(const std::string& path) { return readWhole<std::string>("readBinary", path); }

std::vector<char> File::readBinaryBytes(const std::string& path) {
    return readWhole<std::vector<char>>("readBinaryBytes", path);
}

} // namespace base
