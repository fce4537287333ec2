#include "preview/report_text.h"

#include <cstdio>

#include "text/characters.h"

namespace frustum_sync::preview {

std::string escaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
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

std::size_t shown_width(std::string_view text) {
    std::size_t width = 0;
    for (const char c : text)
        if (!text::is_utf8_continuation(c)) ++width;
    return width;
}

std::string padded(std::string_view text, std::size_t width) {
    std::string out(text);
    const std::size_t shown = shown_width(text);
    if (shown < width) out.append(width - shown, ' ');
    return out;
}

std::string listed(const std::vector<std::string>& items, std::size_t most) {
    std::string out;
    const std::size_t shown = items.size() > most ? most : items.size();
    for (std::size_t i = 0; i < shown; ++i) {
        if (i > 0) out += (i + 1 == shown && shown == items.size()) ? " and " : ", ";
        out += items[i];
    }
    if (shown < items.size()) out += " and " + std::to_string(items.size() - shown) + " more";
    return out;
}

} // namespace frustum_sync::preview
