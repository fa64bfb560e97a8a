#include "base/gl/TimerQueries.h"

#include "base/gl/Window.h"

namespace base::gl {

TimerQueries::~TimerQueries() {
    if (created && Window::hasCurrentContext())
        glDeleteQueries(static_cast<GLsizei>(ids.size()), ids.data());
}

void TimerQueries::begin(std::size_t slot) {
    if (!created) {
        glGenQueries(static_cast<GLsizei>(ids.size()), ids.data());
        created = true;
    }
    glBeginQuery(GL_TIME_ELAPSED, ids[slot]);
}

void TimerQueries::end(std::size_t) { glEndQuery(GL_TIME_ELAPSED); }

std::optional<double> TimerQueries::result(std::size_t slot) {
    GLint available = GL_FALSE;
    glGetQueryObjectiv(ids[slot], GL_QUERY_RESULT_AVAILABLE, &available);
    if (available != GL_TRUE)
        return std::nullopt;
    GLuint64 nanoseconds = 0;
    glGetQueryObjectui64v(ids[slot], GL_QUERY_RESULT, &nanoseconds);
    return double(nanoseconds) * 1e-9;
}

} // namespace base::gl
