// The view-group file as text, and the changes a run makes to it, line by line.
//
// decode_view_group_text turns the file's bytes into UTF-8 text in the
// encoding that its load reads it in: UTF-16 in either byte order (by its
// byte-order mark or its first bytes), otherwise the single-byte set that its
// XML declaration names, otherwise UTF-8. The file has loaded, so its bytes
// decode.
//
// Lines are compared without their line ends, so that a file whose encoding or
// line ends differ from the saved form shows only the lines whose text
// changes; what differs in the form (encoding, byte-order mark, line ends, a
// line end after the last line) is said in one line of its own.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace frustum_sync::preview {

struct TextForm {
    std::string encoding; // "UTF-8", "UTF-16LE", "UTF-16BE", or the declared set
    bool byte_order_mark = false;
    std::string line_ends;            // "CR LF", "LF", "CR", "mixed (...)", or "none"
    bool line_end_after_last = false; // the text ends with a line end
};

struct LinedText {
    TextForm form;
    std::vector<std::string> lines; // without their line ends
};

// The view-group file's bytes as text, in lines.
LinedText decode_view_group_text(std::string_view bytes);

// One line naming what differs between the two forms ("form: line ends LF ->
// CR LF"), or that nothing does ("form: unchanged: UTF-8, ...").
std::string describe_form_change(const TextForm& before, const TextForm& after);

// A unified diff of the lines, with three lines of context, after the header
// lines "--- <before_name>" and "+++ <after_name>"; every line ends with LF.
// Empty when the lines are the same.
std::string unified_diff(const std::vector<std::string>& before,
                         const std::vector<std::string>& after, const std::string& before_name,
                         const std::string& after_name);

// The same diff for a person on a console: a changed line longer than
// `width` columns with its "-" or "+" shows only its changed stretches, each
// with some text around it and "..." where the line goes on. A removed line
// and the added line that replaces it are cut at the same stretches, each
// stretch one "-" line (the removed text) and one "+" line (the added text).
// A long line removed or added whole shows its start and its length.
std::string short_unified_diff(const std::vector<std::string>& before,
                               const std::vector<std::string>& after,
                               const std::string& before_name, const std::string& after_name,
                               std::size_t width);

} // namespace frustum_sync::preview
