// Pieces of default code-page decoding that every platform shares. Private to
// the text module: default_codepage.cpp and the platform files use them.
#pragma once

#include "text/codepages.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace frustum_sync::text::detail {

// Throws the failure for the undefined byte sequence that starts at `offset`.
[[noreturn]] void fail_undefined(std::string_view bytes, std::size_t offset,
                                 std::string_view charset, const std::string& source);

// Hands `bytes` back when they are well-formed UTF-8; throws otherwise.
std::string checked_utf8(std::string bytes, const std::string& source);

// Decodes `bytes` with one of this tool's single-byte tables; throws on an
// undefined byte, naming `charset`.
std::string decode_with_table(std::string_view bytes, const ByteMap& map, std::string_view charset,
                              const std::string& source);

// Decodes `bytes` in the Windows code page `code_page` when this tool can do so
// on its own (65001 or a single-byte table); nothing when it cannot.
std::optional<std::string> decode_with_own_code_page(std::string& bytes, unsigned code_page,
                                                     const std::string& source);

// The code page number in a name of the form "cpNNN", "windows-NNN" or "NNN".
std::optional<unsigned> code_page_number(std::string_view name);

bool is_utf8_name(std::string_view name);

// Whether `text` equals `lower`, which is in lower case, ignoring ASCII letter case.
bool equal_ignoring_case(std::string_view text, std::string_view lower);

// The platform's converter, for a name that this tool has no table for. Defined
// in the platform file.
std::string decode_with_platform_converter(std::string bytes, std::string_view charset,
                                           const std::string& source);

} // namespace frustum_sync::text::detail
