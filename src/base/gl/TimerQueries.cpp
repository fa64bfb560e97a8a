#include "base/gl/TimerQueries.h"

namespace base::gl {

void TimerQueries::begin(std::size_t slot) {
    // All of them at the first frame, the warm-up's: no later frame makes one.
    if (!queries[0])
        for (auto& query : queries)
            query = QueryObject::generated(glGenQueries);
    glBeginQuery(GL_TIME_ELAPSED, queries[slot].get());
}

void TimerQueries::end(std::size_t) { glEndQuery(GL_TIME_ELAPSED); }

std::optional<double> TimerQueries::result(std::size_t slot) {
    GLint available = GL_FALSE;
    glGetQueryObjectiv(queries[slot].get(), GL_QUERY_RESULT_AVAILABLE, &available);
    if (available != GL_TRUE)
        return std::nullopt;
    GLuint64 nanoseconds = 0;
    glGetQueryObjectui64v(queries[slot].get(), GL_QUERY_RESULT, &nanoseconds);
    return double(nanoseconds) * 1e-9;
}

} // namespace base::gl
