#include "base/gl/TimerQueries.h"

namespace base::gl {

namespace {

constexpr std::size_t wordsPerUse = 2;
constexpr std::size_t usesKept = 2;
constexpr std::uint64_t unwritten[wordsPerUse] = {0, ~std::uint64_t(0)};

std::size_t place(std::size_t slot, unsigned use) { return slot * usesKept + use % usesKept; }
std::size_t firstWord(std::size_t slot, unsigned use) { return place(slot, use) * wordsPerUse; }

} // namespace

void TimerQueries::prepare() {
    for (auto& query : queries)
        query = QueryObject::generated(glGenQueries);
    mode = Readback::query;
    if (!(GLEW_VERSION_4_4 || (GLEW_ARB_query_buffer_object && GLEW_ARB_buffer_storage)))
        return;
    const GLbitfield flags = GL_MAP_READ_BIT | GL_MAP_WRITE_BIT | GL_MAP_PERSISTENT_BIT | GL_MAP_COHERENT_BIT;
    const GLsizeiptr size = GLsizeiptr(slots * usesKept * wordsPerUse * sizeof(std::uint64_t));
    results = BufferObject::generated(glGenBuffers);
    glBindBuffer(GL_QUERY_BUFFER, results.get());
    glBufferStorage(GL_QUERY_BUFFER, size, nullptr, flags);
    mapped = static_cast<volatile std::uint64_t*>(glMapBufferRange(GL_QUERY_BUFFER, 0, size, flags));
    glBindBuffer(GL_QUERY_BUFFER, 0);
    if (mapped)
        mode = Readback::buffer;
    else
        results = BufferObject();
}

void TimerQueries::begin(std::size_t slot) {
    // All of them at the first frame, the warm-up's: no later frame makes one.
    if (!mode)
        prepare();
    glBeginQuery(GL_TIME_ELAPSED, queries[slot].get());
}

void TimerQueries::end(std::size_t slot) {
    glEndQuery(GL_TIME_ELAPSED);
    if (mode != Readback::buffer)
        return;
    // A new use writes to other places than the last one: a copy made for the
    // last use that the driver has not carried out yet cannot land in this one's.
    ++uses[slot];
    // A copy for the use two before this one that has not landed cannot be
    // told from this use's: its fence goes, and the places are read only
    // after a copy made for this use.
    copies[place(slot, uses[slot])].reset();
    const std::size_t first = firstWord(slot, uses[slot]);
    for (std::size_t word = 0; word < wordsPerUse; ++word)
        mapped[first + word] = unwritten[word];
}

std::optional<double> TimerQueries::result(std::size_t slot) {
    if (mode == Readback::buffer) {
        Fence& fence = copies[place(slot, uses[slot])];
        if (fence) {
            // The copies made last have not landed yet: look again later.
            if (!fence.signalled())
                return std::nullopt;
            if (const auto seconds = copied(slot))
                return seconds;
        }
        // Copies the result if it is there when the driver comes to it and
        // leaves the places as they are if not. A driver that copies at once
        // has done it by the next look; others by a later frame's.
        const std::size_t first = firstWord(slot, uses[slot]);
        glBindBuffer(GL_QUERY_BUFFER, results.get());
        for (std::size_t word = 0; word < wordsPerUse; ++word)
            glGetQueryObjectui64v(queries[slot].get(), GL_QUERY_RESULT_NO_WAIT,
                                  reinterpret_cast<GLuint64*>((first + word) * sizeof(std::uint64_t)));
        glBindBuffer(GL_QUERY_BUFFER, 0);
        fence = Fence::afterCommands();
        return fence.signalled() ? copied(slot) : std::nullopt;
    }
    GLint available = GL_FALSE;
    glGetQueryObjectiv(queries[slot].get(), GL_QUERY_RESULT_AVAILABLE, &available);
    if (available != GL_TRUE)
        return std::nullopt;
    GLuint64 nanoseconds = 0;
    glGetQueryObjectui64v(queries[slot].get(), GL_QUERY_RESULT, &nanoseconds);
    return double(nanoseconds) * 1e-9;
}

std::optional<double> TimerQueries::copied(std::size_t slot) const {
    // The same result is copied to both places; until both hold it the copy
    // has not been carried out (or found the result not there yet).
    const std::size_t first = firstWord(slot, uses[slot]);
    const std::uint64_t a = mapped[first];
    const std::uint64_t b = mapped[first + 1];
    if (a != b)
        return std::nullopt;
    return double(a) * 1e-9;
}

const char* readbackWord(TimerQueries::Readback readback) {
    return readback == TimerQueries::Readback::buffer ? "query buffer" : "query";
}

} // namespace base::gl
