#include "preview/preview_output.h"

#include <filesystem>
#include <new>
#include <string>
#include <system_error>
#include <vector>

#include "console/console.h"
#include "preview/report_text.h"
#include "run/update_run.h"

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

// Stands for a space that must not break a line while a diagnostic is
// wrapped: a control character, which an escaped message never holds.
constexpr char kBoundSpace = '\x1F';

// The paths a diagnostic may name that a person copies whole: the view-group
// file's and the working folder's (the data folder and the frustum files
// are inside it).
std::vector<std::string> whole_paths() {
    std::vector<std::string> paths{view_groups_file_path()};
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::current_path(error);
    if (!error) {
        const std::u8string shown = std::filesystem::path(folder).make_preferred().u8string();
        paths.emplace_back(shown.begin(), shown.end());
    }
    return paths;
}

// The diagnostic as one line, as frustum-sync writes its own.
void write_one_line(std::string_view program, std::string_view lead,
                    std::string_view message) noexcept {
    if (lead.empty()) return console::write_diagnostic(program, message);
    console::write(console::Stream::error, program);
    console::write(console::Stream::error, ": error: ");
    console::write_escaped(console::Stream::error, lead);
    console::write_escaped(console::Stream::error, message);
    console::write(console::Stream::error, console::line_end());
}

} // namespace

void write_diagnostic(std::string_view program, std::string_view message) noexcept {
    write_diagnostic(program, {}, message);
}

void write_diagnostic(std::string_view program, std::string_view lead,
                      std::string_view message) noexcept {
    if (!console::is_screen(console::native_stream(console::Stream::error)))
        return write_one_line(program, lead, message);
    std::string text;
    try {
        std::string line = std::string(program) + ": error: " + console::escaped_line(lead) +
                           console::escaped_line(message);
        for (const std::string& path : whole_paths()) {
            std::string bound = path;
            for (char& c : bound)
                if (c == ' ') c = kBoundSpace;
            for (std::size_t at = 0; (at = line.find(path, at)) != std::string::npos;)
                line.replace(at, path.size(), bound);
        }
        text = wrapped(line, 2, kReportWidth);
        for (char& c : text)
            if (c == kBoundSpace) c = ' ';
        text += '\n';
    } catch (const std::bad_alloc&) {
        return write_one_line(program, lead, message);
    }
    write_error(text);
}

bool write_output(std::string_view utf8) {
    return write_lines(console::Stream::output, utf8);
}

bool write_error(std::string_view utf8) {
    return write_lines(console::Stream::error, utf8);
}

} // namespace frustum_sync::preview
