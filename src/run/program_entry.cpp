// The program entry: runs the update once and turns a failure into one line on
// stderr and exit status 1. Arguments and standard input are ignored.
#include <csignal>
#include <cstdio>
#include <exception>
#include <new>

#include "common/failure.h"
#include "run/update_run.h"

namespace {

int report(const char* message) {
    std::fprintf(stderr, "frustum-sync: error: %s\n", message);
    return 1;
}

} // namespace

int main() {
#ifdef SIGXFSZ
    // A file-size limit must end in a write error and one clean diagnostic,
    // not in a signal that would end the run before it can report.
    std::signal(SIGXFSZ, SIG_IGN);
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
