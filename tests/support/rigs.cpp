/*
 * Supplies rigs for the tests and the means to judge what a program did with them. A rig holds its
 * view-group file as UTF-8 text plus a form; laying it out encodes that text and writes it beside
 * a data folder. The rest works on results: splitting output into lines, finding lines too wide
 * for the console, applying a unified diff strictly, and recording folder trees so that two states
 * can be compared.
 */
#include "support/rigs.h"

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>

#include "support/files.h"
#include "support/tool_runner.h"
#include "text/codepages.h"

namespace frustum_sync::testing {

const std::string kPlainFile = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                               "<ViewGroups>\n"
                               "    <Options Theme=\"dark\" />\n"
                               "    <ViewGroups.ViewGroupSet>\n"
                               "        <ViewGroup>\n"
                               "            <Name>Cockpit</Name>\n"
                               "        </ViewGroup>\n"
                               "    </ViewGroups.ViewGroupSet>\n"
                               "</ViewGroups>\n";

// `values` is one record without a line end, its fields parted by semicolons in the order of the
// header.
std::string frustum_file(const std::string& values) {
    return "x;y;z;roll;pitch;heading;left;right;top;bottom\r\n" + values + "\r\n";
}

const std::string kValues0 = "-1200;0;850;0;0;-55;-38.5;21.25;19.75;-17.5";
const std::string kValues1 = "0;0;900;0;-2.5;0;-30;30;18.5;-16";

namespace fs = std::filesystem;

namespace {

// These are built at start-up from kValues0 and kValues1. Constants in one source file are
// initialised from top to bottom, so they have to stay below those two.
const std::string kFrustum0 = frustum_file(kValues0);
const std::string kFrustum1 = frustum_file(kValues1);
// The mirror image of the first file: x and heading change sign, and left and right swap with
// their signs turned, so -38.5 and 21.25 become -21.25 and 38.5.
const std::string kFrustum2 = frustum_file("1200;0;850;0;0;55;-21.25;38.5;19.75;-17.5");

// A view of the managed group as a first run writes it, with old values.
std::string view(const std::string& name) {
    return "      <View><Name>" + name +
           "</Name><DisplayID>1</DisplayID><ViewFrustum><SideAngles>1,2,3,4</SideAngles>"
           "<OffsetPBH>0.0,0.0,0</OffsetPBH><OffsetXYZ>0.0,0.0,0.0</OffsetXYZ></ViewFrustum>"
           "</View>\n";
}

// `groups` is put in as it stands, so it has to bring its own indentation and line ends.
std::string file_with_groups(const std::string& declaration, const std::string& groups) {
    return declaration +
           "<ViewGroups>\n  <Settings Theme=\"dark\"/>\n  <ViewGroups.ViewGroupSet>\n" + groups +
           "  </ViewGroups.ViewGroupSet>\n</ViewGroups>\n";
}

const std::string kLfToCrLf = "form: line ends LF -> CR LF; the line end after the last line goes";

const std::string kCockpit = "    <ViewGroup><Name>Cockpit</Name></ViewGroup>\n";

} // namespace

// Takes UTF-8 text. For the utf8 form it comes back byte for byte, so text that is not valid UTF-8
// passes through as well; the other forms decode it one character at a time.
std::string encode(const std::string& text, FileForm form) {
    if (form == FileForm::utf8) return text;
    std::string out;
    if (form == FileForm::utf16le_with_mark) out = "\xFF\xFE";
    // The loop has no step of its own: next_code_point moves `at` past the character it returns.
    for (std::size_t at = 0; at < text.size();) {
        const char32_t c = text::next_code_point(text, at);
        if (form == FileForm::latin1) {
            if (c > 0xFF) throw std::runtime_error("not in Latin-1");
            // Latin-1 byte values equal the first 256 code points, so U+00E9 becomes the single
            // byte E9.
            out += static_cast<char>(c);
        } else if (c < 0x10000) {
            // Little-endian, low byte first: U+00E9 becomes E9 00.
            out += static_cast<char>(c & 0xFF);
            out += static_cast<char>(c >> 8);
        } else {
            // Characters above U+FFFF take two units, each carrying ten bits. U+1F6E9 leaves
            // 0xF6E9, which gives D83D and DEE9, written as 3D D8 E9 DE.
            const char32_t v = c - 0x10000, lead = 0xD800 + (v >> 10), trail = 0xDC00 + (v & 0x3FF);
            for (const char32_t unit : {lead, trail}) {
                out += static_cast<char>(unit & 0xFF);
                out += static_cast<char>(unit >> 8);
            }
        }
    }
    return out;
}

void lay_out(const Rig& rig, const fs::path& folder) {
    write_file(view_groups_file(folder), encode(rig.view_groups, rig.form));
    // Needed for a rig without data files, where no write_file call below would make the folder.
    fs::create_directories(folder / "data");
    for (const auto& [name, bytes] : rig.data)
        write_file(folder / "data" / name, bytes);
}

// Unlike lay_out, this writes the view-group text without encoding it, and each data entry holds
// just a record, which frustum_file completes with the header and line ends.
void lay_out_values(const fs::path& folder, const std::string& view_groups,
                    const std::vector<std::pair<std::string, std::string>>& data) {
    write_file(view_groups_file(folder), view_groups);
    fs::create_directories(folder / "data");
    for (const auto& [name, values] : data)
        write_file(folder / "data" / name, frustum_file(values));
}

std::vector<Rig> comparison_rigs() {
    const fs::path examples = examples_folder();
    Rig samples{"the bundled samples",
                read_file(examples / "ViewGroups.xml"),
                FileForm::utf8,
                {},
                "form: the line end after the last line goes"};
    for (const auto& entry : fs::directory_iterator(examples / "data")) {
        // u8string gives UTF-8 on every platform, where string() on Windows would use the narrow
        // code page. It has another character type, so it is copied byte by byte into a
        // std::string.
        const std::u8string name = entry.path().filename().u8string();
        samples.data.emplace_back(std::string(name.begin(), name.end()), read_file(entry.path()));
    }
    const std::vector<std::pair<std::string, std::string>> three = {
        {"frustum_0.csv", kFrustum0}, {"frustum_1.csv", kFrustum1}, {"frustum_2.csv", kFrustum2}};
    const std::string utf8 = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";
    // In the traps rig, "-38,5" has a decimal comma, "3O" ends in the letter O, frustum_2.csv is
    // missing, and the group's name has a leading space and a small q. In the update rig, the
    // views are "view 1", "View 2 " and "view 4", while the files are numbered 0 and 1.
    return {
        samples,
        {"UTF-16 with a byte-order mark, LF line ends",
         file_with_groups("<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n",
                          "    <ViewGroup><Name>Cockpit \u00E9\U0001F6E9</Name></ViewGroup>\n"),
         FileForm::utf16le_with_mark, three,
         "form: encoding UTF-16LE -> UTF-8; the byte-order mark goes; line ends LF -> CR LF; the "
         "line end after the last line goes"},
        {"ISO-8859-1, no line end at the end",
         "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n<ViewGroups><A/>\r\n"
         "<ViewGroups.ViewGroupSet><ViewGroup><Name>Caf\u00E9</Name></ViewGroup>"
         "</ViewGroups.ViewGroupSet></ViewGroups>",
         FileForm::latin1, three, "form: encoding ISO-8859-1 -> UTF-8"},
        {"traps: decimal comma, copied typo, gap, upper-case name, renamed group",
         file_with_groups(utf8, kCockpit + "    <ViewGroup><Name> quarnViewGroup</Name>"
                                           "</ViewGroup>\n"),
         FileForm::utf8,
         {{"frustum_0.csv", frustum_file("-1200;0;850;0;0;-55;-38,5;21.25;19.75;-17.5")},
          {"frustum_1.csv", frustum_file("0;0;900;0;-2.5;0;-30;3O;18.5;-16")},
          {"frustum_3.csv", kFrustum2},
          {"FRUSTUM_4.CSV", kFrustum2}},
         kLfToCrLf},
        {"update mode: a renamed view, a file without a view, a view without a file",
         file_with_groups(utf8, kCockpit + "    <ViewGroup><Name>QuarnViewGroup</Name>\n" +
                                    view("view 1") + view("View 2 ") + view("view 4") +
                                    "    </ViewGroup>\n"),
         FileForm::utf8,
         {{"frustum_0.csv", kFrustum0}, {"frustum_1.csv", kFrustum1}},
         kLfToCrLf},
        {"no frustum file", file_with_groups(utf8, kCockpit), FileForm::utf8, {}, kLfToCrLf},
    };
}

// All ten values differ from those in kValues0 and in kValues1, so replacing either file changes
// every field.
std::string changed_frustum_file() {
    return frustum_file("-1250;10;860;1.5;-1;-50;-40;22;20;-18");
}

std::string without_cr(const std::string& text) {
    std::string out;
    // Drops a CR only where an LF follows at once. A lone CR stays, and "\r\r\n" becomes "\r\n".
    for (std::size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out += text[i];
    return out;
}

// Joins wrapped lines by turning a line end and two spaces of indentation into one space. Deeper
// indentation keeps the rest: a line end with four spaces leaves three. Each pass removes a line
// end, so the loop comes to its end.
std::string unwrapped(std::string text) {
    for (std::size_t at; (at = text.find("\n  ")) != std::string::npos;)
        text.replace(at, 3, " ");
    return text;
}

std::vector<std::string> lines_over_console_width(const std::string& out) {
    std::vector<std::string> over;
    bool in_diff = false;
    for (const std::string& line : text_lines(out)) {
        // From the first diff heading on, the rest of the output is exempt, because the flag is
        // not cleared again.
        in_diff = in_diff || line.rfind("--- ", 0) == 0;
        std::size_t width = 0;
        // Counts the bytes that start a character and skips UTF-8 continuation bytes, so é is one
        // column although it takes two bytes.
        for (const char c : line)
            width += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
        if (in_diff || width <= kConsoleWidth) continue;
        const std::string alone = line.substr(line.find_first_not_of(' '));
        // An absolute path alone on its line (a folder the heading names) is
        // one value, whatever spaces it holds.
        const bool path_alone =
            alone.starts_with('/') || (alone.size() > 2 && alone[1] == ':' && alone[2] == '\\');
        if (path_alone) continue;
        // A long line counts as a failure only if it could have been broken, that is, if it has a
        // space outside double quotes. A single long word or quoted value passes; the indentation
        // was cut off above so that its spaces do not count.
        bool quoted = false, spaced = false;
        for (const char c : alone) {
            quoted = c == '"' ? !quoted : quoted;
            spaced = spaced || (c == ' ' && !quoted);
        }
        if (spaced) over.push_back(line);
    }
    return over;
}

void expect_screen_fits(const std::string& program, const std::string& out) {
    // ADD_FAILURE does not end the test, so every line that is too wide gets reported.
    for (const std::string& line : lines_over_console_width(out))
        ADD_FAILURE() << program << " wrote a line over " << kConsoleWidth << " columns:\n" << line;
}

// Accepts CR, LF and CR LF, even mixed: "a\r\nb\rc" gives a, b and c. The line ends themselves are
// lost.
std::vector<std::string> text_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r' && text[i] != '\n') continue;
        lines.push_back(text.substr(start, i - start));
        // Steps over the LF of a CR LF pair, which would otherwise count as an extra empty line.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        start = i + 1;
    }
    // A final line end opens no further line, so "a\n" is one line. Empty text still gives one
    // empty line, the same as "\n" does.
    if (start < text.size() || text.empty()) lines.push_back(text.substr(start));
    return lines;
}

// Returns the new lines, or nullopt as soon as the diff is malformed or does not fit `lines`. It
// makes no attempt to find a hunk's place elsewhere, as patch tools do. An empty diff means no
// change.
std::optional<std::vector<std::string>> apply_unified_diff(const std::vector<std::string>& lines,
                                                           const std::string& diff) {
    if (diff.empty()) return lines;
    std::istringstream in(diff);
    std::string line;
    if (!std::getline(in, line) || line.rfind("--- ", 0) != 0) return std::nullopt;
    if (!std::getline(in, line) || line.rfind("+++ ", 0) != 0) return std::nullopt;
    std::vector<std::string> out;
    std::size_t at = 0; // lines of `lines` used so far
    bool more = static_cast<bool>(std::getline(in, line));
    while (more) {
        // "@@ -a[,b] +c[,d] @@"
        unsigned long a = 0, b = 1, c = 0, d = 1;
        char sep = 0;
        std::istringstream header(line);
        std::string marks;
        header >> marks;
        if (marks != "@@") return std::nullopt;
        header >> sep >> a;
        if (sep != '-') return std::nullopt;
        // A count that is left out means 1, the value b and d start with.
        if (header.peek() == ',') header >> sep >> b;
        header >> sep >> c;
        if (sep != '+') return std::nullopt;
        if (header.peek() == ',') header >> sep >> d;
        // The unchanged lines before the hunk; an empty old side names the line
        // after which it goes.
        const std::size_t first = b == 0 ? a : a - 1;
        // Refuses hunks that overlap or go backwards, and those past the end. An old start of 0
        // with a count above 0 wraps to a huge number and is refused here too. For "-3,2" `first`
        // is 2; for "-3,0" it is 3.
        if (first < at || first > lines.size()) return std::nullopt;
        out.insert(out.end(), lines.begin() + static_cast<long>(at),
                   lines.begin() + static_cast<long>(first));
        at = first;
        unsigned long removed_or_kept = 0, added_or_kept = 0;
        // The body ends at the next hunk's heading, which stays in `line` for the outer loop, at
        // an empty line, or at the end of the diff.
        while ((more = static_cast<bool>(std::getline(in, line))) && !line.empty() &&
               line[0] != '@') {
            const std::string text = line.substr(1);
            // Added lines have nothing to match in the old text, so `at` does not move.
            if (line[0] == '+') {
                out.push_back(text);
                ++added_or_kept;
                continue;
            }
            if (line[0] != ' ' && line[0] != '-') return std::nullopt;
            if (at >= lines.size() || lines[at] != text) return std::nullopt;
            ++at;
            ++removed_or_kept;
            if (line[0] == ' ') {
                out.push_back(text);
                ++added_or_kept;
            }
        }
        // The old side counts kept and removed lines, the new side kept and added ones; both must
        // agree with the heading.
        if (removed_or_kept != b || added_or_kept != d) return std::nullopt;
        // An unchanged blank line still carries its leading space, so a wholly empty one does not
        // belong in a hunk.
        if (more && line.empty()) return std::nullopt;
    }
    out.insert(out.end(), lines.begin() + static_cast<long>(at), lines.end());
    return out;
}

// Maps each path below the folders to its type, permissions and content or link target. The
// folders themselves get no entry, so a missing one looks the same as an empty one, and times are
// not recorded.
TreeSnapshot snapshot(const std::vector<fs::path>& folders) {
    TreeSnapshot result;
    for (const fs::path& folder : folders) {
        if (!fs::exists(folder)) continue;
        for (const auto& entry : fs::recursive_directory_iterator(folder)) {
            // symlink_status describes the link itself, so replacing a file by a link to an equal
            // file shows up as a difference.
            const fs::file_status status = entry.symlink_status();
            std::string description = std::to_string(static_cast<int>(status.type())) + " " +
                                      std::to_string(static_cast<unsigned>(status.permissions())) +
                                      " ";
            if (fs::is_regular_file(status)) description += read_file(entry.path());
            if (fs::is_symlink(status)) description += fs::read_symlink(entry.path()).string();
            const std::u8string name = entry.path().generic_u8string();
            result[std::string(name.begin(), name.end())] = description;
        }
    }
    return result;
}

} // namespace frustum_sync::testing
