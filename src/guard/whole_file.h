// Whole files that the guard writes (a copy put back over the view-group
// file; the copies in backup/ have a save of their own, files/new_file.h) and
// reads back to compare, by the project's own file code.
//
// write_whole_file puts `bytes` into the file at `path` through the save that
// frustum-sync uses for the view-group file: a temporary file beside it,
// completed and flushed, then put in its place in one step; the file's owner
// and permissions are kept when it was there. Throws Failure naming the path,
// with the system's reason.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "files/input_file.h"

namespace frustum_sync::guard {

void write_whole_file(const std::string& path, std::string_view bytes);

// The bytes the file at `path` holds now, or nothing when nothing is there.
// Throws Failure naming the path, with the system's reason, when it cannot be
// read, and std::bad_alloc without the memory for it: neither is taken for a
// change of the file.
std::optional<std::string> read_whole_file(const std::string& path);

// The rest of the open `file`, read to its end. Throws Failure naming its path
// when a read fails, and std::bad_alloc without the memory for it.
std::string whole_content(files::InputFile& file);

// The same, for the end of a run that failed, where nothing may throw
// Failure: nothing also when the file cannot be read.
std::optional<std::string> bytes_if_readable(const std::string& path);

// `path`, UTF-8 text as the programs hold paths, as a path of the platform.
std::filesystem::path utf8_path(const std::string& path);

// `path` (relative to the working folder, or absolute) in full, with the
// platform's separators, as a person reads it.
std::string shown_path(const std::string& path);

// The closing line that names the copy kept before a change, with the copy's
// path alone on a line of its own, in quotes, so that a console never breaks
// it and it can be copied whole.
std::string kept_in(const std::string& copy);

} // namespace frustum_sync::guard
