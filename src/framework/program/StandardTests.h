#pragma once

#include "framework/TestTable.h"

namespace framework {

// The ten tests of the benchmark. The table belongs to the program, the one
// layer that knows every scene on every API: validation, the factories, the
// comparison suite and the list in the README all come from it.
const TestTable& standardTests();

} // namespace framework
