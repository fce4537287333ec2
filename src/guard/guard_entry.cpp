// The program entry of frustum-sync-guard: the guarded run in one process.
// It shows what a run of frustum-sync would change, asks, and only on a yes
// keeps a numbered copy of the view-group file and saves what it showed.
// --restore puts a kept copy back; --recreate is the guarded start over.
#include <algorithm>
#include <csignal>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "common/failure.h"
#include "console/console.h"
#include "console/console_input.h"
#include "files/program_folder.h"
#include "files/working_folder.h"
#include "guard/guarded_run.h"
#include "guard/restore.h"
#include "guard/what_to_do.h"
#include "preview/command_line.h"
#include "preview/preview_output.h"
#include "preview/report_text.h"

namespace {

namespace guard = frustum_sync::guard;
using frustum_sync::preview::write_error;
using frustum_sync::preview::write_output;

constexpr const char* kUsage =
    "usage: frustum-sync-guard [--folder FOLDER] [--recreate|--restore] [--wait]\n"
    "                          [--help|--version]\n";

constexpr const char* kHelp =
    "\n"
    "Shows what frustum-sync would change in the view-group file, asks, and only\n"
    "then changes it: the bytes it shows are the bytes it writes. Before each\n"
    "change it keeps what the file held in backup\\ as\n"
    "\"ViewGroups #<number> <date> <time>.xml\" (the newest 20 by number stay, and\n"
    "the first copy ever made stays as ViewGroups.first.xml). If a file it read\n"
    "changes while the report is on screen, it writes nothing.\n"
    "\n"
    "  --folder FOLDER  work in FOLDER, the folder that holds data\\ (and backup\\);\n"
    "                   without it, the working folder\n"
    "  --recreate       start the view group over, as frustum-sync-recreate does\n"
    "  --restore        put a copy from backup\\ back in place of the file\n"
    "  --wait           wait for a key before ending, when run in a console window\n"
    "  --help           print this help\n"
    "  --version        print the version\n"
    "\n"
    "Exit status: 0 changed, restored, or nothing to change; 1 failed (the file\n"
    "unchanged unless the message says otherwise); 2 a wrong command line;\n"
    "3 not confirmed, nothing written.\n";

int wrong_command_line(const std::string& what) {
    write_error("frustum-sync-guard: " + what + "\n" + kUsage);
    return guard::kWrongCommandLine;
}

// The end of a run that failed with `message`; without memory left for the
// closing lines, the diagnostic alone, which allocates nothing.
int failed(guard::GuardProgress& progress, const char* message) noexcept {
    try {
        return guard::close_failed(progress, message);
    } catch (const std::bad_alloc&) {
        progress.lock.reset();
        if (progress.saved) {
            frustum_sync::console::write(frustum_sync::console::Stream::output,
                                         "ViewGroups.xml was changed.");
            frustum_sync::console::write(frustum_sync::console::Stream::output,
                                         frustum_sync::console::line_end());
            return guard::kDone;
        }
        // One line, and the advice as it stands: nothing here may allocate.
        frustum_sync::console::write_diagnostic("frustum-sync-guard", message);
        if (const auto advice = guard::what_to_do(message)) {
            frustum_sync::console::write(frustum_sync::console::Stream::output, "What to do: ");
            frustum_sync::console::write(frustum_sync::console::Stream::output, *advice);
            frustum_sync::console::write(frustum_sync::console::Stream::output,
                                         frustum_sync::console::line_end());
        }
        return guard::kFailed;
    }
}

// The exit status, after the key that closes the window when asked to wait.
int ended(int status, bool wait) {
    frustum_sync::console::close_window(wait);
    return status;
}

// Started in the folder that holds the program itself (programs\ of the
// package, where a double-click on the .exe starts it): that folder holds no
// data\ and no backup\, and the launchers that start the guard in the right
// folder are one above it. A window opened for the program alone closes when
// it ends, so it waits for a key there even without --wait.
int in_program_folder(bool wait) {
    write_output(frustum_sync::preview::wrapped(
                     "This folder holds the programs of the package, not its data: to run "
                     "frustum-sync, double-click frustum-sync.cmd in the folder above it.") +
                 "\nNothing was written.\n");
    return ended(guard::kFailed, wait || frustum_sync::console::alone_on_console());
}

} // namespace

int main(int argc, char** argv) {
#ifdef SIGPIPE
    // Standard output may be a pipe whose reader has gone: a refused write
    // must end in the guard's own words (nothing written before the change,
    // the change told on standard error after it), not in a signal.
    std::signal(SIGPIPE, SIG_IGN);
#endif
    guard::GuardProgress progress;
    bool wait = false;
    try {
        const std::vector<std::string> arguments =
            frustum_sync::console::program_arguments(argc, argv);
        // Every end waits when asked to, a wrong command line's too: a file
        // dropped on a launcher comes after its --wait, and its message must
        // stay on screen until it is read.
        wait = std::find(arguments.begin(), arguments.end(), "--wait") != arguments.end();
        const frustum_sync::preview::CommandLine line = frustum_sync::preview::read_command_line(
            arguments, {"--recreate", "--restore", "--wait", "--help", "--version"});
        if (line.wrong) return ended(wrong_command_line(*line.wrong), wait);
        const bool recreate = line.has("--recreate"), restore = line.has("--restore");
        if (recreate && restore)
            return ended(wrong_command_line("--recreate and --restore do not go together"), wait);
        if (line.has("--help")) {
            write_output(std::string(kUsage) + kHelp);
            return ended(0, wait);
        }
        if (line.has("--version")) {
            write_output("frustum-sync-guard " FRUSTUM_SYNC_VERSION "\n");
            return ended(0, wait);
        }
        // The first line of every screen names the program and its version.
        write_output("frustum-sync-guard " FRUSTUM_SYNC_VERSION "\n");
        if (line.folder) frustum_sync::files::enter_folder(*line.folder);
        if (frustum_sync::files::working_in_program_folder()) return in_program_folder(wait);
        guard::warn_about_old_programs();
        if (restore) return ended(guard::run_restore(progress), wait);
        return ended(guard::run_guarded(progress, recreate), wait);
    } catch (const frustum_sync::Failure& failure) {
        return ended(failed(progress, failure.what()), wait);
    } catch (const std::bad_alloc&) {
        return ended(failed(progress, "not enough memory"), wait);
    } catch (const std::exception& unexpected) {
        return ended(failed(progress, unexpected.what()), wait);
    }
}
