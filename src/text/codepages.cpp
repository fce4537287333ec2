/*
 * Looks up single-byte tables by name or number and converts between bytes, code points and UTF-8.
 * The strict check and the decoder of other files share utf8_lead, so they agree on which
 * sequences are well formed. next_code_point checks nothing itself and relies on input that
 * find_invalid_utf8 would accept.
 */
#include "text/codepages.h"

#include "text/characters.h"

#include <algorithm>
#include <cstdint>

namespace frustum_sync::text {
namespace {

struct CharsetEntry {
    std::string_view name;
    unsigned code_page;
    const ByteMap* map;
};

#include "text/codepage_tables.inc"

} // namespace

const ByteMap* find_single_byte_charset(std::string_view name) {
    for (const CharsetEntry& entry : kCharsets)
        if (equal_ignoring_ascii_case(entry.name, name)) return entry.map;
    return nullptr;
}

// Scans in table order, so the first entry with this number decides.
const ByteMap* single_byte_charset_for_code_page(unsigned code_page) {
    for (const CharsetEntry& entry : kCharsets)
        if (entry.code_page == code_page) return entry.map;
    return nullptr;
}

// Picks the shortest form by range, then spreads the bits six to a continuation byte. U+20AC takes
// the three-byte branch: 0xE0 | 2, 0x80 | 2 and 0x80 | 0x2C give E2 82 AC.
void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

std::optional<std::size_t> decode_single_byte(std::string_view bytes, const ByteMap& map,
                                              std::string& out) {
    // One byte of room per input byte is only a lower bound; characters outside ASCII make the
    // string grow further.
    out.reserve(out.size() + bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // The cast keeps bytes from 0x80 up from becoming negative indexes where char is signed.
        const char32_t cp = map[static_cast<unsigned char>(bytes[i])];
        if (cp == kUndefined) return i;
        append_utf8(out, cp);
    }
    return std::nullopt;
}

std::optional<Utf8Lead> utf8_lead(unsigned char b) {
    if (b >= 0xC2 && b <= 0xDF) return Utf8Lead{2, 0x80, 0xBF};
    if (b == 0xE0) return Utf8Lead{3, 0xA0, 0xBF}; // no overlong forms
    // Must be tested before the wider E1 to EF range below, which would let surrogates through.
    if (b == 0xED) return Utf8Lead{3, 0x80, 0x9F}; // no surrogates
    if (b >= 0xE1 && b <= 0xEF) return Utf8Lead{3, 0x80, 0xBF};
    if (b == 0xF0) return Utf8Lead{4, 0x90, 0xBF}; // no overlong forms
    if (b >= 0xF1 && b <= 0xF3) return Utf8Lead{4, 0x80, 0xBF};
    if (b == 0xF4) return Utf8Lead{4, 0x80, 0x8F}; // nothing above U+10FFFF
    return std::nullopt;
}

std::optional<std::size_t> find_invalid_utf8(std::string_view bytes) {
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    while (i < n) {
        if (s[i] < 0x80) {
            ++i;
            continue;
        }
        const std::optional<Utf8Lead> lead = utf8_lead(s[i]);
        // The length test comes before the second byte is read, so a lead at the very end is
        // refused without reading past it. The offset returned is the lead's, even when a later
        // byte is the wrong one.
        if (!lead || i + lead->length > n || s[i + 1] < lead->second_min ||
            s[i + 1] > lead->second_max)
            return i;
        for (std::size_t k = 2; k < lead->length; ++k)
            if (!is_utf8_continuation(static_cast<char>(s[i + k]))) return i;
        i += lead->length;
    }
    return std::nullopt;
}

char32_t next_code_point(std::string_view utf8, std::size_t& pos) {
    const auto b = static_cast<unsigned char>(utf8[pos]);
    // Reads relative to the current position, so each branch builds its value before moving it.
    // For C3 A9 that is (3 << 6) | 0x29 = 0xE9.
    auto cont = [&](std::size_t k) {
        return char32_t(static_cast<unsigned char>(utf8[pos + k]) & 0x3F);
    };
    char32_t cp;
    if (b < 0x80) {
        cp = b;
        pos += 1;
    } else if (b < 0xE0) {
        cp = (char32_t(b & 0x1F) << 6) | cont(1);
        pos += 2;
    } else if (b < 0xF0) {
        cp = (char32_t(b & 0x0F) << 12) | (cont(1) << 6) | cont(2);
        pos += 3;
    } else {
        cp = (char32_t(b & 0x07) << 18) | (cont(1) << 12) | (cont(2) << 6) | cont(3);
        pos += 4;
    }
    return cp;
}

} // namespace frustum_sync::text
