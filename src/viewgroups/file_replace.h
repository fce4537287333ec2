// Replacing a file's content so that it is never left half-written.
//
// replace_file_content writes `bytes` as the new content of the file at `path`:
// into a temporary file in the same folder, flushed to disk, which then takes
// the old file's place in one step. A symbolic link at `path` stays and its
// target gets the new content; the file's permission bits stay as they were.
// The file must be writable: if it cannot be opened for writing, this fails
// before anything is written. If no temporary file can be made in the folder
// (while the file itself is writable), the file is rewritten in place instead.
// Throws Failure naming `path`; no temporary file outlives a failure.
//
// The content can also come in pieces: `content` is called once, after the
// file has been opened for writing, and hands each piece in order to the
// function it is given, which writes it out at once. A large content thus
// never has to be held whole in memory.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace frustum_sync::viewgroups {

using ContentPieceWriter = std::function<void(std::string_view piece)>;
using ContentWriter = std::function<void(const ContentPieceWriter& write)>;

void replace_file_content(const std::string& path, const ContentWriter& content);

void replace_file_content(const std::string& path, std::string_view bytes);

} // namespace frustum_sync::viewgroups
