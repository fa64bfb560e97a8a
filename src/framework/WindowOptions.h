#pragma once

#include <string>

#include "base/core/WindowRequest.h"
#include "framework/ArgumentParser.h"
#include "framework/RunOptions.h"
#include "framework/TestTable.h"

namespace framework {

// Reads -size WxH, -fullscreen, -present MODE and -device N|NAME into the
// options. A wrong value, -size with -fullscreen, -device for OpenGL (which
// runs on the GPU the window system gives it) and mailbox for OpenGL are
// reported on standard error, one line each, and give false: a usage error.
bool readWindowOptions(const ArgumentParser& parser, Api api, RunOptions& options);

// The message that refuses -device for OpenGL: how to choose its GPU instead.
std::string openGlDeviceMessage();

// The window and device of the test being made. The API bases read them
// when they are constructed, since the tests' constructors take the
// benchmark's own options only; a choice lasts while it exists, and one
// process makes one test. Without one, the defaults.
class WindowChoice {
public:
    explicit WindowChoice(const RunOptions& options);
    ~WindowChoice();
    WindowChoice(const WindowChoice&) = delete;
    WindowChoice& operator=(const WindowChoice&) = delete;

    static const base::WindowRequest& window();
    static const std::string& device();
};

} // namespace framework
