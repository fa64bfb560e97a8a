// The check of a SPIR-V file before a shader module is made from it: the
// words, the structural walk and SPIRV-Tools' validation, as load() runs them.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "base/vkx/ShaderModule.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::string path = "resources/fuzz.vert.spv";
    try {
        const auto words = base::vkx::ShaderModule::spirvWords(bytes, path);
        if (words.size() * 4 != size)
            __builtin_trap();
        base::vkx::ShaderModule::validate(words, path);
    } catch (const std::runtime_error& error) {
        // Every refusal names the file, on one line.
        const std::string message = error.what();
        if (message.find("'" + path + "'") == std::string::npos || message.find('\n') != std::string::npos)
            __builtin_trap();
    }
    return 0;
}
