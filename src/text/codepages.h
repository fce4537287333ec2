// Single-byte character sets and strict UTF-8.
//
// Both the view-group file (through its XML declaration) and the frustum files
// (through the system's code page) may be written in a single-byte character set.
// This module holds one table per set: byte -> Unicode code point, with
// kUndefined for bytes the set leaves undefined. Decoding never replaces or
// skips a byte: an undefined byte, or an invalid UTF-8 sequence, is reported
// with its offset so that the caller can fail with a clear diagnostic.
//
// Text inside the tool is always UTF-8 in std::string.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace frustum_sync::text {

using ByteMap = std::array<char32_t, 256>;
inline constexpr char32_t kUndefined = 0xFFFFFFFF;

// The table of a character set by one of its names (windows-1252, cp1252,
// ISO-8859-15, latin9, KOI8-R, ...), ignoring letter case; nullptr when the name
// is not a single-byte set this module knows.
const ByteMap* find_single_byte_charset(std::string_view name);

// The table of a Windows code page number (874, 1250-1258, 20127, 28591-28606,
// 20866, 21866); nullptr for any other number, 65001 (UTF-8) included.
const ByteMap* single_byte_charset_for_code_page(unsigned code_page);

// Appends the UTF-8 form of a code point (which must be at most U+10FFFF and no
// surrogate).
void append_utf8(std::string& out, char32_t code_point);

// Decodes bytes in a single-byte set into UTF-8, appending to `out`. Returns the
// offset of the first undefined byte, or nothing when every byte is defined.
std::optional<std::size_t> decode_single_byte(std::string_view bytes, const ByteMap& map,
                                              std::string& out);

// What a UTF-8 lead byte announces: the sequence's length and the range the
// second byte must lie in (narrower than 0x80-0xBF where that rules out
// overlong forms, surrogates and values above U+10FFFF).
struct Utf8Lead {
    std::size_t length;
    unsigned char second_min;
    unsigned char second_max;
};

// The lead of a multi-byte sequence, or nothing for a byte that cannot begin one
// (ASCII bytes included).
std::optional<Utf8Lead> utf8_lead(unsigned char byte);

// Offset of the first byte that does not belong to a well-formed UTF-8 sequence
// (overlong forms, surrogates and values above U+10FFFF included), or nothing.
std::optional<std::size_t> find_invalid_utf8(std::string_view bytes);

// Reads the code point that starts at `pos` in well-formed UTF-8 and moves `pos`
// past it.
char32_t next_code_point(std::string_view utf8, std::size_t& pos);

} // namespace frustum_sync::text
