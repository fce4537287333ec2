// frustum-sync-guard --restore: puts a copy kept in backup/ back in place of
// the view-group file.
//
// It lists the copies (backups.h), each with its date and time and how many
// views its managed group holds, read one at a time and kept no longer than
// its row; a link or anything else that is not a regular file is listed as
// such and cannot be chosen. It asks for a number (an empty line takes the
// newest), reads the chosen copy alone, and then makes one change with a copy
// (change_with_copy.h): it checks that the file still holds what it held when
// the list was shown, keeps a copy of it (unless it is missing), and writes
// the chosen copy's bytes over it through the save of frustum-sync. It works
// whether or not the file is there or can be loaded.
#pragma once

#include "guard/guarded_run.h"

namespace frustum_sync::guard {

// Returns kDone when a copy was put back, kDeclined when none was chosen;
// throws Failure when there is no copy or the restore fails (`progress` then
// tells close_failed how far it came).
int run_restore(GuardProgress& progress);

} // namespace frustum_sync::guard
