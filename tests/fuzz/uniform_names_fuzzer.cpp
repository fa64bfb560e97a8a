// The scan of a GLSL source for its uniform names.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/gl/Program.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string source(reinterpret_cast<const char*>(data), size);
    // Every recorded name is a non-empty word.
    for (const auto& name : base::gl::Program::uniformNames(source)) {
        if (name.empty())
            __builtin_trap();
        for (char c : name)
            if (std::isspace(static_cast<unsigned char>(c)))
                __builtin_trap();
    }
    return 0;
}
