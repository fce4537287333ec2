// Encoding helpers for loading the view-group file.
//
// The XML reader decodes the document itself; these helpers cover what the
// load needs around it: telling a UTF-16 document from the first bytes (the
// same way the reader does), checking that UTF-16 surrogates come in pairs,
// and turning a raw stretch of the file (a start tag, a literal) into UTF-8 so
// that entity references in it can be examined.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "text/codepages.h"

namespace frustum_sync::viewgroups {

enum class ByteOrder { none, little_endian, big_endian };

struct InitialEncoding {
    ByteOrder utf16 = ByteOrder::none; // UTF-16 in this byte order, or not UTF-16
    std::size_t bom_length = 0;        // byte-order mark at the start (UTF-8 or UTF-16)
};

// What the first bytes say: a UTF-16 byte-order mark, a zero byte among the
// first two (UTF-16 without mark), a UTF-8 byte-order mark, or nothing.
InitialEncoding detect_initial_encoding(std::string_view bytes);

struct TextPosition {
    std::size_t line;   // from 1
    std::size_t column; // from 1, in characters
};

// Counts lines and columns as the characters of a text go by: CR, LF and CR LF
// each end a line.
struct TextCursor {
    TextPosition at{1, 1};
    bool after_cr = false;
    void pass(char32_t c);
};

// The UTF-16 unit at byte `i` of `bytes` (two bytes from there), in `order`.
char32_t utf16_unit_at(std::string_view bytes, std::size_t i, ByteOrder order);

// Position of the first lone surrogate in a UTF-16 document (after its
// byte-order mark), or nothing when every surrogate is paired.
std::optional<TextPosition> find_lone_surrogate(std::string_view bytes,
                                                const InitialEncoding& initial);

// The encoding that raw bytes of the document are written in at a given point.
struct RawEncoding {
    ByteOrder utf16 = ByteOrder::none;
    const text::ByteMap* single_byte = nullptr; // when neither UTF-16 nor UTF-8
};

// The single-byte set that an XML declaration's encoding name selects for the
// raw bytes after it: nullptr for UTF-8 (and for a name this tool does not know,
// which the load refuses).
const text::ByteMap* declared_single_byte_set(std::string_view name);

// UTF-8 text of raw document bytes in `encoding`; bytes that the encoding does
// not define (the reader has refused them before) are left out.
std::string decode_raw(std::string_view raw, const RawEncoding& encoding);

// The raw bytes of a quoted literal starting at `offset` (its opening quote),
// quotes excluded; empty when no literal starts there.
std::string_view raw_literal_at(std::string_view bytes, std::size_t offset,
                                const RawEncoding& encoding);

} // namespace frustum_sync::viewgroups
