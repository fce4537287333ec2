#include "run/entry.h"

#include <csignal>
#include <exception>
#include <new>

#include "common/failure.h"
#include "console/console.h"

namespace frustum_sync {
namespace {

// Writes the diagnostic line (allocating nothing, so a lack of memory is
// reported too) and gives the exit status of a failed run.
int report(std::string_view program, std::string_view message) noexcept {
    console::write_diagnostic(program, message);
    return 1;
}

} // namespace

int run_job(std::string_view program, void (*job)()) noexcept {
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
        job();
        return 0;
    } catch (const Failure& failure) {
        return report(program, failure.what());
    } catch (const std::bad_alloc&) {
        return report(program, "not enough memory");
    } catch (const std::exception& unexpected) {
        return report(program, unexpected.what());
    }
}

} // namespace frustum_sync
