#include "guard/change_with_copy.h"

#include <vector>

#include "guard/backups.h"
#include "preview/preview_output.h"
#include "preview/report_text.h"

namespace frustum_sync::guard {

void change_with_copy(GuardProgress& progress, const CopyChange& change) {
    // From the check to the end of the pruning, no other guard changes the
    // file; one that changed it while this one waited for its answer is caught
    // by the check.
    take_change_lock(progress);
    change.check_unchanged();
    progress.before = change.before;
    if (change.before) progress.copy = keep_copy(*change.before);
    progress.saving = true;
    change.save();
    progress.saving = false;
    progress.saved = true;
    std::vector<std::string> kept;
    if (!progress.copy.empty()) kept.push_back(progress.copy);
    if (!change.put_back.empty()) kept.push_back(change.put_back);
    const std::optional<std::string> warning = remove_old_copies(kept);
    progress.lock.reset();
    if (warning) tell_changed(preview::wrapped(*warning) + "\n");
}

} // namespace frustum_sync::guard
