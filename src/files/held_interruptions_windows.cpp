// Holding off Ctrl+C, Ctrl+Break and the closing of the console while a step
// of the save must finish.
#include "common/windows_api.h"

#include <atomic>
#include <exception>

#include "files/replaceable_file.h"

namespace frustum_sync::files {
namespace {

// What HeldInterruptions holds off: Ctrl+C and Ctrl+Break are taken and end
// the run when the step is over, with the status they would have ended it
// with. Closing the console window, logging off and shutting down wait for the
// step (the system allows them a few seconds) and then take their usual
// course. One save at a time.
std::atomic<bool> interrupted{false};
HANDLE step_over = nullptr; // set while no step is held
bool handler_installed = false;

// Runs on a thread of its own that the system starts for each event.
BOOL WINAPI interruption_handler(DWORD event) {
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) {
        interrupted = true;
        return TRUE;
    }
    if (step_over != nullptr) WaitForSingleObject(step_over, INFINITE);
    return FALSE;
}

} // namespace

HeldInterruptions::~HeldInterruptions() {
    if (!holding_) return;
    if (handler_installed) SetConsoleCtrlHandler(&interruption_handler, FALSE);
    handler_installed = false;
    if (step_over != nullptr) SetEvent(step_over);
    // A failure on its way to the program entry ends the run anyway.
    if (interrupted && std::uncaught_exceptions() == 0) ExitProcess(STATUS_CONTROL_C_EXIT);
}

void HeldInterruptions::hold() {
    if (holding_) return;
    // One event for the whole run, so that a handler never waits on a handle
    // that has been closed meanwhile.
    if (step_over == nullptr) step_over = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (step_over != nullptr) ResetEvent(step_over);
    interrupted = false;
    handler_installed = SetConsoleCtrlHandler(&interruption_handler, TRUE) != 0;
    holding_ = true;
}

} // namespace frustum_sync::files
