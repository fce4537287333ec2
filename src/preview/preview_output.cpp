#include "preview/preview_output.h"

#include "console/console.h"

namespace frustum_sync::preview {
namespace {

// Writes the text line by line, each LF as the platform's line end, through
// the one console writer that frustum-sync's diagnostic uses too.
bool write_lines(console::Stream stream, std::string_view utf8) {
    while (!utf8.empty()) {
        const std::size_t end = utf8.find('\n');
        if (end == std::string_view::npos) return console::write(stream, utf8);
        if (!console::write(stream, utf8.substr(0, end)) ||
            !console::write(stream, console::line_end()))
            return false;
        utf8.remove_prefix(end + 1);
    }
    return true;
}

} // namespace

bool write_output(std::string_view utf8) {
    return write_lines(console::Stream::output, utf8);
}

bool write_error(std::string_view utf8) {
    return write_lines(console::Stream::error, utf8);
}

} // namespace frustum_sync::preview
