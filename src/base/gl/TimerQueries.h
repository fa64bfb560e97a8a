#pragma once

#include <array>
#include <cstddef>
#include <optional>

#include <GL/glew.h>

#include "base/core/DeviceTimingSource.h"
#include "base/gl/Objects.h"

namespace base::gl {

// A ring of GL_TIME_ELAPSED queries, one per frame in flight; made on first
// use and deleted with the object.
class TimerQueries : public DeviceTimingSource {
public:
    static constexpr std::size_t slots = 16;

    std::size_t slotCount() const override { return slots; }
    void begin(std::size_t slot) override;
    void end(std::size_t slot) override;
    // A query's availability belongs to its latest begin and end, so result
    // cannot give an earlier frame's time: it alone tells when the frame is done.
    bool finished(std::size_t) override { return true; }
    std::optional<double> result(std::size_t slot) override;

private:
    std::array<QueryObject, slots> queries;
};

} // namespace base::gl
