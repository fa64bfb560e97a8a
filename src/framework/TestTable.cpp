#include "framework/TestTable.h"

#include <algorithm>
#include <iomanip>
#include <sstream>

#include "tests/test_gl/MultithreadedBallsSceneTest.h"
#include "tests/test_gl/ShadowMappingSceneTest.h"
#include "tests/test_gl/SimpleBallsSceneTest.h"
#include "tests/test_gl/TerrainSceneTest.h"
#include "tests/test_vk/MultithreadedBallsSceneTest.h"
#include "tests/test_vk/MultithreadedShadowMappingSceneTest.h"
#include "tests/test_vk/MultithreadedTerrainSceneTest.h"
#include "tests/test_vk/ShadowMappingSceneTest.h"
#include "tests/test_vk/SimpleBallsSceneTest.h"
#include "tests/test_vk/TerrainSceneTest.h"

namespace framework {

namespace {

template <typename Test>
TestEntry::Maker maker() {
    return [](bool benchmarkMode, float timeLimit) { return std::make_unique<Test>(benchmarkMode, timeLimit); };
}

} // namespace

std::string TestEntry::apiWord() const { return api == Api::OpenGL ? "gl" : "vk"; }

std::string TestEntry::commandLine() const {
    return "-t " + std::to_string(number) + " -api " + apiWord() + (multithreaded ? " -m" : "");
}

std::string TestEntry::title() const { return (api == Api::OpenGL ? "[GL] " : "[VK] ") + name; }

std::string TestEntry::scene() const {
    switch (number) {
    case 1: return "balls";
    case 2: return "terrain";
    case 3: return "shadow mapping";
    default: return "test " + std::to_string(number);
    }
}

TestTable::TestTable(std::vector<TestEntry> entries) : tests(std::move(entries)) {}

const TestTable& TestTable::standard() {
    namespace gl = tests::test_gl;
    namespace vk = tests::test_vk;
    static const TestTable table({
        {1, Api::OpenGL, false, "SimpleBallsSceneTest", maker<gl::SimpleBallsSceneTest>()},
        {1, Api::OpenGL, true, "MultithreadedBallsSceneTest", maker<gl::MultithreadedBallsSceneTest>()},
        {1, Api::Vulkan, false, "SimpleBallsSceneTest", maker<vk::SimpleBallsSceneTest>()},
        {1, Api::Vulkan, true, "MultithreadedBallsSceneTest", maker<vk::MultithreadedBallsSceneTest>()},
        {2, Api::OpenGL, false, "TerrainSceneTest", maker<gl::TerrainSceneTest>()},
        {2, Api::Vulkan, false, "TerrainSceneTest", maker<vk::TerrainSceneTest>()},
        {2, Api::Vulkan, true, "MultithreadedTerrainSceneTest", maker<vk::MultithreadedTerrainSceneTest>()},
        {3, Api::OpenGL, false, "ShadowMappingSceneTest", maker<gl::ShadowMappingSceneTest>()},
        {3, Api::Vulkan, false, "ShadowMappingSceneTest", maker<vk::ShadowMappingSceneTest>()},
        {3, Api::Vulkan, true, "MultithreadedShadowMappingSceneTest", maker<vk::MultithreadedShadowMappingSceneTest>()},
    });
    return table;
}

const TestEntry* TestTable::find(int number, Api api, bool multithreaded) const {
    for (const auto& entry : tests)
        if (entry.number == number && entry.api == api && entry.multithreaded == multithreaded)
            return &entry;
    return nullptr;
}

int TestTable::highestTestNumber() const {
    int highest = 0;
    for (const auto& entry : tests)
        highest = std::max(highest, entry.number);
    return highest;
}

std::string TestTable::listing() const {
    std::ostringstream text;
    for (const auto& entry : tests)
        text << std::left << std::setw(18) << entry.commandLine() << std::setw(16) << entry.scene() << entry.title()
             << "\n";
    return text.str();
}

} // namespace framework
