#include "apps/common/Signals.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <iterator>

namespace Ovix::Apps {

namespace {

constexpr int kDeferred[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction replaced[std::size(kDeferred)];
volatile std::sig_atomic_t receivedSignal = 0;

void note(int signal) {
    if (receivedSignal == 0) receivedSignal = signal;
}

// Where a program that says its outcome is: the signal handler and the
// program's thread agree on it without a lock.
enum OutcomePhase : int { kRunning, kSaying, kSaid, kInterrupted };
std::atomic<int> outcomePhase{kRunning};
std::atomic<int> outcomeStatus{0};
std::atomic<int> signalDuringOutcome{0};
void (*sayInterruptedBy)(int) = nullptr;
static_assert(std::atomic<int>::is_always_lock_free);

void onOutcomeSignal(int signal) {
    int phase = kRunning;
    if (outcomePhase.compare_exchange_strong(phase, kInterrupted)) {
        if (sayInterruptedBy != nullptr) sayInterruptedBy(signal);
        endBySignal(signal);
    }
    // Another signal ends the program already.
    if (phase == kInterrupted) return;
    signalDuringOutcome.store(signal);
    // Said whole meanwhile (outcomeSaid looked before the store above):
    // ended here.
    if (outcomePhase.load() == kSaid) ::_exit(outcomeStatus.load());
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

void setUpOutcomeSignals(void (*sayInterrupted)(int signal)) {
    sayInterruptedBy = sayInterrupted;
    struct sigaction action {};
    action.sa_handler = onOutcomeSignal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (const int signal : kDeferred) ::sigaction(signal, &action, nullptr);
}

bool beginOutcome(int status) {
    outcomeStatus.store(status);
    int phase = kRunning;
    return outcomePhase.compare_exchange_strong(phase, kSaying) || phase != kInterrupted;
}

void outcomeSaid() {
    int phase = kSaying;
    if (!outcomePhase.compare_exchange_strong(phase, kSaid)) return;
    if (signalDuringOutcome.load() == 0) return;
    std::fflush(stdout);
    ::_exit(outcomeStatus.load());
}

}  // namespace Ovix::Apps
