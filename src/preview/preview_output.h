// Where the preview's words go: standard output for the report, standard error
// for a diagnostic. Text is UTF-8 with LF line ends.
//
// Every line the preview prints passes through these two functions, which hand
// it to the console writer of console/console.h, the one frustum-sync's diagnostic
// uses: characters for a Windows console, the UTF-8 bytes anywhere else, each
// LF written as the platform's line end.
#pragma once

#include <string_view>

namespace frustum_sync::preview {

// Each returns false when the stream refused the text (a full disk, a closed
// pipe); what followed the refused line is not written.
bool write_output(std::string_view utf8);
bool write_error(std::string_view utf8);

// A program's diagnostic, "<program>: error: <message>", for a person: on a
// screen (console::is_screen) wrapped to report lines as the report wraps
// them, the view-group file's path and the working folder's never broken;
// anywhere else the one line of console::write_diagnostic, byte for byte.
// Without memory to wrap it, the one line too. `lead`: words that come before
// the message in the same line.
void write_diagnostic(std::string_view program, std::string_view message) noexcept;
void write_diagnostic(std::string_view program, std::string_view lead,
                      std::string_view message) noexcept;

} // namespace frustum_sync::preview
