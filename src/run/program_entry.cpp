// The program entry: runs the update once and turns a failure into one line on
// stderr and exit status 1. Arguments and standard input are ignored.
#include <csignal>
#include <exception>
#include <new>
#include <string_view>

#include "common/failure.h"
#include "run/console.h"
#include "run/update_run.h"

namespace {

// Writes the diagnostic line (allocating nothing, so a lack of memory is
// reported too) and gives the exit status of a failed run.
int report(std::string_view message) noexcept {
    frustum_sync::console::write_diagnostic(message);
    return 1;
}

} // namespace

int main() {
#ifdef SIGXFSZ
    // A file-size limit must end in a write error and one clean diagnostic,
    // not in a signal that would end the run before it can report.
    std::signal(SIGXFSZ, SIG_IGN);
#endif
#ifdef SIGPIPE
    // Standard error may be a pipe whose reader has gone: the diagnostic is then
    // lost, but the exit status must still say that the run failed.
    std::signal(SIGPIPE, SIG_IGN);
#endif
    try {
        frustum_sync::main();
        return 0;
    } catch (const frustum_sync::Failure& failure) {
        return report(failure.what());
    } catch (const std::bad_alloc&) {
        return report("not enough memory");
    } catch (const std::exception& unexpected) {
        return report(unexpected.what());
    }
}
