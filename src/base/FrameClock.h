#pragma once

namespace base {

// The clock of the frames, of both APIs and of the benchmark alike: the
// window library's monotonic timer, in seconds since the library was
// initialised.
class FrameClock {
public:
    static double now();
};

} // namespace base
