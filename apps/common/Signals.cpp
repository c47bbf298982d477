#include "apps/common/Signals.h"

#include <signal.h>
#include <unistd.h>

#include <csignal>
#include <iterator>

namespace Ovix::Apps {

namespace {

constexpr int kDeferred[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction replaced[std::size(kDeferred)];
volatile std::sig_atomic_t receivedSignal = 0;

void note(int signal) {
    if (receivedSignal == 0) receivedSignal = signal;
}

void unblock(int signal) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

}  // namespace

void setUpProgramSignals() {
    ::signal(SIGXFSZ, SIG_IGN);
    ::signal(SIGPIPE, SIG_DFL);
    unblock(SIGPIPE);
}

DeferredSignals::DeferredSignals() {
    struct sigaction action {};
    action.sa_handler = note;
    // The work goes on until it looks: its calls are not cut short.
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < std::size(kDeferred); ++i) ::sigaction(kDeferred[i], &action, &replaced[i]);
}

DeferredSignals::~DeferredSignals() {
    for (std::size_t i = 0; i < std::size(kDeferred); ++i) ::sigaction(kDeferred[i], &replaced[i], nullptr);
}

int DeferredSignals::received() {
    return receivedSignal;
}

void endBySignal(int signal) {
    ::signal(signal, SIG_DFL);
    unblock(signal);
    ::raise(signal);
    // Only when the signal could not end the program.
    ::_exit(128 + signal);
}

}  // namespace Ovix::Apps
