// The program entry of frustum-sync-preview: reads the options and shows what
// a run of frustum-sync in the working folder would change, writing nothing.
#include <exception>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "common/failure.h"
#include "preview/preview.h"
#include "preview/preview_output.h"
#include "run/console.h"
#include "run/update_run.h"

namespace {

using frustum_sync::preview::write_error;
using frustum_sync::preview::write_output;

constexpr const char* kUsage = "usage: frustum-sync-preview [--diff] [--help] [--version]\n";

std::string help() {
    return std::string(kUsage) +
           "\n"
           "Shows what frustum-sync, run in this folder, would change in\n" +
           frustum_sync::view_groups_file_path() +
           ", and writes nothing anywhere.\n"
           "\n"
           "It runs the same steps as frustum-sync, with the same code, up to the bytes a\n"
           "run would save: it loads the view-group file, finds or would create the view\n"
           "group \"QuarnViewGroup\", lists data/ and reads the frustum files in the same\n"
           "order. Then it prints the mode, the files read, each view's SideAngles,\n"
           "OffsetPBH and OffsetXYZ before and after, and a warning for each outcome that\n"
           "frustum-sync would not mention: files it does not count or never reads, a gap\n"
           "in the numbering, a first run that creates an empty group, a decimal comma,\n"
           "a copied value that is not a number, a group or view renamed by hand, a file\n"
           "without a view, a view without a file, and comments, processing instructions\n"
           "or a document type declaration in the view-group file, which a run drops.\n"
           "\n"
           "  --diff     also print the changes to the view-group file as a unified diff,\n"
           "             lines compared without their line ends, after one line that names\n"
           "             any change of encoding, byte-order mark or line ends\n"
           "  --help     print this help\n"
           "  --version  print the version\n"
           "\n"
           "Whether the view-group file could be saved is checked without writing. A full\n"
           "disk cannot be foreseen, nor (on Windows) the file's access rights or another\n"
           "program that holds the file open: those show only when a run saves.\n"
           "\n"
           "Exit status: 0 when a run would succeed; 1 when it would fail, with\n"
           "frustum-sync's own diagnostic on standard error; 2 for a wrong command line.\n";
}

int wrong_command_line(const std::string& what) {
    write_error("frustum-sync-preview: " + what + "\n" + kUsage);
    return 2;
}

// A run that would fail: what it did up to the failure, then the diagnostic
// that frustum-sync prints for it, word for word.
int report(const std::optional<frustum_sync::preview::Preview>& preview, const char* message) {
    try {
        if (preview) write_output(preview->failed_report());
    } catch (const std::bad_alloc&) {
        // No memory left to put the report together: the diagnostic alone
        // still says why a run would fail.
    }
    frustum_sync::console::write_diagnostic(message);
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    std::optional<frustum_sync::preview::Preview> preview;
    try {
        frustum_sync::preview::PreviewOptions options;
        bool show_help = false, show_version = false;
        for (int i = 1; i < argc; ++i) {
            const std::string_view argument = argv[i];
            if (argument == "--diff")
                options.diff = true;
            else if (argument == "--help")
                show_help = true;
            else if (argument == "--version")
                show_version = true;
            else if (argument.size() > 1 && argument[0] == '-')
                return wrong_command_line("unknown option \"" + std::string(argument) + "\"");
            else
                return wrong_command_line("unexpected argument \"" + std::string(argument) + "\"");
        }
        if (show_help) {
            write_output(help());
            return 0;
        }
        if (show_version) {
            write_output("frustum-sync-preview " FRUSTUM_SYNC_VERSION "\n");
            return 0;
        }
        preview.emplace(options);
        return preview->run();
    } catch (const frustum_sync::Failure& failure) {
        return report(preview, failure.what());
    } catch (const std::bad_alloc&) {
        return report(preview, "not enough memory");
    } catch (const std::exception& unexpected) {
        return report(preview, unexpected.what());
    }
}
