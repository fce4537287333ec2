/*
 * Prepares text for the report: escaping, quoting, padding, wrapping and joining, each returning a
 * new string without shared state. Widths are characters, not bytes, all counted by shown_width.
 * Text from outside should be escaped before it is wrapped, since wrapped counts a line feed as an
 * ordinary character and would lose track of the line's length.
 */
#include "preview/report_text.h"

#include <cstdio>
#include <filesystem>

#include "text/characters.h"

namespace frustum_sync::preview {

std::string escaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        // Unsigned, because a plain char may be negative for bytes from 0x80 up; those would then
        // pass for control characters and break UTF-8 text.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (byte < 0x20 || byte == 0x7F) {
            char code[8];
            std::snprintf(code, sizeof code, "\\x%02X", static_cast<unsigned>(byte));
            out += code;
        } else {
            out += c;
        }
    }
    return out;
}

std::string in_quotes(std::string_view text) {
    return "\"" + escaped(text) + "\"";
}

std::string screen_path(std::string_view path) {
    std::string out(path);
    constexpr char separator = static_cast<char>(std::filesystem::path::preferred_separator);
    if constexpr (separator != '/')
        for (char& c : out)
            if (c == '/') c = separator;
    return out;
}

std::size_t shown_width(std::string_view text) {
    std::size_t width = 0;
    for (const char c : text)
        if (!text::is_utf8_continuation(c)) ++width;
    return width;
}

// Text already as wide as asked comes back whole, never cut. A two-byte "é" padded to 3 gets two
// spaces.
std::string padded(std::string_view text, std::size_t width) {
    std::string out(text);
    const std::size_t shown = shown_width(text);
    if (shown < width) out.append(width - shown, ' ');
    return out;
}

std::string wrapped(std::string_view message, std::size_t indent, std::size_t width) {
    // The message in pieces, each a run of words that stays together: the
    // spaces inside quotes bind, unless the quoted part could not fit on a
    // line of its own anyway.
    std::vector<std::string_view> pieces;
    const std::size_t room = width > indent ? width - indent : 1;
    bool quoted = false;
    std::size_t start = 0;
    // Runs one step past the end, so that the end closes the last piece as a space would.
    for (std::size_t at = 0; at <= message.size(); ++at) {
        // The quote is toggled before the space test, so spaces bind from the opening mark on;
        // without a closing mark they bind to the end of the message.
        if (at < message.size() && message[at] == '"') quoted = !quoted;
        if (at < message.size() && (message[at] != ' ' || quoted)) continue;
        const std::string_view piece = message.substr(start, at - start);
        if (shown_width(piece) <= room) {
            pieces.push_back(piece);
        } else {
            // Too long for a line: every space breaks it.
            for (std::size_t from = 0;;) {
                const std::size_t space = piece.find(' ', from);
                pieces.push_back(piece.substr(from, space - from));
                if (space == std::string_view::npos) break;
                from = space + 1;
            }
        }
        start = at + 1;
    }
    std::string out;
    std::size_t line = 0; // shown characters on the current line
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const std::size_t piece = shown_width(pieces[i]);
        // The 1 is the joining space: at width 79, a line of 70 takes a piece of 8 but not one of
        // 9. The last condition prevents a break on a line that holds no more than the indent.
        if (i > 0 && line + 1 + piece > width && line > indent) {
            out += '\n';
            out.append(indent, ' ');
            line = indent;
        } else if (i > 0) {
            out += ' ';
            ++line;
        }
        out += pieces[i];
        line += piece;
    }
    return out;
}

std::string listed(const std::vector<std::string>& items, std::size_t most) {
    std::string out;
    const std::size_t shown = items.size() > most ? most : items.size();
    for (std::size_t i = 0; i < shown; ++i) {
        // The "and" joins the last item only when nothing is left out: five items with `most` 3
        // give "a, b, c and 2 more".
        if (i > 0) out += (i + 1 == shown && shown == items.size()) ? " and " : ", ";
        out += items[i];
    }
    if (shown < items.size()) out += " and " + std::to_string(items.size() - shown) + " more";
    return out;
}

} // namespace frustum_sync::preview
