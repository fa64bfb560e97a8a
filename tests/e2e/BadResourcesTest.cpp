// Every resource a combination reads, missing, empty, cut short or replaced
// by junk, in a copy of the build's resources/: each run ends with a message
// naming the file and a non-zero exit status, without a crash, and (Vulkan)
// without an object left for the validation layer to report.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Checkers.h"
#include "Combinations.h"
#include "ProcessRunner.h"

namespace {

namespace fs = std::filesystem;

enum class Kind { Glsl, Spirv, Heightmap };
enum class Fault { Missing, Empty, Truncated, Junk };

struct Resource {
    const char* path; // relative to the working directory
    Kind kind;
    // Read by every combination of the scene in the API ("gl" or "vk"), or in both ("").
    const char* scene;
    const char* api;
};

// One line per file; a new scene adds its files.
const std::vector<Resource>& resources() {
    static const std::vector<Resource> table = {
        {"resources/test1/shaders/gl_shader.vert", Kind::Glsl, "balls", "gl"},
        {"resources/test1/shaders/gl_shader.frag", Kind::Glsl, "balls", "gl"},
        {"resources/test2/shaders/gl_shader.vert", Kind::Glsl, "terrain", "gl"},
        {"resources/test2/shaders/gl_shader.frag", Kind::Glsl, "terrain", "gl"},
        {"resources/test3/shaders/gl/shadow.vert", Kind::Glsl, "shadow mapping", "gl"},
        {"resources/test3/shaders/gl/shadow.frag", Kind::Glsl, "shadow mapping", "gl"},
        {"resources/test3/shaders/gl/render.vert", Kind::Glsl, "shadow mapping", "gl"},
        {"resources/test3/shaders/gl/render.frag", Kind::Glsl, "shadow mapping", "gl"},
        {"resources/test1/shaders/vk_shader.vert.spv", Kind::Spirv, "balls", "vk"},
        {"resources/test1/shaders/vk_shader.frag.spv", Kind::Spirv, "balls", "vk"},
        {"resources/test2/shaders/vk_shader.vert.spv", Kind::Spirv, "terrain", "vk"},
        {"resources/test2/shaders/vk_shader.frag.spv", Kind::Spirv, "terrain", "vk"},
        {"resources/test3/shaders/vk/shadowmap.vert.spv", Kind::Spirv, "shadow mapping", "vk"},
        {"resources/test3/shaders/vk/shadowmap.frag.spv", Kind::Spirv, "shadow mapping", "vk"},
        {"resources/test3/shaders/vk/render.vert.spv", Kind::Spirv, "shadow mapping", "vk"},
        {"resources/test3/shaders/vk/render.frag.spv", Kind::Spirv, "shadow mapping", "vk"},
        {"resources/test2/heightmaps/heightmap_1024x1024.raw", Kind::Heightmap, "terrain", ""},
    };
    return table;
}

bool reads(const e2e::Combination& combination, const Resource& resource) {
    return combination.scene == resource.scene && (*resource.api == 0 || combination.api == resource.api);
}

struct BadResourceCase {
    std::string name;
    Resource resource; // no path: the reader reads no file of the table
    e2e::Combination reader;
    Fault fault;
};

const char* faultName(Kind kind, Fault fault) {
    switch (fault) {
    case Fault::Missing: return "Missing";
    case Fault::Empty: return "Empty";
    case Fault::Truncated: return kind == Kind::Heightmap ? "OneByteShort" : "Truncated";
    case Fault::Junk: return kind == Kind::Glsl ? "NotGlsl" : "NotSpirv";
    }
    return "";
}

std::vector<BadResourceCase> cases() {
    std::vector<BadResourceCase> all;
    for (const auto& resource : resources())
        for (const auto& reader : e2e::combinations()) {
            if (!reads(reader, resource))
                continue;
            for (Fault fault : {Fault::Missing, Fault::Empty, Fault::Truncated, Fault::Junk}) {
                // Every byte is a height, and bytes past the grid are not
                // read: a heightmap can only be missing or short.
                if (resource.kind == Kind::Heightmap && fault == Fault::Junk)
                    continue;
                std::string file = std::regex_replace(std::string(resource.path).substr(std::strlen("resources/")),
                                                      std::regex("[^A-Za-z0-9]"), "_");
                all.push_back(
                    {reader.name + "_" + file + "_" + faultName(resource.kind, fault), resource, reader, fault});
            }
        }
    // A combination whose files are missing from the table is a row that fails.
    for (const auto& reader : e2e::combinations())
        if (std::none_of(resources().begin(), resources().end(),
                         [&](const Resource& resource) { return reads(reader, resource); }))
            all.push_back({reader.name + "_ReadsNoFileOfTheTable", {}, reader, Fault::Missing});
    return all;
}

void PrintTo(const BadResourceCase& c, std::ostream* os) { *os << c.name; }

std::string escaped(const std::string& text) {
    return std::regex_replace(text, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
}

// A module cut where an instruction begins, near its middle: the right magic
// number and a whole number of words, so only validation can tell.
std::string spirvCutAtAnInstruction(const std::string& bytes) {
    std::vector<std::uint32_t> words(bytes.size() / 4);
    std::memcpy(words.data(), bytes.data(), words.size() * 4);
    std::size_t at = 5;
    while (at < words.size() && at < words.size() / 2 && (words[at] >> 16) != 0)
        at += words[at] >> 16;
    return bytes.substr(0, at * 4);
}

// The file's new contents, or nothing for a missing file.
std::optional<std::string> faultyContents(Kind kind, Fault fault, const std::string& original) {
    switch (fault) {
    case Fault::Missing: return std::nullopt;
    case Fault::Empty: return std::string();
    case Fault::Truncated:
        if (kind == Kind::Glsl)
            return original.substr(0, original.size() / 2);
        if (kind == Kind::Spirv)
            return spirvCutAtAnInstruction(original);
        return original.substr(0, original.size() - 1);
    case Fault::Junk:
        if (kind == Kind::Glsl)
            return std::string("\x7f\x01 this is } no { shader\n");
        if (kind == Kind::Spirv) // whole words, but no magic number
            return std::string("#version 450\nvoid main() {}\n\n\n\n\n");
        return original + "\x01";
    }
    return std::nullopt;
}

struct Expectation {
    int exitStatus;
    std::string errorPattern;
};

Expectation expected(Kind kind, Fault fault, const std::string& path, std::size_t size) {
    const std::string runFailed = escaped("Caught runtime exception during test execution!\n");
    // The heightmap is read while the test is constructed; main reports it.
    const std::string escapedFromConstruction = escaped("Caught std::exception!\n  Message: ");
    const std::string file = escaped(path);
    switch (kind) {
    case Kind::Glsl:
        if (fault == Fault::Missing)
            return {1, escaped("base::File::readText > Couldn't open file: " + path + "\n") + runFailed +
                           escaped("Could not open file: '" + path + "'\n")};
        // Then the compiler's log, one line per finding; a file cut after
        // its declarations compiles, and linking finds it has no main.
        return {1, runFailed + "(" + escaped("Shader compilation failed:\nFile: " + path + "\nMessage:\n") +
                       R"((0:[0-9]+\([0-9]+\): (error|warning): [^\n]*\n)+)" + "|" +
                       escaped("Program linking failed:\nFiles: ") + "[^\n]*" + file + "[^\n]*" +
                       escaped("\nMessage:\n") + R"((error|warning): [^\n]*\n)+)" + "\n"};
    case Kind::Spirv: {
        const std::string module = escaped("base::vkx::ShaderModule > ");
        switch (fault) {
        case Fault::Missing:
            return {1, escaped("base::File::readBinary > Couldn't open file: " + path + "\n") + runFailed +
                           escaped("Couldn't open file: '" + path + "'\n")};
        case Fault::Empty:
            return {1, runFailed + module + escaped("Not a SPIR-V file (size 0 bytes, not a multiple of 4): '") + file +
                           "'\n"};
        case Fault::Truncated:
            return {1, runFailed + module + R"(Invalid SPIR-V for Vulkan 1\.0 \([^\n]+\): ')" + file + "'\n"};
        case Fault::Junk:
            return {1, runFailed + module + escaped("Not a SPIR-V file (no magic number): '") + file + "'\n"};
        }
        break;
    }
    case Kind::Heightmap:
        if (fault == Fault::Missing)
            return {255, escaped("base::File::readBinaryBytes > Couldn't open file: " + path + "\n") +
                             escapedFromConstruction + escaped("Couldn't open file: '" + path + "'\n")};
        return {255, escapedFromConstruction +
                         escaped("tests::Heightmap > Not a 1024 x 1024 heightmap (" + std::to_string(size) +
                                 " bytes, fewer than 1048576): '" + path + "'\n")};
    }
    throw std::logic_error("no expectation");
}

std::string readFile(const fs::path& path) {
    std::ifstream stream(path, std::ios::binary);
    if (!stream)
        throw std::runtime_error("cannot read " + path.string());
    return std::string(std::istreambuf_iterator<char>(stream), {});
}

// A copy of the build's resources/ in a fresh directory, removed at the end.
class WorkingCopy {
public:
    WorkingCopy() {
        std::string pattern = (fs::temp_directory_path() / "apiduel-bad-resources-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        directory = pattern;
        fs::copy(fs::path(APIDUEL_BUILD_DIR) / "resources", directory / "resources", fs::copy_options::recursive);
    }
    ~WorkingCopy() {
        std::error_code ignored;
        fs::remove_all(directory, ignored);
    }
    WorkingCopy(const WorkingCopy&) = delete;
    WorkingCopy& operator=(const WorkingCopy&) = delete;

    fs::path directory;
};

class BadResources : public ::testing::TestWithParam<BadResourceCase> {};

TEST_P(BadResources, EndWithAMessageNamingTheFile) {
    const auto& c = GetParam();
    ASSERT_NE(c.resource.path, nullptr) << c.reader.title
                                        << " reads no file of the table: add its files to resources()";
    WorkingCopy copy;
    const fs::path file = copy.directory / c.resource.path;
    const auto contents = faultyContents(c.resource.kind, c.fault, readFile(file));
    fs::remove(file);
    if (contents) {
        std::ofstream stream(file, std::ios::binary);
        stream << *contents;
        ASSERT_TRUE(stream.flush()) << file;
    }

    std::vector<std::string> args = c.reader.args;
    // Should a run ever start, it ends after its first frame.
    args.insert(args.end(), {"-benchmark", "-time", "0"});
    const bool vulkan = std::find(args.begin(), args.end(), "vk") != args.end();
    e2e::RunOptions options{args, vulkan ? e2e::vulkanValidation() : e2e::mesaErrors(), 120.0, ""};
    options.workingDirectory = copy.directory.string();
    const auto result = e2e::runApiduel(options);

    const auto expectation = expected(c.resource.kind, c.fault, c.resource.path, contents ? contents->size() : 0);
    EXPECT_EQ(e2e::describeEnd(result), "exit " + std::to_string(expectation.exitStatus));
    EXPECT_TRUE(std::regex_match(result.err, std::regex(expectation.errorPattern)))
        << "standard error:\n"
        << result.err << "\nexpected pattern:\n"
        << expectation.errorPattern;
    EXPECT_EQ(result.out, "");
}

INSTANTIATE_TEST_SUITE_P(Table, BadResources, ::testing::ValuesIn(cases()),
                         [](const auto& info) { return info.param.name; });

} // namespace
