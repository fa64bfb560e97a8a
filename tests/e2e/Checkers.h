#pragma once

#include <string>

#include "ChildEnvironment.h"

namespace e2e {

// The checkers whose silence the end-to-end tests take as proof that a run
// made no error. A run whose variables switch one on (runApiduel sees
// MESA_DEBUG or VK_INSTANCE_LAYERS among them) first requires that checker's
// canary to have reported its deliberate errors in this suite run; if it did
// not, the run throws with a message saying the checker is off.
enum class Checker { MesaErrors, VulkanValidation };

// MESA_DEBUG=context: Mesa writes every OpenGL error to standard error.
const Variables& mesaErrors();
// The validation layer with its synchronisation checks; it writes its
// findings to standard output.
const Variables& vulkanValidation();

// Empty when the checker's canary (tests/canary/checker_canary.cpp), started
// exactly as runApiduel starts the program, reported its errors; otherwise
// why not. Once per process, or once per ctest run when the probe
// (runCheckerProbe) ran first in it.
const std::string& checkerOff(Checker checker);

// Throws std::runtime_error when checkerOff(checker) is not empty.
void requireChecker(Checker checker);

// The ctest fixture that runs before the end-to-end tests: runs every canary
// and leaves what it found for the tests of the same ctest run. Returns the
// process's exit status: 0 once the findings are written, whatever they are
// (the tests that rely on a checker fail with its message).
int runCheckerProbe();

} // namespace e2e
