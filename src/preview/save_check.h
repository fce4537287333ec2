// Whether a run could save the view-group file, found out without writing.
//
// check_save runs the save's own steps in its check mode
// (viewgroups::forecast_file_replacement): the same calls up to the first step
// that would change the disk, and the save's own rules for the steps after it.
// Where a run would fail at the save, it throws the save's own Failure, with the
// diagnostic that run would print. Running out of memory is no prediction: it
// goes on as std::bad_alloc.
#pragma once

#include <cstdint>
#include <string>

namespace frustum_sync::preview {

struct SaveCheck {
    bool in_place = false;   // the file is rewritten where it is, not replaced
    std::string said;        // what was found, in words
    std::uint64_t names = 1; // names the file has (hard links)
};

// For a save of `size` bytes to the file at `path`.
SaveCheck check_save(const std::string& path, std::uint64_t size);

} // namespace frustum_sync::preview
