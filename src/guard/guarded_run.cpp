/*
 * Carries a guarded run from the report through the question to the save, and closes the screen of
 * a run that failed. run_guarded builds and shows the report, ends early when the bytes would be
 * the same or the answer is no, and otherwise hands change_with_copy a check and a save that both
 * work on the preview already shown. Progress lives in the caller's GuardProgress, so it outlives
 * an exception, and close_failed picks its closing words from it. Output before the change goes
 * through show, where a refusal stops the run; after the change tell_changed only reports a
 * refusal, because the file is already changed.
 */
#include "guard/guarded_run.h"

#include <algorithm>
#include <vector>

#include "common/failure.h"
#include "console/console.h"
#include "console/console_input.h"
#include "files/input_file.h"
#include "files/presence.h"
#include "files/program_folder.h"
#include "guard/backups.h"
#include "guard/change_with_copy.h"
#include "guard/what_to_do.h"
#include "guard/whole_file.h"
#include "preview/preview_output.h"
#include "preview/report_text.h"
#include "preview/traps.h"
#include "run/update_run.h"
#include "text/characters.h"

namespace frustum_sync::guard {
namespace {

using preview::write_error;
using preview::write_output;

// What changed since the run read it, in words; nothing when everything
// still holds what was read.
std::optional<std::string> changed_since_read(const preview::Preview& shown) {
    const preview::RunRecord& record = shown.record();
    const std::string view_groups = view_groups_file_path();
    // Whole contents are compared, not times or sizes, so a file rewritten with the same bytes
    // counts as unchanged.
    if (read_whole_file(view_groups) != record.view_group_bytes_read)
        return shown_path(view_groups);
    // This loop covers only the files whose bytes the run recorded. A file added to the folder
    // since then has no entry here and shows up only in the comparison of names below.
    for (const auto& [path, bytes] : record.frustum_bytes_read)
        if (read_whole_file(path) != bytes) return shown_path(path);
    // Both lists are sorted copies, so the same names listed in another order are no change: b, a
    // then and a, b now compare equal, while an added, removed or renamed entry makes them differ.
    std::vector<std::string> then = shown.data_names();
    std::vector<std::string> now = preview::list_data_folder();
    std::sort(then.begin(), then.end());
    std::sort(now.begin(), now.end());
    if (now != then) return "the list of names in " + shown_path(dataPath);
    return std::nullopt;
}

// The diagnostic (wrapped on a screen, one line elsewhere), then what to do
// about it when the guide's Troubleshooting table lists the failure.
void write_error_line(std::string_view message) {
    preview::write_diagnostic("frustum-sync-guard", message);
    // The advice is looked up with the bare message, before any program name or wrapping is added,
    // because the patterns must match the text from its first character to its last.
    if (const std::optional<std::string_view> advice = what_to_do(message))
        write_output(preview::wrapped("What to do: " + std::string(*advice)) + "\n");
}

} // namespace

void take_change_lock(GuardProgress& progress) {
    // The lock is built inside progress so that it stays held after this function returns, and is
    // still there for close_failed when a later step throws.
    progress.lock.emplace(view_groups_file_path());
    if (progress.lock->held()) return;
    // Emptied before the throw, so that a lock in progress always means one that is held when this
    // function ends.
    progress.lock.reset();
    throw Failure("another frustum-sync-guard is changing ViewGroups.xml; nothing was written: "
                  "run this one again once that one has ended");
}

void show(std::string_view text) {
    if (!write_output(text))
        throw Failure("cannot write to standard output: " + files::describe_last_system_error() +
                      "; ViewGroups.xml was not changed");
}

void tell_changed(std::string_view lines) {
    if (write_output(lines)) return;
    // Taken before the next write, which could replace the last system error with its own.
    const std::string reason = files::describe_last_system_error();
    write_error("frustum-sync-guard: warning: standard output refused the closing lines (" +
                reason + "); they were:\n" + std::string(lines));
}

void warn_about_old_programs() {
    // The running program's own folder holds programs by right: they are
    // never left over there.
    if (files::working_in_program_folder()) return;
    // The names carry no folder, so they are looked up in the working folder; the program entry
    // therefore calls this after it has entered the folder given with --folder.
    std::vector<std::string> found;
    for (const char* program : {"frustum-sync.exe", "frustum-sync-preview.exe",
                                "frustum-sync-recreate.exe", "frustum-sync-guard.exe"})
        if (files::is_present(program)) found.push_back(program);
    if (found.empty()) return;
    show(preview::wrapped("warning: " + preview::listed(found, found.size()) +
                          (found.size() == 1 ? " is" : " are") +
                          " left in this folder from an older version of the package: "
                          "delete " +
                          (found.size() == 1 ? "it" : "them") +
                          ", so that no double-click runs a program without its report "
                          "and question; the programs are in the folder programs now.") +
         "\n\n");
}

bool ask(std::string_view question, bool empty_means_yes) {
    show(std::string(question) + (empty_means_yes ? " [Y/n] " : " [y/N] "));
    const std::optional<std::string> answer = console::read_line();
    // A console shows the line end typed; otherwise the next line starts here.
    if (!answer || !console::input_is_console()) show("\n");
    // Tested before the empty line: the end of the input is a no even where an empty line means
    // yes, so a run without anyone to answer changes nothing.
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
    // The preview is made in place inside progress, not as a local, because close_failed still
    // needs it for the failed report once an exception has left this function.
    preview::Preview& shown = progress.preview.emplace(options);
    shown.run();
    // Reached only when the report ran to its end. A throw from run() leaves this false, which
    // sends close_failed to the failed report.
    progress.reported = true;

    // With nothing to change there is no question, no lock and no copy, and the status is kDone
    // even when warnings stand.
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

    show("\nOn a yes, ViewGroups.xml as it is now is kept in backup\\ first.\n");
    // Warnings turn the default round: without them an empty line changes the file, with them it
    // takes a typed yes.
    if (!ask("Change ViewGroups.xml as shown above?", !shown.warned())) {
        write_output(kNotChanged);
        return kDeclined;
    }
    // The lambdas hold references to locals and to the preview in progress, which is sound because
    // they are run before this call returns. The save writes the document the report was made from
    // and builds nothing anew, so the check has to pass first for the report to be still true.
    change_with_copy(
        progress,
        {[&] {
             if (const std::optional<std::string> changed = changed_since_read(shown))
                 throw Failure(*changed + " changed while the report was on screen, so the "
                                          "report no longer shows what a run writes; nothing "
                                          "was written: run it again to see the new report");
         },
         shown.record().view_group_bytes_read,
         [&] { viewgroups::save_view_group_file(shown.built().document, view_groups_file_path()); },
         {}});
    tell_changed("ViewGroups.xml was changed. " + kept_in(progress.copy));
    return kDone;
}

int close_failed(GuardProgress& progress, std::string_view message) {
    // The lock is held through what this reads and removes, and let go of
    // before the program waits for a key.
    const std::optional<files::ChangeLock> lock = std::move(progress.lock);
    // Moving out of an optional leaves it engaged, so this reset is what makes progress.lock
    // empty. The lock itself is now the local one and is released on return.
    progress.lock.reset();
    // A restore never sets progress.preview, so its failures pass by this branch and are told by
    // the flags below.
    if (progress.preview && !progress.reported) {
        // The report shows what the run did up to its failure.
        const bool at_save = progress.preview->failed_at_save();
        write_output(progress.preview->failed_report(std::string(message)));
        // The prefix comes before the text that is matched for advice. A pattern that begins with
        // "*" still matches behind it; one that begins with fixed text does not.
        write_error_line(at_save ? "a run would fail at the save: " + std::string(message)
                                 : std::string(message));
        write_output(kNotChanged);
        return kFailed;
    }
    // Asked before the message is written: once the file holds its new content the run counts as
    // done, with status 0, and the message is not shown.
    if (progress.saved) {
        // The change is made; only removing old copies or the last line failed.
        tell_changed(progress.copy.empty()
                         ? std::string("ViewGroups.xml was changed.\n")
                         : "ViewGroups.xml was changed. " + kept_in(progress.copy));
        return kDone;
    }
    write_error_line(message);
    if (progress.saving) {
        // A throw from the save does not tell what reached the disk, so the file is read again and
        // compared with what it held before. If it held bytes and none can be read now, the two
        // differ and the file is reported as maybe incomplete, with its copy kept.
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
    // Reached when the failure came before the save began, or when the file still equals what it
    // held before; in both cases the line is true.
    write_output(kNotChanged);
    return kFailed;
}

} // namespace frustum_sync::guard
