// Small pieces of text for the preview's report.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace frustum_sync::preview {

// `text` written so that a console shows it on one line and as it is: control
// characters as \n, \r, \t or \xNN, nothing else changed.
std::string escaped(std::string_view text);

// escaped(text) between double quotes.
std::string in_quotes(std::string_view text);

// How many characters (code points) UTF-8 text shows as.
std::size_t shown_width(std::string_view text);

// `text` followed by spaces up to `width` shown characters.
std::string padded(std::string_view text, std::size_t width);

// A path of the program's own form ("data/frustum_0.csv", the view-group
// file's fixed path) as the report shows it: with the platform's separator,
// "\\" on Windows. Only shown so: the program opens the path as it is.
std::string screen_path(std::string_view path);

// The width of a report line that a console shows whole: an 80-column
// Windows console follows a line of exactly 80 characters by an empty one.
inline constexpr std::size_t kReportWidth = 79;

// One message as report lines of at most `width` shown characters: broken at
// spaces, each line after the first indented by `indent` spaces, and without
// a line end after the last. A quoted part ("...") is kept on one line where it
// fits; a word longer than a line stands alone on its line.
std::string wrapped(std::string_view message, std::size_t indent = 2,
                    std::size_t width = kReportWidth);

// "a", "a and b", "a, b and c", or the first `most` and "and N more".
std::string listed(const std::vector<std::string>& items, std::size_t most = 3);

} // namespace frustum_sync::preview
