#pragma once

namespace framework {

// SIGINT and SIGTERM end a run as closing its window does: the frame loop
// stops, the report and the result files cover the frames so far and say
// that the run was cut short. A second signal ends the process at once.
class Interruption {
public:
    static void install();
    static bool requested();
    // The signal that ended the run, 0 for none.
    static int signal();
    static const char* signalName();
    // For tests: as if the signal had arrived.
    static void request(int signal);
    static void clear();
};

} // namespace framework
