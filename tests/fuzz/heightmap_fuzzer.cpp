// Reading a heightmap from a file of any contents and size.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include <unistd.h>

#include "tests/Heightmap.h"

namespace {

// A plain array, so that the file can still be removed at exit after the
// static strings are gone.
char inputPath[4096];

void removeInput() { std::remove(inputPath); }

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* directory = std::getenv("TMPDIR");
    std::snprintf(inputPath, sizeof inputPath, "%s/apiduel-heightmap-fuzz-%d.raw",
                  directory && *directory ? directory : "/tmp", static_cast<int>(getpid()));
    std::atexit(removeInput);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = inputPath;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file || std::fwrite(data, 1, size, file) != size || std::fclose(file) != 0)
        std::abort();
    try {
        const tests::Heightmap heightmap(path);
        // A heightmap that was read holds the whole grid.
        if (heightmap.samples.size() != std::size_t(tests::Heightmap::gridSize) * tests::Heightmap::gridSize ||
            heightmap.at(tests::Heightmap::gridSize - 1, tests::Heightmap::gridSize - 1) != data[size - 1])
            __builtin_trap();
    } catch (const std::runtime_error& error) {
        if (std::string(error.what()).find("'" + path + "'") == std::string::npos)
            __builtin_trap();
    }
    return 0;
}
