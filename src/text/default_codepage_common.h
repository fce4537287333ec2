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

// A Decoder for the Windows code page `code_page` when this tool can decode it
// on its own (65001 or a single-byte table); nullptr when it cannot.
std::unique_ptr<Decoder> own_code_page_decoder(unsigned code_page);

// The code page number in a name of the form "cpNNN", "windows-NNN" or "NNN".
std::optional<unsigned> code_page_number(std::string_view name);

bool is_utf8_name(std::string_view name);

// The platform's converter, for a name that this tool has no table for. Defined
// in the platform file; throws Failure when the platform does not know the name.
std::unique_ptr<Decoder> platform_converter(std::string_view charset, const std::string& source);

} // namespace frustum_sync::text::detail
