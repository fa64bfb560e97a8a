#pragma once

namespace framework {

// The lifecycle every test goes through, driven by runTest:
// setUp, run, printResults, tearDown, then destruction.
class TestInterface {
public:
    virtual ~TestInterface() = default;
    virtual void setUp() = 0;
    virtual void run() = 0;
    virtual void tearDown() = 0;
    virtual void printResults() = 0;
};

} // namespace framework
