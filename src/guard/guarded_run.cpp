#include "guard/guarded_run.h"

#include <algorithm>
#include <vector>

#include "common/failure.h"
#include "console/console.h"
#include "console/console_input.h"
#include "files/presence.h"
#include "files/program_folder.h"
#include "guard/backups.h"
#include "guard/whole_file.h"
#include "preview/preview_output.h"
#include "preview/report_text.h"
#include "preview/traps.h"
#include "run/update_run.h"
#include "text/characters.h"

namespace frustum_sync::guard {
namespace {

using preview::write_output;

// What changed since the run read it, in words; nothing when everything
// still holds what was read.
std::optional<std::string> changed_since_read(const preview::Preview& shown) {
    const preview::RunRecord& record = shown.record();
    const std::string view_groups = view_groups_file_path();
    if (read_whole_file(view_groups) != record.view_group_bytes_read)
        return shown_path(view_groups);
    for (const auto& [path, bytes] : record.frustum_bytes_read)
        if (read_whole_file(path) != bytes) return shown_path(path);
    std::vector<std::string> then = shown.data_names();
    std::vector<std::string> now = preview::list_data_folder();
    std::sort(then.begin(), then.end());
    std::sort(now.begin(), now.end());
    if (now != then) return "the list of names in " + shown_path(dataPath);
    return std::nullopt;
}

void write_error_line(std::string_view message) {
    console::write_diagnostic("frustum-sync-guard", message);
}

} // namespace

void warn_about_old_programs() {
    // The running program's own folder holds programs by right: they are
    // never left over there.
    if (files::working_in_program_folder()) return;
    std::vector<std::string> found;
    for (const char* program : {"frustum-sync.exe", "frustum-sync-preview.exe",
                                "frustum-sync-recreate.exe", "frustum-sync-guard.exe"})
        if (files::is_present(program)) found.push_back(program);
    if (found.empty()) return;
    write_output(preview::wrapped("warning: " + preview::listed(found, found.size()) +
                                  (found.size() == 1 ? " is" : " are") +
                                  " left in this folder from an older version of the package: "
                                  "delete " +
                                  (found.size() == 1 ? "it" : "them") +
                                  ", so that no double-click runs a program without its report "
                                  "and question; the programs are in the folder programs now.") +
                 "\n\n");
}

bool ask(std::string_view question, bool empty_means_yes) {
    write_output(std::string(question) + (empty_means_yes ? " [Y/n] " : " [y/N] "));
    const std::optional<std::string> answer = console::read_line();
    // A console shows the line end typed; otherwise the next line starts here.
    if (!answer || !console::input_is_console()) write_output("\n");
    if (!answer) return false;
    if (answer->empty()) return empty_means_yes;
    return text::equal_ignoring_ascii_case(*answer, "y") ||
           text::equal_ignoring_ascii_case(*answer, "yes");
}

int run_guarded(GuardProgress& progress, bool recreate) {
    preview::PreviewOptions options;
    options.recreate = recreate;
    options.guarded = true;
    options.caller_keeps_copy = true; // keep_copy, before the save
    preview::Preview& shown = progress.preview.emplace(options);
    shown.run();
    progress.reported = true;

    if (shown.same_bytes()) {
        if (shown.warned())
            write_output("\n" +
                         preview::wrapped("A run would not change ViewGroups.xml, but the "
                                          "warnings above still stand: a view may not get the "
                                          "values you mean. Nothing was written.") +
                         "\n");
        else
            write_output("\nViewGroups.xml is already up to date. Nothing was written.\n");
        return kDone;
    }

    write_output("\nOn a yes, ViewGroups.xml as it is now is kept in backup\\ first.\n");
    if (!ask("Change ViewGroups.xml as shown above?", !shown.warned())) {
        write_output(kNotChanged);
        return kDeclined;
    }
    if (const std::optional<std::string> changed = changed_since_read(shown))
        throw Failure(*changed +
                      " changed while the report was on screen, so the report no longer shows "
                      "what a run writes; nothing was written: run it again to see the new "
                      "report");

    progress.before = shown.record().view_group_bytes_read;
    progress.copy = keep_copy(*progress.before);
    progress.saving = true;
    viewgroups::save_view_group_file(shown.built().document, view_groups_file_path());
    progress.saving = false;
    progress.saved = true;
    remove_old_copies();
    write_output("ViewGroups.xml was changed. " + kept_in(progress.copy));
    return kDone;
}

int close_failed(GuardProgress& progress, std::string_view message) {
    if (progress.preview && !progress.reported) {
        // The report shows what the run did up to its failure.
        const bool at_save = progress.preview->failed_at_save();
        write_output(progress.preview->failed_report(std::string(message)));
        write_error_line(at_save ? "a run would fail at the save: " + std::string(message)
                                 : std::string(message));
        write_output(kNotChanged);
        return kFailed;
    }
    if (progress.saved) {
        // The change is made; only removing old copies or the last line failed.
        write_output(progress.copy.empty()
                         ? std::string("ViewGroups.xml was changed.\n")
                         : "ViewGroups.xml was changed. " + kept_in(progress.copy));
        return kDone;
    }
    write_error_line(message);
    if (progress.saving) {
        const std::optional<std::string> now = bytes_if_readable(view_groups_file_path());
        if (now == progress.before) {
            // The save left the file as it was: the copy made for it goes.
            if (!progress.copy.empty()) remove_copy(progress.copy);
        } else {
            write_output(progress.copy.empty()
                             ? std::string("ViewGroups.xml may be incomplete.\n")
                             : "ViewGroups.xml may be incomplete. " + kept_in(progress.copy));
            return kFailed;
        }
    }
    write_output(kNotChanged);
    return kFailed;
}

} // namespace frustum_sync::guard
