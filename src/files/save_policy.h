// The save's policy: replacing a file's content so that it is never left
// half-written, the same on every platform, over the pieces of
// replaceable_file.h.
//
// replace_file_content puts the bytes of `content` into the file at `path`
// (created if missing). The file must be writable and must be a regular file:
// otherwise this fails before anything is written anywhere. A symbolic link at
// `path` stays a link and its target gets the new content. Who may read the
// file never changes: its owner, group, permission bits, ACL and attributes
// stay as they were, and setuid and setgid never come onto a file whose owner
// or group differs from the old one's.
//
// The bytes go into a temporary file in the same folder, flushed to disk,
// which then takes the old file's place in one step. Where the platform allows
// it, the temporary file has no name until just before that step, so a run
// that is killed leaves nothing behind.
//
// Only when the folder refuses a new file for lack of permission (while the
// file itself is writable), a sticky folder refuses the replacement, or a new
// file could not be given the old file's owner and group (known beforehand
// when the user is not root and the file is another user's or its group is
// not one of the user's; found by the save when the system refuses root the
// change) is the file rewritten in place, which keeps all of them: its new
// size is counted first (FileContent::size), the room for it is reserved
// without changing the file's length, and only then is the file overwritten
// and cut to the new length, with interruption signals held off meanwhile. Any other
// reason for not getting a temporary file (no space, no file handle, a quota,
// an I/O error) fails with the old file untouched.
//
// Throws Failure naming `path` with the system's reason. A failure leaves the
// old file complete, except a failure in the middle of an in-place rewrite,
// whose diagnostic says so.
#pragma once

#include <cstdint>
#include <string>

#include "files/byte_sink.h"

namespace frustum_sync::files {

void replace_file_content(const std::string& path, const FileContent& content);

// What replace_file_content would do with `size` bytes for `path`, found out
// by the save's own steps, with the same calls, up to the first one that would
// change the disk; the steps after it (making the temporary file, putting it in
// the file's place) are predicted by rules kept beside each of them. Creates,
// writes and removes nothing. Throws Failure with the diagnostic a run would
// give where the save would fail; running out of memory is no prediction and
// goes on as std::bad_alloc.
struct SaveForecast {
    bool in_place = false; // rewritten in place rather than replaced
    // What was found about the file's folder and the file, in words that
    // follow the caller's own name of the file: "its folder takes a new
    // file", or why the file is rewritten in place.
    std::string said;
    std::uint64_t names = 1; // names the file has (hard links)
};
SaveForecast forecast_file_replacement(const std::string& path, std::uint64_t size);

} // namespace frustum_sync::files
