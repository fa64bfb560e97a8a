/*
 * Subtracts all completed pauses from a monotonic source; stop freezes the reading and the next
 * resume adds the gap to the total.
 */
#include "base/core/StoppableClock.h"

#include <utility>

namespace base {

StoppableClock::StoppableClock(Source source) : source(std::move(source)) {}

double StoppableClock::now() const { return (stopped ? stoppedAt : source()) - stoppedTotal; }

void StoppableClock::stop() {
    if (stopped)
        return;
    stoppedAt = source();
    stopped = true;
}

void StoppableClock::resume() {
    if (!stopped)
        return;
    // Stopped at 10 and resumed at 13, the total grows by 3, so the reading goes on from where it
    // stood.
    stoppedTotal += source() - stoppedAt;
    stopped = false;
}

} // namespace base
