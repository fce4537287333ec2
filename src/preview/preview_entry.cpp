// The program entry of frustum-sync-preview: reads the options and shows what
// a run of frustum-sync in the working folder would change, writing nothing.
#include <algorithm>
#include <exception>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/failure.h"
#include "console/console.h"
#include "console/console_input.h"
#include "files/input_file.h"
#include "files/working_folder.h"
#include "preview/command_line.h"
#include "preview/preview.h"
#include "preview/preview_output.h"
#include "preview/report_text.h"
#include "run/update_run.h"
#include "viewgroups/managed_group.h"

namespace {

using frustum_sync::preview::write_error;
using frustum_sync::preview::write_output;
using frustum_sync::viewgroups::kFrustumElements;
using frustum_sync::viewgroups::kGroupName;

constexpr const char* kUsage =
    "usage: frustum-sync-preview [--folder FOLDER] [--diff|--diff=short]\n"
    "                            [--recreate] [--status] [--wait] [--help|--version]\n";

// The paths in it as the report shows them.
std::string help() {
    const std::string data = frustum_sync::preview::screen_path(frustum_sync::dataPath);
    return std::string(kUsage) +
           "\n"
           "Shows what frustum-sync, run in this folder, would change in\n  " +
           frustum_sync::preview::screen_path(frustum_sync::view_groups_file_path()) +
           "\nand writes nothing anywhere.\n"
           "\n"
           "It runs the same steps as frustum-sync, with the same code, up to the bytes a\n"
           "run would save: it loads the view-group file, finds or would create the view\n"
           "group \"" +
           std::string(kGroupName) + "\", lists " + data +
           " and reads the frustum files in the same\n"
           "order. Then it prints the mode, the files read, each view's " +
           std::string(kFrustumElements[0]) + ",\n" + std::string(kFrustumElements[1]) + " and " +
           std::string(kFrustumElements[2]) +
           " before and after, and a warning for each outcome that\n"
           "frustum-sync would not mention: files it does not count or never reads, a gap\n"
           "in the numbering, a first run that creates an empty group, a decimal comma,\n"
           "a copied value that is not a number, a group or view renamed by hand, a file\n"
           "without a view, a view without a file, and comments, processing instructions\n"
           "or a document type declaration in the view-group file, which a run drops.\n"
           "\n"
           "  --folder FOLDER  work in FOLDER, the folder that holds " +
           data +
           "; without it,\n"
           "             the working folder\n"
           "  --diff     also print one line per element that a run changes, then the\n"
           "             changes to the view-group file as a unified diff, lines compared\n"
           "             without their line ends, after one line that names any change of\n"
           "             encoding, byte-order mark or line ends\n"
           "  --diff=short\n"
           "             the same for a person on a console: a changed line longer than\n"
           "             79 columns shows only its changed stretches, each with some text\n"
           "             around it and \"...\" where the line goes on, the removed text on\n"
           "             a \"-\" line and the added text on a \"+\" line\n"
           "  --recreate show what frustum-sync-recreate would do instead: replace the\n"
           "             group by a new one built from " +
           data +
           " as a first run builds it;\n"
           "             it warns about everything of the old group that is dropped\n"
           "  --status   end with a status that also tells what a successful run would\n"
           "             do (see below)\n"
           "  --wait     wait for a key before ending, when run in a console window\n"
           "  --help     print this help\n"
           "  --version  print the version\n"
           "\n"
           "Whether the view-group file could be saved is checked without writing, by the\n"
           "save's own steps up to the first one that would change the disk. A full\n"
           "disk cannot be foreseen: it shows only when a run saves.\n"
           "\n"
           "Exit status: 0 when a run would succeed; 1 when it would fail, with\n"
           "frustum-sync's own diagnostic on standard error, or when the report cannot be\n"
           "written or memory runs out, with one line of this program's own; 2 for a\n"
           "wrong command line.\n"
           "With --status, the first that applies: 1 a run would fail; 2 a wrong command\n"
           "line; 3 a run would write exactly the bytes the file holds now; 4 a run would\n"
           "change the file and the report has warnings; 0 a run would change the file\n"
           "and there are no warnings.\n";
}

// With --status: what a run that would succeed would do to the file.
constexpr int kSameBytes = 3;
constexpr int kChangesWithWarnings = 4;

int wrong_command_line(const std::string& what) {
    write_error("frustum-sync-preview: " + what + "\n" + kUsage);
    return 2;
}

// The preview's own failure, not a run's: its diagnostic (one line but on a
// console), status 1.
int failed_itself(std::string_view message) {
    frustum_sync::preview::write_diagnostic("frustum-sync-preview", message);
    return 1;
}

// Text that the preview was asked for (the help, the version): status 0 once
// it is written, 1 when standard output refuses it.
int printed(std::string_view text) {
    if (write_output(text)) return 0;
    return failed_itself(std::string(frustum_sync::preview::kReportNotWritten) + ": " +
                         frustum_sync::files::describe_last_system_error());
}

// A run that would fail: what it did up to the failure, then the diagnostic
// that frustum-sync prints for it, word for word.
int report(const std::optional<frustum_sync::preview::Preview>& preview, const char* message) {
    try {
        if (preview) write_output(preview->failed_report(message));
    } catch (const std::bad_alloc&) {
        // No memory left to put the report together: the diagnostic alone
        // still says why a run would fail.
    }
    if (preview)
        frustum_sync::preview::write_diagnostic("frustum-sync", message);
    else // before any run: the preview's own failure (its folder)
        frustum_sync::preview::write_diagnostic("frustum-sync-preview", message);
    return 1;
}

// A run that would fail at the save, as the save check found: the report up to
// the save, then the save's own reason.
int report_save(const frustum_sync::preview::Preview& preview, const char* message) {
    try {
        write_output(preview.failed_report(message));
    } catch (const std::bad_alloc&) {
        // As above: the diagnostic alone still says why.
    }
    frustum_sync::preview::write_diagnostic("frustum-sync-preview",
                                            "a run would fail at the save: ", message);
    return 1;
}

} // namespace

// The exit status, after the key that closes the window when asked to wait.
int ended(int status, bool wait) {
    frustum_sync::console::close_window(wait);
    return status;
}

int main(int argc, char** argv) {
    std::optional<frustum_sync::preview::Preview> preview;
    bool wait = false;
    try {
        frustum_sync::preview::PreviewOptions options;
        const std::vector<std::string> arguments =
            frustum_sync::console::program_arguments(argc, argv);
        // Every end waits when asked to, a wrong command line's too: a file
        // dropped on a launcher comes after its --wait, and its message must
        // stay on screen until it is read.
        wait = std::find(arguments.begin(), arguments.end(), "--wait") != arguments.end();
        const frustum_sync::preview::CommandLine line = frustum_sync::preview::read_command_line(
            arguments,
            {"--diff", "--diff=short", "--recreate", "--status", "--wait", "--help", "--version"});
        if (line.wrong) return ended(wrong_command_line(*line.wrong), wait);
        options.short_diff = line.has("--diff=short");
        options.diff = line.has("--diff") || options.short_diff;
        options.recreate = line.has("--recreate");
        const bool status = line.has("--status");
        if (line.has("--help")) return ended(printed(help()), wait);
        if (line.has("--version"))
            return ended(printed("frustum-sync-preview " FRUSTUM_SYNC_VERSION "\n"), wait);
        if (line.folder) frustum_sync::files::enter_folder(*line.folder);
        preview.emplace(options);
        const int outcome = preview->run();
        if (!status || outcome != 0) return ended(outcome, wait);
        if (preview->same_bytes()) return ended(kSameBytes, wait);
        return ended(preview->warned() ? kChangesWithWarnings : 0, wait);
    } catch (const frustum_sync::Failure& failure) {
        if (preview && preview->failed_itself()) return ended(failed_itself(failure.what()), wait);
        if (preview && preview->failed_at_save())
            return ended(report_save(*preview, failure.what()), wait);
        return ended(report(preview, failure.what()), wait);
    } catch (const std::bad_alloc&) {
        // The preview's own lack of memory says nothing about a run: no report.
        return ended(failed_itself("not enough memory"), wait);
    } catch (const std::exception& unexpected) {
        return ended(report(preview, unexpected.what()), wait);
    }
}
