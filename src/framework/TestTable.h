#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/BenchmarkableTest.h"
#include "framework/RunOptions.h"

namespace framework {

enum class Api { OpenGL, Vulkan };

// One test of the benchmark: where the command line finds it, what it shows,
// and how it is made from the run's options (the benchmark flag, the time
// limit and, for the scenes that draw at random, the seed). Everything the
// program and its tests know of a test is here or derived from it.
struct TestEntry {
    using Maker = std::function<std::unique_ptr<BenchmarkableTest>(const RunOptions& options)>;

    int number;
    Api api;
    bool multithreaded;
    std::string scene; // "balls", "terrain", "shadow mapping": the same for every row of a number
    std::string name;  // the class name without namespace, "...SceneTest"
    bool drawCallRamp; // -ramp can run it: it draws as many draw calls as the ramp asks for
    Maker make;

    // "gl" or "vk", as on the command line.
    std::string apiWord() const;
    // "-t 1 -api gl -m"
    std::string commandLine() const;
    // "[GL] SimpleBallsSceneTest"
    std::string title() const;
};

// A table of tests, by test number, API and variant (the program's is
// standardTests()).
class TestTable {
public:
    explicit TestTable(std::vector<TestEntry> entries);

    const TestEntry* find(int number, Api api, bool multithreaded) const;
    int highestTestNumber() const;
    // Whether -ramp can run test `number`, and the tests it can run, as
    // "test 1 (balls)".
    bool rampRuns(int number) const;
    std::string rampTests() const;
    const std::vector<TestEntry>& entries() const { return tests; }

    // One line per test: its command line, its scene and its title, and
    // "-ramp" for the tests -ramp can run, in columns at least two blanks
    // apart.
    std::string listing() const;

private:
    std::vector<TestEntry> tests;
};

} // namespace framework
