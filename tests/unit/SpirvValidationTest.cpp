/*
 * Feeds ShaderModule::validate a compiled shader, once whole and otherwise damaged in one specific
 * way per table row, and checks the error text. Each row's function gets its own copy of the
 * words, so the shared original stays intact. Damage to the header or to instruction lengths is
 * expected to report "Not a SPIR-V file" or an overrun, while well-framed words with bad content
 * report "Invalid SPIR-V for Vulkan 1.0".
 */
#include <cstdint>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/core/File.h"
#include "base/vkx/ShaderModule.h"

namespace {

using Words = std::vector<std::uint32_t>;
using base::vkx::ShaderModule;

// A shader the build compiled; the tests run in the build directory.
const Words& compiledShader() {
    // The file is read and turned into words once, on the first call.
    static const Words words = [] {
        const std::string path = "resources/test1/shaders/vk_shader.vert.spv";
        return ShaderModule::spirvWords(base::File::readBinary(path), path);
    }();
    return words;
}

// The start of the instruction that begins at or after word `at`.
std::size_t instructionBoundary(const Words& words, std::size_t at) {
    // The SPIR-V header takes five words, so the first instruction starts at word 5.
    std::size_t i = 5;
    // The high 16 bits of an instruction's first word are its length, that word included. With
    // lengths 2 and 5 the boundaries are 5, 7 and 12, so at = 8 gives 12. The words must be
    // undamaged: a length of 0 would loop forever.
    while (i < at)
        i += words[i] >> 16;
    return i;
}

struct ValidationCase {
    // Also becomes the test's name, so it may hold only letters, digits and underscores.
    std::string name;
    std::function<Words(Words)> damage;
    std::string expectedMessage; // part of the message; empty: accepted
};

// GoogleTest finds this by argument type and prints the name instead of the raw bytes of the
// struct.
void PrintTo(const ValidationCase& c, std::ostream* os) { *os << c.name; }

class SpirvValidation : public ::testing::TestWithParam<ValidationCase> {};

TEST_P(SpirvValidation, AcceptsOnlyWholeValidModules) {
    const auto& c = GetParam();
    const Words words = c.damage(compiledShader());
    // Differs from the path that was loaded, so the message has to quote the argument.
    const std::string path = "resources/x.vert.spv";
    if (c.expectedMessage.empty()) {
        EXPECT_NO_THROW(ShaderModule::validate(words, path));
        return;
    }
    try {
        ShaderModule::validate(words, path);
        // Reached only when validate did not throw.
        ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error& error) {
        const std::string message = error.what();
        EXPECT_NE(message.find(c.expectedMessage), std::string::npos) << message;
        // The 4 counts the colon, the space and the two quotes around the path.
        EXPECT_EQ(message.substr(message.size() - path.size() - 4), ": '" + path + "'") << message;
        EXPECT_EQ(message.find('\n'), std::string::npos) << message;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, SpirvValidation,
    ::testing::Values(ValidationCase{"CompiledShader", [](Words w) { return w; }, ""},
                      ValidationCase{"HeaderCutOff", [](Words w) { return Words(w.begin(), w.begin() + 4); },
                                     "Not a SPIR-V file (header cut off at 4 words)"},
                      ValidationCase{"OnlyTheHeader", [](Words w) { return Words(w.begin(), w.begin() + 5); },
                                     "Invalid SPIR-V for Vulkan 1.0 ("},
                      ValidationCase{"VersionTwo",
                                     [](Words w) {
                                         // The major version sits in bits 16 to 23; 2 * 65536 is
                                         // the 131072 in the message.
                                         w[1] = 0x00020000;
                                         return w;
                                     },
                                     "Not a SPIR-V file (version word 131072)"},
                      ValidationCase{"IdBoundZero",
                                     [](Words w) {
                                         w[3] = 0;
                                         return w;
                                     },
                                     "Not a SPIR-V file (id bound 0)"},
                      ValidationCase{"InstructionOfNoWords",
                                     [](Words w) {
                                         // Keeps the opcode in the low half and clears the length,
                                         // so a reader could not step past this instruction.
                                         w[5] &= 0xffffu;
                                         return w;
                                     },
                                     "Not a SPIR-V file (instruction at word 5 has no words)"},
                      ValidationCase{"LastInstructionLongerThanTheFile",
                                     [](Words w) {
                                         // A module with functions ends in the one-word
                                         // OpFunctionEnd, so the last word is itself an
                                         // instruction start. Its length becomes 2 with only one
                                         // word left.
                                         w.back() += 1u << 16;
                                         return w;
                                     },
                                     "runs past the end"},
                      ValidationCase{
                          "CutWhereAnInstructionBegins",
                          [](Words w) { return Words(w.begin(), w.begin() + instructionBoundary(w, w.size() / 2)); },
                          "Invalid SPIR-V for Vulkan 1.0 ("},
                      ValidationCase{"UnknownOpcode",
                                     [](Words w) {
                                         // The length stays as it was, so the framing still holds
                                         // and only the opcode is wrong.
                                         w[5] = (w[5] & 0xffff0000u) | 0xfff0u;
                                         return w;
                                     },
                                     "Invalid SPIR-V for Vulkan 1.0 ("}),
    [](const auto& info) { return info.param.name; });

} // namespace
