// Rigs for the tests that compare frustum-sync-preview with frustum-sync: a
// view-group file and a data folder, laid out in a working folder; and the
// tools to compare what the two programs say and do.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace frustum_sync::testing {

// A view-group file as the simulator keeps it: indented, LF line ends, the set
// element as the root's second child, holding one group of the simulator's own.
extern const std::string kPlainFile;

// A frustum file: the usual header line, then `values`, with CR LF line ends.
std::string frustum_file(const std::string& values);

// The values lines of the samples' first two frustum files.
extern const std::string kValues0;
extern const std::string kValues1;

// How the view-group file's text is written to its bytes.
enum class FileForm { utf8, utf16le_with_mark, latin1 };

struct Rig {
    std::string what;
    std::string view_groups; // the view-group file as UTF-8 text, written in `form`
    FileForm form = FileForm::utf8;
    std::vector<std::pair<std::string, std::string>> data; // name in data/ -> bytes
    // The line by which the preview's --diff names how the first run changes
    // the file's form.
    std::string form_change;
};

// The view-group file's bytes for `text` in `form`.
std::string encode(const std::string& text, FileForm form);

// Writes the rig's view-group file and data folder for a run in `folder`.
void lay_out(const Rig& rig, const std::filesystem::path& folder);

// Writes `view_groups` as the view-group file and, for each name -> values
// line of `data`, a frustum file (frustum_file) in data/, for a run in `folder`.
void lay_out_values(const std::filesystem::path& folder, const std::string& view_groups,
                    const std::vector<std::pair<std::string, std::string>>& data);

// The bundled samples (examples/), then rigs with a different form of file,
// each trap the preview warns about, and update mode.
std::vector<Rig> comparison_rigs();

// A frustum file whose values differ from every rig's: for a second round.
std::string changed_frustum_file();

// `text` without the CR that a Windows text stream puts before each LF.
std::string without_cr(const std::string& text);

// A report of frustum-sync-preview (line ends as LF) with every line that a
// message wraps onto, indented by two spaces, joined again to the line before
// it with the space it broke at. Table rows join too: for finding messages.
std::string unwrapped(std::string text);

// The widest line that an 80-column console shows whole: a Windows console
// follows a line of exactly 80 characters by an empty one.
inline constexpr std::size_t kConsoleWidth = 79;

// The lines of a program's output that do not fit a console of kConsoleWidth
// columns (counted in characters of UTF-8 text), leaving out a line that
// holds one path or one value alone (an absolute path, or no space outside
// quotes after its indent), and, from a line that starts with "--- " on, a unified diff, which
// quotes the file.
std::vector<std::string> lines_over_console_width(const std::string& out);

// A test failure for each line of `out` (what `program` showed on its
// standard output) that lines_over_console_width finds. Every run of the
// preview and the guard through the tool runner is checked so.
void expect_screen_fits(const std::string& program, const std::string& out);

// The lines of UTF-8 text, split at CR LF, LF and CR, without their line ends
// (a line end at the very end starts no further line).
std::vector<std::string> text_lines(const std::string& text);

// Applies the unified diff in `diff` (its "---" and "+++" lines and hunks, as
// frustum-sync-preview prints them) to `lines`. Nothing when the diff does not
// fit the lines (a context or removed line that differs, a hunk out of place,
// counts that do not match).
std::optional<std::vector<std::string>> apply_unified_diff(const std::vector<std::string>& lines,
                                                           const std::string& diff);

// Everything under each of `folders`: path -> kind, permission bits and bytes.
using TreeSnapshot = std::map<std::string, std::string>;
TreeSnapshot snapshot(const std::vector<std::filesystem::path>& folders);

} // namespace frustum_sync::testing
