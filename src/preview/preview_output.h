// Where the preview's words go: standard output for the report, standard error
// for a diagnostic. Text is UTF-8 with LF line ends.
//
// Every line the preview prints passes through these two functions, so the one
// place that knows how to reach a console is here. On Windows a stream that is
// a console gets the text as UTF-16 (WriteConsoleW), so that names and values
// outside ASCII look right whatever the console's code page; a stream that is
// a file or a pipe gets the UTF-8 bytes through the C library, with the same
// line ends as frustum-sync's own diagnostic. Elsewhere the bytes go out as
// they are.
#pragma once

#include <string_view>

namespace frustum_sync::preview {

void write_output(std::string_view utf8);
void write_error(std::string_view utf8);

} // namespace frustum_sync::preview
