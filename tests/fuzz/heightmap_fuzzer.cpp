// Reading a heightmap file. The input describes the file, so that files of
// the full size (1 MiB) come as often as short ones:
//   first byte below 128: 1024 x 1024 bytes plus an offset in [-1024, 1024]
//     (the next two bytes), filled with the rest of the input over and over
//     (zeros without one);
//   otherwise, or with fewer than three bytes: the input as it is.
// A file of the full size or longer is read, and each grid point's height is
// its byte (x * 1024 + z), whatever the file's length; a shorter one is
// refused with a message that names the file and its size.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

#include "tests/Heightmap.h"

namespace {

// A plain array, so that the file can still be removed at exit after the
// static strings are gone.
char inputPath[4096];

void removeInput() { std::remove(inputPath); }

constexpr std::size_t gridBytes = std::size_t(tests::Heightmap::gridSize) * tests::Heightmap::gridSize;

std::vector<std::uint8_t> fileFrom(const std::uint8_t* data, std::size_t size) {
    if (size < 3 || data[0] >= 128)
        return std::vector<std::uint8_t>(data, data + size);
    const int offset = int((data[1] << 8) | data[2]) % 2049 - 1024;
    std::vector<std::uint8_t> file(std::size_t(std::ptrdiff_t(gridBytes) + offset), 0);
    if (size == 3)
        return file;
    // The pattern, then what is filled so far copied after itself.
    const std::size_t pattern = std::min(size - 3, file.size());
    std::copy(data + 3, data + 3 + pattern, file.begin());
    for (std::size_t filled = pattern; filled < file.size(); filled *= 2)
        std::copy(file.begin(), file.begin() + std::ptrdiff_t(std::min(filled, file.size() - filled)),
                  file.begin() + std::ptrdiff_t(filled));
    return file;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* directory = std::getenv("TMPDIR");
    std::snprintf(inputPath, sizeof inputPath, "%s/apiduel-heightmap-fuzz-%d.raw",
                  directory && *directory ? directory : "/tmp", static_cast<int>(getpid()));
    std::atexit(removeInput);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::uint8_t> bytes = fileFrom(data, size);
    const std::string path = inputPath;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() || std::fclose(file) != 0)
        std::abort();
    try {
        const tests::Heightmap heightmap(path);
        if (bytes.size() < gridBytes)
            __builtin_trap(); // a short file was taken
        // Every 61st byte (a prime, so every row and column is met) and the
        // whole first and last rows: checking all million points would cut
        // the inputs tried to a few dozen a second.
        constexpr std::uint32_t last = tests::Heightmap::gridSize - 1;
        const auto expectByte = [&](std::uint32_t x, std::uint32_t z) {
            if (heightmap.at(x, z) != bytes[std::size_t(x) * tests::Heightmap::gridSize + z])
                __builtin_trap();
        };
        for (std::size_t i = 0; i < gridBytes; i += 61)
            expectByte(std::uint32_t(i / tests::Heightmap::gridSize), std::uint32_t(i % tests::Heightmap::gridSize));
        for (std::uint32_t z = 0; z <= last; ++z) {
            expectByte(0, z);
            expectByte(last, z);
        }
        try {
            heightmap.at(tests::Heightmap::gridSize, 0);
            __builtin_trap(); // a point outside the grid was answered
        } catch (const std::invalid_argument&) {
        }
    } catch (const std::runtime_error& error) {
        const std::string message = error.what();
        if (bytes.size() >= gridBytes || message.find("'" + path + "'") == std::string::npos ||
            message.find("(" + std::to_string(bytes.size()) + " bytes") == std::string::npos)
            __builtin_trap();
    }
    return 0;
}
