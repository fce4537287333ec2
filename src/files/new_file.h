// A file made under a name that nothing has yet, never in place of another:
// the save of the copies that the guard keeps.
//
// make_new_file writes `bytes` into a file of `folder` that has no name yet,
// or else one under a temporary name of its own, flushes it to disk, and only
// then gives it `name`, in one step that fails when anything has that name
// already. So whatever ends the run, `name` is either missing or holds all of
// `bytes`. On POSIX systems the folder is then flushed too, so that the new
// name is on disk before the call returns. The file is made with the
// permissions a new file of this user gets in `folder`.
//
// The temporary names have the form of the save's temporary files beside the
// file `name` (replaceable_file.h): the sweep, remove_leftovers_in, removes
// what a killed run left under such a name, by the save's rules: a name of
// that form, a regular file of the user who runs it, and no live run's file.
#pragma once

#include <string>
#include <string_view>

namespace frustum_sync::files {

struct NewFileResult {
    enum class Outcome { made, name_taken, failed };
    Outcome outcome = Outcome::failed;
    bool for_permission = false; // failed: the folder does not let this user add a file
    std::string reason;          // failed: the system's reason, in words
};

// Makes the file `name` in `folder` holding `bytes`. name_taken when
// something has that name already (then nothing is left of this call);
// failed, with the reason, when the file cannot be made (nothing is left
// either, but a temporary file that a kill or a failed removal left behind
// for the sweep). Throws nothing but std::bad_alloc.
NewFileResult make_new_file(const std::string& folder, const std::string& name,
                            std::string_view bytes);

// Removes from `folder` the temporary files that killed saves left beside the
// files whose names `owned` accepts. `owned` gets the part of the temporary
// name that names that file: the whole name on POSIX systems, the name
// without its extension on Windows. Never fails: what cannot be removed
// stays.
void remove_leftovers_in(const std::string& folder, bool (*owned)(std::string_view name));

} // namespace frustum_sync::files
