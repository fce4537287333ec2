#include "text/default_codepage.h"

#include "common/failure.h"
#include "text/default_codepage_common.h"

#include <charconv>
#include <cstdio>

namespace frustum_sync::text {
namespace detail {
namespace {

char lower_ascii(char c) {
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

// `lower` is in lower case already.
bool starts_with_ignoring_case(std::string_view text, std::string_view lower) {
    if (text.size() < lower.size()) return false;
    for (std::size_t i = 0; i < lower.size(); ++i)
        if (lower_ascii(text[i]) != lower[i]) return false;
    return true;
}

} // namespace

bool equal_ignoring_case(std::string_view text, std::string_view lower) {
    return text.size() == lower.size() && starts_with_ignoring_case(text, lower);
}

void fail_undefined(std::string_view bytes, std::size_t offset, std::string_view charset,
                    const std::string& source) {
    std::string message = source + ": ";
    if (offset < bytes.size()) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "0x%02X", static_cast<unsigned char>(bytes[offset]));
        message += "the byte " + std::string(hex) + " at byte offset " + std::to_string(offset);
    } else {
        message += "the end of the text at byte offset " + std::to_string(offset);
    }
    if (is_utf8_name(charset))
        message += " is not valid UTF-8";
    else
        message += " is not defined in the code page " + std::string(charset);
    throw Failure(message);
}

std::string checked_utf8(std::string bytes, const std::string& source) {
    if (const auto bad = find_invalid_utf8(bytes)) fail_undefined(bytes, *bad, "UTF-8", source);
    return bytes;
}

std::string decode_with_table(std::string_view bytes, const ByteMap& map, std::string_view charset,
                              const std::string& source) {
    std::string out;
    if (const auto bad = decode_single_byte(bytes, map, out))
        fail_undefined(bytes, *bad, charset, source);
    return out;
}

std::optional<std::string> decode_with_own_code_page(std::string& bytes, unsigned code_page,
                                                     const std::string& source) {
    if (code_page == 65001) return checked_utf8(std::move(bytes), source);
    if (const ByteMap* map = single_byte_charset_for_code_page(code_page))
        return decode_with_table(bytes, *map, std::to_string(code_page), source);
    return std::nullopt;
}

std::optional<unsigned> code_page_number(std::string_view name) {
    for (std::string_view prefix : {"windows-", "cp"}) {
        if (starts_with_ignoring_case(name, prefix)) {
            name.remove_prefix(prefix.size());
            break;
        }
    }
    unsigned number = 0;
    const auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), number);
    if (name.empty() || ec != std::errc() || end != name.data() + name.size()) return std::nullopt;
    return number;
}

bool is_utf8_name(std::string_view name) {
    return equal_ignoring_case(name, "utf-8") || equal_ignoring_case(name, "utf8");
}

} // namespace detail

std::string decode_with_charset(std::string bytes, std::string_view charset,
                                const std::string& source) {
    if (detail::is_utf8_name(charset)) return detail::checked_utf8(std::move(bytes), source);
    if (const ByteMap* map = find_single_byte_charset(charset))
        return detail::decode_with_table(bytes, *map, charset, source);
    if (const auto code_page = detail::code_page_number(charset)) {
        if (auto decoded = detail::decode_with_own_code_page(bytes, *code_page, source))
            return std::move(*decoded);
    }
    return detail::decode_with_platform_converter(std::move(bytes), charset, source);
}

} // namespace frustum_sync::text
