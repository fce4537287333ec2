// The program entry of frustum-sync-preview: reads the options and shows what
// a run of frustum-sync in the working folder would change, writing nothing.
#include <exception>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "common/failure.h"
#include "console/console.h"
#include "files/input_file.h"
#include "preview/preview.h"
#include "preview/preview_output.h"
#include "preview/report_text.h"
#include "run/update_run.h"
#include "viewgroups/managed_group.h"

namespace {

using frustum_sync::preview::in_quotes;
using frustum_sync::preview::write_error;
using frustum_sync::preview::write_output;
using frustum_sync::viewgroups::kFrustumElements;
using frustum_sync::viewgroups::kGroupName;

constexpr const char* kUsage =
    "usage: frustum-sync-preview [--diff] [--recreate] [--status] [--help|--version]\n";

std::string help() {
    return std::string(kUsage) +
           "\n"
           "Shows what frustum-sync, run in this folder, would change in\n  " +
           frustum_sync::view_groups_file_path() +
           "\nand writes nothing anywhere.\n"
           "\n"
           "It runs the same steps as frustum-sync, with the same code, up to the bytes a\n"
           "run would save: it loads the view-group file, finds or would create the view\n"
           "group \"" +
           std::string(kGroupName) +
           "\", lists data/ and reads the frustum files in the same\n"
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
           "  --diff     also print one line per element that a run changes, then the\n"
           "             changes to the view-group file as a unified diff, lines compared\n"
           "             without their line ends, after one line that names any change of\n"
           "             encoding, byte-order mark or line ends\n"
           "  --recreate show what frustum-sync-recreate would do instead: replace the\n"
           "             group by a new one built from data/ as a first run builds it;\n"
           "             it warns about everything of the old group that is dropped\n"
           "  --status   end with a status that also tells what a successful run would\n"
           "             do (see below)\n"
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

// The preview's own failure, not a run's: one line, status 1.
int failed_itself(std::string_view message) {
    write_error("frustum-sync-preview: error: ");
    frustum_sync::console::write_escaped(frustum_sync::console::Stream::error, message);
    write_error("\n");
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
    frustum_sync::console::write_diagnostic(message);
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
    write_error("frustum-sync-preview: error: a run would fail at the save: ");
    frustum_sync::console::write_escaped(frustum_sync::console::Stream::error,
                                         message); // a path may hold a line end
    write_error("\n");
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    std::optional<frustum_sync::preview::Preview> preview;
    try {
        frustum_sync::preview::PreviewOptions options;
        bool show_help = false, show_version = false, status = false;
        for (int i = 1; i < argc; ++i) {
            const std::string_view argument = argv[i];
            if (argument == "--diff")
                options.diff = true;
            else if (argument == "--recreate")
                options.recreate = true;
            else if (argument == "--status")
                status = true;
            else if (argument == "--help")
                show_help = true;
            else if (argument == "--version")
                show_version = true;
            else if (argument.size() > 1 && argument[0] == '-')
                return wrong_command_line("unknown option " + in_quotes(argument));
            else
                return wrong_command_line("unexpected argument " + in_quotes(argument));
        }
        if (show_help) return printed(help());
        if (show_version) return printed("frustum-sync-preview " FRUSTUM_SYNC_VERSION "\n");
        preview.emplace(options);
        const int outcome = preview->run();
        if (!status || outcome != 0) return outcome;
        if (preview->same_bytes()) return kSameBytes;
        return preview->warned() ? kChangesWithWarnings : 0;
    } catch (const frustum_sync::Failure& failure) {
        if (preview && preview->failed_itself()) return failed_itself(failure.what());
        if (preview && preview->failed_at_save()) return report_save(*preview, failure.what());
        return report(preview, failure.what());
    } catch (const std::bad_alloc&) {
        // The preview's own lack of memory says nothing about a run: no report.
        return failed_itself("not enough memory");
    } catch (const std::exception& unexpected) {
        return report(preview, unexpected.what());
    }
}
