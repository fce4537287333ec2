// Whether anything is at a path, told apart from a system that cannot say.
//
// is_present asks the system for the status of `path`, following symbolic
// links. It answers false only when the system says that nothing is there: no
// such entry, or a part of the path that is not a folder (a symbolic link
// whose target is missing is such a case). Any other error means that the
// system could not answer, and guessing "not there" would make a run drop or
// leave behind views while reporting success: a folder that may be listed but
// not searched, an I/O error, a loop of symbolic links, a network folder gone.
// Then is_present throws Failure "<path>: cannot find out whether the file is
// there: <the system's reason>".
//
// error_means_absent is the one place that sorts the platform's errors into
// these two kinds.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace frustum_sync::files {

// The error code of a failed status query: errno on POSIX systems, the code of
// GetLastError on Windows.
using StatusError = unsigned long;

// True when `error`, from the status query of a path, means that nothing is
// there; false when the query could not answer.
bool error_means_absent(StatusError error);

// Whether anything is at `path`, following symbolic links. Throws Failure
// naming the path when the system cannot tell.
bool is_present(const std::string& path);

// What is at a path itself, a symbolic link not followed: what `kind` says,
// or, when the system could not tell (any error but one that
// error_means_absent takes for "nothing there"), unknown with the system's
// reason. Throws nothing but std::bad_alloc.
struct EntryStatus {
    enum class Kind { absent, regular_file, folder, link, other, unknown };
    Kind kind = Kind::unknown;
    std::uint64_t size = 0; // a regular file's size
    std::string reason;     // unknown: the system's reason, in words
};
EntryStatus entry_status(const std::string& path);

// Whether the entry name `listed`, as a folder listing gives it, is what
// is_present finds when asked for the name `wanted` in that folder: the same
// name, and on Windows also one that differs only in ASCII letter case.
bool finds_entry(std::string_view listed, std::string_view wanted);

} // namespace frustum_sync::files
