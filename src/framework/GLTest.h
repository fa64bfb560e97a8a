#pragma once

#include <string>

#include "base/gl/Window.h"
#include "framework/BenchmarkableTest.h"

namespace framework {

// Base of every OpenGL test: an 800 x 600 window titled "[GL] " and the test
// name, its set-up and tear-down, and the OpenGL part of the report.
class GLTest : public BenchmarkableTest {
public:
    GLTest(const std::string& testName, bool benchmarkMode, float timeLimit);
    ~GLTest() override = default;

    // Creates the window with a current context and turns vertical sync off.
    // Throws std::runtime_error when there is no window to draw into.
    void setUp() override;
    void tearDown() override;
    void printResults() override;

protected:
    base::gl::Window window;

private:
    // Read while the context exists: the report may come after the user
    // closed the window, and with it the context.
    std::string vendor;
    std::string renderer;
};

} // namespace framework
