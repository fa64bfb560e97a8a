#pragma once

#include "framework/TestTable.h"

namespace framework {

// The tests of the benchmark, one row each. The table belongs to the
// program, the one layer that knows every scene on every API: validation,
// the factories, -list, the result files, and through -list the comparison
// suite, the end-to-end tests and the list in the README all come from it.
const TestTable& standardTests();

} // namespace framework
