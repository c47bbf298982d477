#pragma once
// The signal handling every program shares (a library never takes over the
// signals of the process that hosts it; the programs do).

namespace Ovix::Apps {

// Called first in main: a write past the file-size limit (ulimit -f) fails
// with EFBIG, and is reported as any failed write, instead of ending the
// program; a reader that closes the program's output early (`| head`) ends
// the program quietly, as SIGPIPE does by default, also when it was started
// with SIGPIPE ignored or blocked.
void setUpProgramSignals();

// While one lives, SIGINT, SIGTERM and SIGHUP do not end the program but are
// noted, for work that must clean up before the program goes (a temporary
// file to remove): the work asks received() as it goes and stops, and the
// program then ends with endBySignal(received()). One at a time; the
// handlers it replaced are restored when it goes.
class DeferredSignals {
public:
    DeferredSignals();
    ~DeferredSignals();
    DeferredSignals(const DeferredSignals&) = delete;
    DeferredSignals& operator=(const DeferredSignals&) = delete;

    // The first signal received; 0 while none was.
    static int received();
};

// Ends the program as the signal does by default: the shell reports
// 128 + signal (130 for SIGINT, 143 for SIGTERM).
[[noreturn]] void endBySignal(int signal);

// For a program whose last line says how it ended (loginctl-host's result
// line). Installs handlers of SIGINT, SIGTERM and SIGHUP, on whichever
// thread a signal comes: until the program begins to say its outcome, a
// signal calls sayInterrupted(signal), which says so with write(2) alone,
// and ends the program as the signal does. From beginOutcome on, the outcome
// stands: a signal that comes while it is being said ends the program as
// soon as outcomeSaid() is called, one that comes later at once; either
// with the outcome's status, writing nothing (it only ends the shut-down
// sooner).
void setUpOutcomeSignals(void (*sayInterrupted)(int signal));
// The program begins to say its outcome, with which it ends with status.
// False when a signal already ends the program: what the signal said is the
// outcome then, and nothing more is to be said.
bool beginOutcome(int status);
// The outcome is said whole (its line, and its error line): a signal that
// came meanwhile ends the program now.
void outcomeSaid();

}  // namespace Ovix::Apps
