#pragma once

#include <functional>

namespace base {

// A clock that can be stopped: while stopped it stands still, and once it
// runs again it goes on from where it stood, so that the seconds it was
// stopped count for nothing that reads it (no frame, no benchmark time).
class StoppableClock {
public:
    // Seconds on a monotonic clock.
    using Source = std::function<double()>;

    explicit StoppableClock(Source source);

    double now() const;
    // Stopping a stopped clock, or resuming a running one, changes nothing.
    void stop();
    void resume();
    // Seconds the clock has stood still, in all.
    double stoppedSeconds() const { return stoppedTotal; }

private:
    Source source;
    bool stopped = false;
    double stoppedAt = 0.0;
    double stoppedTotal = 0.0;
};

} // namespace base
