// Small character classes that the readers and the writers share.
#pragma once

#include <cstddef>
#include <string_view>

namespace frustum_sync::text {

// Whether `a` and `b` are equal when the ASCII letters A to Z count as a to z;
// every other byte must match exactly.
constexpr bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const char x = (a[i] >= 'A' && a[i] <= 'Z') ? char(a[i] - 'A' + 'a') : a[i];
        const char y = (b[i] >= 'A' && b[i] <= 'Z') ? char(b[i] - 'A' + 'a') : b[i];
        if (x != y) return false;
    }
    return true;
}

// Whether `byte` continues a UTF-8 sequence (10xxxxxx) instead of starting a
// character.
constexpr bool is_utf8_continuation(char byte) {
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

// Whether XML counts the character as white space.
constexpr bool is_xml_space(char32_t c) {
    return c == U' ' || c == U'\t' || c == U'\r' || c == U'\n';
}

// Whether `text` is white space only (or empty).
constexpr bool is_xml_space(std::string_view text) {
    for (const char c : text)
        if (!is_xml_space(static_cast<char32_t>(static_cast<unsigned char>(c)))) return false;
    return true;
}

// Whether XML 1.0 allows the character anywhere in a document.
constexpr bool is_xml_char(char32_t c) {
    if (c < 0x20) return c == 0x09 || c == 0x0A || c == 0x0D;
    if (c <= 0xD7FF) return true;
    if (c < 0xE000) return false; // surrogates
    if (c <= 0xFFFD) return true;
    return c >= 0x10000 && c <= 0x10FFFF;
}

} // namespace frustum_sync::text
