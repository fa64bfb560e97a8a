#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include <GL/glew.h>

#include "base/core/DeviceTimingSource.h"
#include "base/gl/Objects.h"

namespace base::gl {

// A ring of GL_TIME_ELAPSED queries, one per frame in flight; made on first
// use and deleted with the object.
//
// Asking a query whether its result is there is a round trip to the driver:
// under threaded OpenGL (Mesa's glthread, a vendor's threaded optimisation)
// the calling thread waits until the driver's thread has caught up with
// every call before it. Where the driver can write results into a buffer
// (query buffer objects and persistent mappings, OpenGL 4.4), the results
// are therefore copied into a mapped buffer by commands in the stream and
// read from memory, and no call ever waits; elsewhere the query is asked.
// Writes into a persistent mapping are visible to the program only once a
// fence behind them has signalled: each copy has its fence, and a slot's
// places are read only once that fence has (asked with a zero timeout).
class TimerQueries : public DeviceTimingSource {
public:
    static constexpr std::size_t slots = 16;

    enum class Readback { query, buffer };

    std::size_t slotCount() const override { return slots; }
    void begin(std::size_t slot) override;
    void end(std::size_t slot) override;
    // A query's availability belongs to its latest begin and end, so result
    // cannot give an earlier frame's time: it alone tells when the frame is done.
    bool finished(std::size_t) override { return true; }
    std::optional<double> result(std::size_t slot) override;

    // How results are read; decided at the first frame timed.
    std::optional<Readback> readback() const { return mode; }

private:
    void prepare();
    std::optional<double> copied(std::size_t slot) const;

    std::array<QueryObject, slots> queries;
    std::optional<Readback> mode;
    // Readback::buffer: for each slot, two places for each of its last two
    // uses, written by the copies made for that use; see result().
    BufferObject results;
    volatile std::uint64_t* mapped = nullptr;
    std::array<unsigned, slots> uses{};
    // Behind the latest copies into each slot's places of each use kept.
    std::array<Fence, slots * 2> copies;
};

// The words a run's file records for a readback.
const char* readbackWord(TimerQueries::Readback readback);

} // namespace base::gl
