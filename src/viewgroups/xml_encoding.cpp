/*
 * Turns raw document bytes into code units, text positions and UTF-8. The byte order found in the
 * first bytes decides how two bytes make a unit, and the surrogate check, the literal search and
 * the decoding all read UTF-16 through the same function. A UTF-16 scan moves two bytes at a time,
 * so an offset handed in must fall on the first byte of a unit.
 */
#include "viewgroups/xml_encoding.h"

#include "text/characters.h"

namespace frustum_sync::viewgroups {
namespace {

// Plain char may be signed; without the cast, byte 0xFF would widen to a huge value and spoil the
// shifts and comparisons.
unsigned byte_at(std::string_view bytes, std::size_t i) {
    return static_cast<unsigned char>(bytes[i]);
}

bool is_lead_surrogate(char32_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}
bool is_trail_surrogate(char32_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

} // namespace

// Needs i + 1 inside `bytes`. The bytes 3C 00 give 0x003C in little-endian order and 0x3C00
// otherwise, ByteOrder::none included.
char32_t utf16_unit_at(std::string_view bytes, std::size_t i, ByteOrder order) {
    return order == ByteOrder::little_endian
               ? char32_t(byte_at(bytes, i) | byte_at(bytes, i + 1) << 8)
               : char32_t(byte_at(bytes, i) << 8 | byte_at(bytes, i + 1));
}

// `at` is the place of the next character, so callers read it before passing that character. After
// a CR the line has already advanced; the LF of the pair only clears after_cr, so that another LF
// counts.
void TextCursor::pass(char32_t c) {
    if (c == U'\n' && after_cr) {
        // the second half of a CR LF line end
    } else if (c == U'\r' || c == U'\n') {
        ++at.line;
        at.column = 1;
    } else {
        ++at.column;
    }
    after_cr = c == U'\r';
}

InitialEncoding detect_initial_encoding(std::string_view bytes) {
    InitialEncoding result;
    if (bytes.size() < 2) return result;
    const unsigned b0 = byte_at(bytes, 0), b1 = byte_at(bytes, 1);
    if (b0 == 0xFE && b1 == 0xFF) {
        result = {ByteOrder::big_endian, 2};
    } else if (b0 == 0xFF && b1 == 0xFE) {
        result = {ByteOrder::little_endian, 2};
    } else if (bytes.size() >= 3 && b0 == 0xEF && b1 == 0xBB && byte_at(bytes, 2) == 0xBF) {
        result = {ByteOrder::none, 3};
    } else if (b0 == 0) {
        // A document starts with an ASCII character, so a zero byte among the
        // first two can only be the high half of a UTF-16 unit.
        result.utf16 = ByteOrder::big_endian;
    } else if (b1 == 0) {
        result.utf16 = ByteOrder::little_endian;
    }
    return result;
}

std::optional<TextPosition> find_lone_surrogate(std::string_view bytes,
                                                const InitialEncoding& initial) {
    TextCursor cursor;
    std::size_t i = initial.bom_length;
    while (i + 1 < bytes.size()) {
        const char32_t unit = utf16_unit_at(bytes, i, initial.utf16);
        i += 2;
        if (is_lead_surrogate(unit)) {
            if (i + 1 >= bytes.size() ||
                !is_trail_surrogate(utf16_unit_at(bytes, i, initial.utf16)))
                return cursor.at;
            i += 2;
        } else if (is_trail_surrogate(unit)) {
            return cursor.at;
        }
        // For a pair, `unit` still holds the lead, so both units together advance the column once.
        cursor.pass(unit);
    }
    return std::nullopt;
}

std::string decode_raw(std::string_view raw, const RawEncoding& encoding) {
    std::string out;
    if (encoding.utf16 != ByteOrder::none) {
        out.reserve(raw.size());
        for (std::size_t i = 0; i + 1 < raw.size(); i += 2) {
            char32_t cp = utf16_unit_at(raw, i, encoding.utf16);
            if (is_lead_surrogate(cp) && i + 3 < raw.size()) {
                const char32_t trail = utf16_unit_at(raw, i + 2, encoding.utf16);
                // Drops the lead alone; the next round reads the following unit afresh, so D800
                // 0041 still yields "A".
                if (!is_trail_surrogate(trail)) continue;
                // D83D DE00 becomes 0x10000 + 0xF400 + 0x200 = 0x1F600.
                cp = 0x10000 + ((cp - 0xD800) << 10) + (trail - 0xDC00);
                i += 2;
            } else if (is_lead_surrogate(cp) || is_trail_surrogate(cp)) {
                continue;
            }
            text::append_utf8(out, cp);
        }
    } else if (encoding.single_byte != nullptr) {
        text::decode_single_byte(raw, *encoding.single_byte, out);
    } else {
        out.assign(raw);
    }
    return out;
}

// The result is a view into `bytes`, valid only while they are. An empty literal and an unclosed
// one both come back empty.
std::string_view raw_literal_at(std::string_view bytes, std::size_t offset,
                                const RawEncoding& encoding) {
    const bool utf16 = encoding.utf16 != ByteOrder::none;
    const std::size_t step = utf16 ? 2 : 1;
    auto char_at = [&](std::size_t i) {
        return utf16 ? utf16_unit_at(bytes, i, encoding.utf16) : char32_t(byte_at(bytes, i));
    };
    if (offset + step > bytes.size()) return {};
    const char32_t quote = char_at(offset);
    if (quote != U'"' && quote != U'\'') return {};
    // Only the kind of quote that opened the literal closes it. In UTF-16, with offset 10 and the
    // closing quote at 16, the result is the 4 bytes from 12.
    for (std::size_t i = offset + step; i + step <= bytes.size(); i += step)
        if (char_at(i) == quote) return bytes.substr(offset + step, i - offset - step);
    return {};
}

const text::ByteMap* declared_single_byte_set(std::string_view name) {
    if (text::equal_ignoring_ascii_case(name, "utf-8")) return nullptr;
    return text::find_single_byte_charset(name);
}

} // namespace frustum_sync::viewgroups
