#include "preview/text_diff.h"

#include <dtl/dtl.hpp>

#include <algorithm>
#include <cstddef>

#include "preview/report_text.h"
#include "text/characters.h"
#include "text/codepages.h"
#include "viewgroups/xml_encoding.h"

namespace frustum_sync::preview {
namespace {

using viewgroups::ByteOrder;

// Lines of context around each change.
constexpr std::size_t kContext = 3;

// The value of the encoding pseudo-attribute in an XML declaration at the start
// of `bytes` (an ASCII-compatible encoding), or empty.
std::string declared_encoding(std::string_view bytes) {
    if (bytes.substr(0, 5) != "<?xml") return "";
    const std::size_t end = bytes.find("?>");
    const std::string_view declaration = bytes.substr(0, end);
    const std::size_t name = declaration.find("encoding");
    if (name == std::string_view::npos) return "";
    std::size_t i = name + 8;
    auto skip_space = [&] {
        while (i < declaration.size() && (declaration[i] == ' ' || declaration[i] == '\t' ||
                                          declaration[i] == '\r' || declaration[i] == '\n'))
            ++i;
    };
    skip_space();
    if (i >= declaration.size() || declaration[i] != '=') return "";
    ++i;
    skip_space();
    if (i >= declaration.size() || (declaration[i] != '"' && declaration[i] != '\'')) return "";
    const char quote = declaration[i];
    const std::size_t close = declaration.find(quote, i + 1);
    if (close == std::string_view::npos) return "";
    return std::string(declaration.substr(i + 1, close - i - 1));
}

// Splits text at CR LF, LF and CR, and says which of them it used.
LinedText split_lines(const std::string& text, TextForm form) {
    LinedText result;
    std::size_t crlf = 0, lf = 0, cr = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r' && text[i] != '\n') continue;
        result.lines.push_back(text.substr(start, i - start));
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            ++crlf;
            ++i;
        } else if (text[i] == '\r') {
            ++cr;
        } else {
            ++lf;
        }
        start = i + 1;
    }
    form.line_end_after_last = start == text.size() && !text.empty();
    if (!form.line_end_after_last) result.lines.push_back(text.substr(start));

    const int kinds = (crlf > 0) + (lf > 0) + (cr > 0);
    if (kinds == 0) {
        form.line_ends = "none";
    } else if (kinds == 1) {
        form.line_ends = crlf > 0 ? "CR LF" : lf > 0 ? "LF" : "CR";
    } else {
        std::string counts;
        auto add = [&](std::size_t count, const char* name) {
            if (count == 0) return;
            if (!counts.empty()) counts += ", ";
            counts += std::to_string(count) + " " + name;
        };
        add(crlf, "CR LF");
        add(lf, "LF");
        add(cr, "CR");
        form.line_ends = "mixed (" + counts + ")";
    }
    result.form = std::move(form);
    return result;
}

// The hunk header's range: "start,count", or "start" alone for one line.
std::string range(std::size_t start, std::size_t count) {
    return count == 1 ? std::to_string(start) : std::to_string(start) + "," + std::to_string(count);
}

} // namespace

LinedText decode_view_group_text(std::string_view bytes) {
    const viewgroups::InitialEncoding initial = viewgroups::detect_initial_encoding(bytes);
    const std::string_view body = bytes.substr(initial.bom_length);
    TextForm form;
    form.byte_order_mark = initial.bom_length > 0;
    viewgroups::RawEncoding encoding;
    encoding.utf16 = initial.utf16;
    if (initial.utf16 != ByteOrder::none) {
        form.encoding = initial.utf16 == ByteOrder::little_endian ? "UTF-16LE" : "UTF-16BE";
    } else {
        const std::string declared = declared_encoding(body);
        if (!declared.empty())
            encoding.single_byte = viewgroups::declared_single_byte_set(declared);
        form.encoding = encoding.single_byte != nullptr ? declared : "UTF-8";
    }
    return split_lines(viewgroups::decode_raw(body, encoding), std::move(form));
}

std::string describe_form_change(const TextForm& before, const TextForm& after) {
    std::string changes;
    auto add = [&](const std::string& change) {
        changes += changes.empty() ? "" : "; ";
        changes += change;
    };
    if (!text::equal_ignoring_ascii_case(before.encoding, after.encoding))
        add("encoding " + before.encoding + " -> " + after.encoding);
    if (before.byte_order_mark != after.byte_order_mark)
        add(after.byte_order_mark ? "a byte-order mark is added" : "the byte-order mark goes");
    if (before.line_ends != after.line_ends && after.line_ends != "none")
        add("line ends " + before.line_ends + " -> " + after.line_ends);
    if (before.line_end_after_last != after.line_end_after_last)
        add(after.line_end_after_last ? "a line end is added after the last line"
                                      : "the line end after the last line goes");
    if (!changes.empty()) return "form: " + changes;
    return "form: unchanged: " + after.encoding + (after.byte_order_mark ? " with" : " without") +
           " byte-order mark, " +
           (after.line_ends == "none" ? std::string("one line") : after.line_ends + " line ends");
}

namespace {

// Characters shown on each side of a changed stretch of a long line.
constexpr std::size_t kStretchContext = 24;

// `at` moved back to the start of the character it is in.
std::size_t character_start(std::string_view text, std::size_t at) {
    while (at > 0 && at < text.size() && text::is_utf8_continuation(text[at]))
        --at;
    return at;
}

// `at` moved on past the rest of the character before it.
std::size_t character_end(std::string_view text, std::size_t at) {
    while (at < text.size() && text::is_utf8_continuation(text[at]))
        ++at;
    return at;
}

// `text` cut to `width` columns, "..." at its end when it is cut.
std::string at_most(const std::string& text, std::size_t width) {
    if (shown_width(text) <= width) return text;
    std::size_t end = 0;
    for (std::size_t shown = 0; end < text.size(); ++end)
        if (!text::is_utf8_continuation(text[end]) && ++shown > width - 3) break;
    return text.substr(0, end) + "...";
}

// From `from` to `to` of `line`, with "..." where the line goes on, and cut to
// `width` columns: a stretch too long to show whole (a view group added) shows
// its start.
std::string piece(std::string_view line, std::size_t from, std::size_t to, std::size_t width) {
    from = character_start(line, from);
    to = character_end(line, to);
    return at_most((from > 0 ? "..." : "") + std::string(line.substr(from, to - from)) +
                       (to < line.size() ? "..." : ""),
                   width);
}

// A removed line and the added line that replaces it, cut to their changed
// stretches: the characters compared one by one, and changes closer than
// twice the context joined into one stretch.
std::string cut_pair(const std::string& removed, const std::string& added, std::size_t width) {
    dtl::Diff<char, std::string> diff(removed, added);
    diff.compose();
    struct Stretch {
        std::size_t removed_from, removed_to, added_from, added_to;
    };
    std::vector<Stretch> stretches;
    std::size_t at_removed = 0, at_added = 0;
    std::size_t common = 0; // common characters since the last change
    for (const auto& [character, info] : diff.getSes().getSequence()) {
        static_cast<void>(character);
        if (info.type == dtl::SES_COMMON) {
            ++at_removed;
            ++at_added;
            ++common;
            continue;
        }
        if (stretches.empty() || common > 2 * kStretchContext)
            stretches.push_back({at_removed, at_removed, at_added, at_added});
        common = 0;
        if (info.type == dtl::SES_DELETE) ++at_removed;
        if (info.type == dtl::SES_ADD) ++at_added;
        stretches.back().removed_to = at_removed;
        stretches.back().added_to = at_added;
    }
    std::string out;
    for (const Stretch& stretch : stretches) {
        // The context is common text, as long on both sides.
        const std::size_t before = std::min(kStretchContext, stretch.removed_from);
        const std::size_t after = std::min(kStretchContext, removed.size() - stretch.removed_to);
        out +=
            "-" +
            piece(removed, stretch.removed_from - before, stretch.removed_to + after, width - 1) +
            "\n+" + piece(added, stretch.added_from - before, stretch.added_to + after, width - 1) +
            "\n";
    }
    return out;
}

// A long line removed or added whole: its start, as much as fits, and its length.
std::string cut_alone(char mark, const std::string& line, std::size_t width) {
    const std::string length = " (" + std::to_string(shown_width(line)) + " characters)";
    const std::size_t room = width > length.size() + 4 ? width - length.size() - 4 : 1;
    std::size_t end = 0;
    for (std::size_t shown = 0; end < line.size(); ++end)
        if (!text::is_utf8_continuation(line[end]) && ++shown > room) break;
    return mark + line.substr(0, end) + "..." + length + "\n";
}

// The lines of a hunk from `first` to `end`: whole, or with `width` set, the
// long changed ones cut.
template <typename Step>
std::string hunk_lines(const std::vector<Step>& steps, std::size_t first, std::size_t end,
                       std::size_t width) {
    std::string out;
    auto whole = [&](const Step& step) {
        out += step.type == dtl::SES_ADD ? '+' : step.type == dtl::SES_DELETE ? '-' : ' ';
        out += *step.line;
        out += '\n';
    };
    auto is_long = [&](const Step& step) {
        return width > 0 && shown_width(*step.line) + 1 > width;
    };
    for (std::size_t m = first; m < end;) {
        if (steps[m].type == dtl::SES_COMMON) {
            whole(steps[m++]);
            continue;
        }
        // A run of removed lines, then the added lines that replace them.
        std::size_t removed_end = m;
        while (removed_end < end && steps[removed_end].type == dtl::SES_DELETE)
            ++removed_end;
        std::size_t added_end = removed_end;
        while (added_end < end && steps[added_end].type == dtl::SES_ADD)
            ++added_end;
        const std::size_t removed = removed_end - m, added = added_end - removed_end;
        const std::size_t pairs = std::min(removed, added);
        std::vector<bool> cut(added_end - m, false); // shown by a pair
        std::string paired;
        for (std::size_t i = 0; i < pairs; ++i) {
            const Step& gone = steps[m + i];
            const Step& come = steps[removed_end + i];
            if (!is_long(gone) && !is_long(come)) continue;
            paired += cut_pair(*gone.line, *come.line, width);
            cut[i] = cut[removed + i] = true;
        }
        // The removed lines, the added lines, and the long pairs last, each
        // side in its order as a unified diff shows them.
        for (std::size_t i = 0; i < removed + added; ++i) {
            if (cut[i]) continue;
            const Step& step = steps[m + i];
            if (is_long(step))
                out += cut_alone(i < removed ? '-' : '+', *step.line, width);
            else
                whole(step);
        }
        out += paired;
        m = added_end;
    }
    return out;
}

std::string diff_of(const std::vector<std::string>& before, const std::vector<std::string>& after,
                    const std::string& before_name, const std::string& after_name,
                    std::size_t width) {
    dtl::Diff<std::string> diff(before, after);
    diff.compose();

    // The edit script with, for each step, the line numbers it stands at.
    struct Step {
        dtl::edit_t type;
        const std::string* line;
        std::size_t before_line; // the line of `before` it is at (from 1)
        std::size_t after_line;  // the line of `after` it is at (from 1)
    };
    std::vector<Step> steps;
    std::size_t before_line = 1, after_line = 1;
    const auto script = diff.getSes().getSequence();
    for (const auto& [line, info] : script) {
        steps.push_back({info.type, &line, before_line, after_line});
        if (info.type != dtl::SES_ADD) ++before_line;
        if (info.type != dtl::SES_DELETE) ++after_line;
    }
    const std::size_t count = steps.size();
    auto is_change = [&](std::size_t k) { return steps[k].type != dtl::SES_COMMON; };

    std::string out;
    std::size_t done = 0; // steps already shown in a hunk
    for (std::size_t k = 0; k < count; ++k) {
        if (!is_change(k)) continue;
        // A hunk: context before the first change, then changes whose gaps are
        // short enough to show whole, then context after the last one.
        const std::size_t first = std::max(done, k >= kContext ? k - kContext : 0);
        std::size_t last = k;
        for (std::size_t m = k + 1; m < count; ++m) {
            if (!is_change(m)) continue;
            if (m - last - 1 > 2 * kContext) break;
            last = m;
        }
        const std::size_t end = std::min(count, last + 1 + kContext);

        std::size_t before_count = 0, after_count = 0;
        for (std::size_t m = first; m < end; ++m) {
            before_count += steps[m].type != dtl::SES_ADD;
            after_count += steps[m].type != dtl::SES_DELETE;
        }
        // An empty side names the line before the hunk.
        const std::size_t before_start = steps[first].before_line - (before_count == 0);
        const std::size_t after_start = steps[first].after_line - (after_count == 0);
        if (out.empty()) out = "--- " + before_name + "\n+++ " + after_name + "\n";
        out += "@@ -" + range(before_start, before_count) + " +" + range(after_start, after_count) +
               " @@\n";
        out += hunk_lines(steps, first, end, width);
        done = end;
        k = end - 1;
    }
    return out;
}

} // namespace

std::string unified_diff(const std::vector<std::string>& before,
                         const std::vector<std::string>& after, const std::string& before_name,
                         const std::string& after_name) {
    return diff_of(before, after, before_name, after_name, 0);
}

std::string short_unified_diff(const std::vector<std::string>& before,
                               const std::vector<std::string>& after,
                               const std::string& before_name, const std::string& after_name,
                               std::size_t width) {
    return diff_of(before, after, before_name, after_name, width);
}

} // namespace frustum_sync::preview
