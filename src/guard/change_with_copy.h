// The one change of the view-group file that the guard makes, for the guarded
// run, the guarded start over and the restore alike: check that the file
// still holds what the run read, keep what it holds as a copy, save, remove
// the copies beyond the newest, and leave in GuardProgress what a failure
// left.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "guard/guarded_run.h"

namespace frustum_sync::guard {

struct CopyChange {
    // Throws Failure, in the words the run gives, when what the run read has
    // changed since; the first step, before anything is written.
    std::function<void()> check_unchanged;
    // What the view-group file holds, to keep as the copy; nothing when there
    // is no file, and then no copy either.
    std::optional<std::string> before;
    // Saves the view-group file.
    std::function<void()> save;
    // The path of the copy this run puts back, if it puts one back: it stays
    // whatever its age.
    std::string put_back;
};

// Makes `change`. Throws Failure from the check, the copy or the save;
// `progress` then says how far it came (guarded_run.h). A failure to remove
// old copies after the save fails nothing: its warning line is written, and
// every copy stays as it was.
void change_with_copy(GuardProgress& progress, const CopyChange& change);

} // namespace frustum_sync::guard
