#include "preview/text_diff.h"

#include <dtl/dtl.hpp>

#include <algorithm>
#include <cstddef>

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

std::string unified_diff(const std::vector<std::string>& before,
                         const std::vector<std::string>& after, const std::string& before_name,
                         const std::string& after_name) {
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
        for (std::size_t m = first; m < end; ++m) {
            out += steps[m].type == dtl::SES_ADD      ? '+'
                   : steps[m].type == dtl::SES_DELETE ? '-'
                                                      : ' ';
            out += *steps[m].line;
            out += '\n';
        }
        done = end;
        k = end - 1;
    }
    return out;
}

} // namespace frustum_sync::preview
