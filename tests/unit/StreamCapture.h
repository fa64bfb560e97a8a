#pragma once

#include <iostream>
#include <sstream>
#include <string>

// Redirects a standard stream into a string for the lifetime of the object.
class StreamCapture {
public:
    explicit StreamCapture(std::ostream& stream) : stream(stream), previous(stream.rdbuf(captured.rdbuf())) {}
    ~StreamCapture() { stream.rdbuf(previous); }
    StreamCapture(const StreamCapture&) = delete;
    StreamCapture& operator=(const StreamCapture&) = delete;

    std::string text() const { return captured.str(); }

private:
    std::ostream& stream;
    std::ostringstream captured;
    std::streambuf* previous;
};
