#include "framework/Interruption.h"

#include <csignal>

namespace framework {

namespace {

volatile std::sig_atomic_t received = 0;

extern "C" void onSignal(int signal) { received = signal; }

} // namespace

void Interruption::install() {
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // The default comes back after the first signal, so that a second one
    // ends a run that does not stop.
    action.sa_flags = SA_RESETHAND | SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

bool Interruption::requested() { return received != 0; }

int Interruption::signal() { return received; }

const char* Interruption::signalName() {
    switch (received) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    default: return "";
    }
}

void Interruption::request(int signal) { received = signal; }

void Interruption::clear() { received = 0; }

} // namespace framework
