// Holding off the signals that would end a run from outside while a step of
// the save must finish.
#include <signal.h>

#include "files/replaceable_file.h"

namespace frustum_sync::files {
namespace {

// The signals held while a HeldInterruptions holds: every signal that can be
// held, except those that report a fault of the program itself (SIGSEGV,
// SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGABRT). A signal that arrives
// meanwhile (Ctrl+C, Ctrl+\\, a service manager's SIGTERM, a closed terminal's
// SIGHUP, SIGUSR1 of a program that was not asked to handle it) is delivered
// afterwards and then ends the run as it would have, only after the step it
// would have cut short. SIGKILL and SIGSTOP cannot be held. No handler is
// installed. The mask before holding, for one save at a time.
sigset_t mask_before_holding;

} // namespace

HeldInterruptions::~HeldInterruptions() {
    if (holding_) ::sigprocmask(SIG_SETMASK, &mask_before_holding, nullptr);
}

void HeldInterruptions::hold() {
    if (holding_) return;
    sigset_t held;
    sigfillset(&held);
    for (const int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGABRT})
        sigdelset(&held, fault);
    ::sigprocmask(SIG_BLOCK, &held, &mask_before_holding);
    holding_ = true;
}

} // namespace frustum_sync::files
