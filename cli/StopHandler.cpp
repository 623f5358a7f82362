#include "cli/StopHandler.h"

#include <csignal>

namespace morvella {

namespace {

volatile std::sig_atomic_t stopFlag = 0;

extern "C" void raiseStopFlag(int) {
    stopFlag = 1;
}

} // namespace

void installStopHandler() {
    struct sigaction action {};
    action.sa_handler = raiseStopFlag;
    sigemptyset(&action.sa_mask);
    // Restarted calls: a Ctrl-C must not turn a read or write in progress into a failure.
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, nullptr);
}

bool stopFlagRaised() {
    return stopFlag != 0;
}

} // namespace morvella
