// Pieces of default code-page decoding that every platform shares. Private to
// the text module: default_codepage.cpp and the platform files use them.
#pragma once

#include "text/codepages.h"
#include "text/default_codepage.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace frustum_sync::text::detail {

// The failure message for the undefined byte sequence that starts at `offset`
// in `bytes`, which begin at byte offset `base` of the whole text.
std::string undefined_message(std::string_view bytes, std::size_t offset, std::string_view charset,
                              const std::string& source, std::size_t base = 0);

// Throws the failure with that message.
[[noreturn]] void fail_undefined(std::string_view bytes, std::size_t offset,
                                 std::string_view charset, const std::string& source,
                                 std::size_t base = 0);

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

// A Decoder for the Windows code page `code_page` when this tool can decode it
// on its own (65001 or a single-byte table); nullptr when it cannot.
std::unique_ptr<Decoder> own_code_page_decoder(unsigned code_page, const std::string& source);

// The code page number in a name of the form "cpNNN", "windows-NNN" or "NNN".
std::optional<unsigned> code_page_number(std::string_view name);

bool is_utf8_name(std::string_view name);

// Whether `text` equals `lower`, which is in lower case, ignoring ASCII letter case.
bool equal_ignoring_case(std::string_view text, std::string_view lower);

// The platform's converter, for a name that this tool has no table for. Defined
// in the platform file; throws Failure when the platform does not know the name.
std::unique_ptr<Decoder> platform_converter(std::string_view charset, const std::string& source);

// Decodes the whole of `bytes` with `decoder`; throws on an undefined byte.
std::string decode_all(Decoder& decoder, std::string_view bytes);

} // namespace frustum_sync::text::detail
