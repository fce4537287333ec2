// The guarded run of frustum-sync-guard: one load, one report, one answer,
// one save.
//
// run_guarded builds the new document once, by the run's own code, and shows
// the preview's report of it (preview/preview.h). When a run would change the
// file it asks; on a yes it checks that the view-group file and every frustum
// file still hold the bytes it read and that data/ lists the same names, keeps
// the bytes it loaded as a numbered copy (backups.h), and saves the very
// document it showed through the save of frustum-sync: one change with a copy
// (change_with_copy.h).
//
// A failure passes out as Failure; the program entry then hands it to
// close_failed, which tells from `progress` how far the run had come and ends
// the screen accordingly.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "files/change_lock.h"
#include "preview/preview.h"

namespace frustum_sync::guard {

// Exit statuses of the guard.
inline constexpr int kDone = 0;
inline constexpr int kFailed = 1;
inline constexpr int kWrongCommandLine = 2;
inline constexpr int kDeclined = 3;

// The last line of every outcome that leaves the view-group file as it was.
inline constexpr std::string_view kNotChanged = "ViewGroups.xml was not changed.\n";

// How far a guarded run has come.
struct GuardProgress {
    std::optional<preview::Preview> preview;
    bool reported = false; // the report is on screen
    // What the view-group file held when the save began (nothing: no file).
    std::optional<std::string> before;
    std::string copy;    // the copy made for the save, once it is made
    bool saving = false; // the save has begun
    bool saved = false;  // the file holds its new content: what fails after that fails no change
    // The change lock (take_change_lock), from just before the check of what
    // was read until the old copies are pruned; close_failed lets go of it.
    std::optional<files::ChangeLock> lock;
};

// Runs the guarded update (`recreate`: the guarded start over) in the working
// folder and returns the exit status of an outcome that is no failure.
int run_guarded(GuardProgress& progress, bool recreate);

// Ends the screen of a run that failed with `message` and returns its exit
// status, letting go of the change lock. Throws nothing but std::bad_alloc.
int close_failed(GuardProgress& progress, std::string_view message);

// Takes the change lock of the view-group file into `progress`: one guard at a
// time changes it (a run, a start over or a restore), and none holds it while
// waiting for an answer or a key. Throws Failure, with nothing written, when
// another guard holds it for ChangeLock::kWaitSeconds.
void take_change_lock(GuardProgress& progress);

// Writes `text` (the report's lines, the question, a list) to standard output
// before a change: throws Failure when standard output refuses it, so that
// nothing is changed that the person was not shown or asked.
void show(std::string_view text);

// The closing lines after a change, on standard output; when standard output
// refuses them, on standard error with its reason, so that the person still
// learns that the file was changed. The change stands either way.
void tell_changed(std::string_view lines);

// When the working folder holds programs of the package at its top level
// (left there by unzipping a new version over an older one, which kept them
// there instead of in programs\), says to delete them: a double-click on
// one runs without a report, a question or a copy.
void warn_about_old_programs();

// Asks `question` with the answer that an empty line gives: "[Y/n]" when it
// is yes, "[y/N]" when it is no. "y" and "yes" in any letter case are yes;
// any other text, and the end of the input, are no.
bool ask(std::string_view question, bool empty_means_yes);

} // namespace frustum_sync::guard
