// Default code page on Windows: the system's ANSI code page (GetACP).
#include "text/default_codepage.h"

#include "common/failure.h"
#include "text/default_codepage_common.h"

#include <cstddef>
#include <string>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace frustum_sync::text {
namespace {

// Bytes handed to the converter in one call; a piece always ends on a character
// boundary.
constexpr std::size_t kPieceBytes = std::size_t(1) << 16;

[[noreturn]] void fail_unsupported(std::string_view code_page, const std::string& source) {
    throw Failure(source + ": the code page " + std::string(code_page) + " is not supported");
}

// Converts one piece to UTF-16; false when the converter refuses it.
bool to_utf16(std::string_view piece, UINT code_page, std::wstring& wide) {
    const int length = static_cast<int>(piece.size());
    const int count =
        MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, piece.data(), length, nullptr, 0);
    if (count <= 0) return false;
    wide.resize(static_cast<std::size_t>(count));
    return MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, piece.data(), length, wide.data(),
                               count) == count;
}

// Appends UTF-16 text as UTF-8; false on a surrogate without its partner.
bool append_utf16(std::string& out, const std::wstring& wide) {
    for (std::size_t i = 0; i < wide.size(); ++i) {
        const char32_t unit = static_cast<char16_t>(wide[i]);
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < wide.size()) {
            const char32_t low = static_cast<char16_t>(wide[i + 1]);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                ++i;
                continue;
            }
        }
        if (unit >= 0xD800 && unit <= 0xDFFF) return false;
        append_utf8(out, unit);
    }
    return true;
}

// Decodes with the system's converter, for the code pages that this tool has no
// table for (the double-byte code pages 932, 936, 949, 950 and the like).
std::string decode_with_system_code_page(std::string_view bytes, unsigned code_page,
                                         std::string_view label, const std::string& source) {
    CPINFO info;
    if (!GetCPInfo(code_page, &info) || info.MaxCharSize < 1 || info.MaxCharSize > 2)
        fail_unsupported(label, source);
    const bool double_byte = info.MaxCharSize == 2;
    auto character_length = [&](std::size_t pos) -> std::size_t {
        const bool lead =
            double_byte && IsDBCSLeadByteEx(code_page, static_cast<BYTE>(bytes[pos])) != FALSE;
        return lead ? 2 : 1;
    };

    std::string out;
    out.reserve(bytes.size());
    std::wstring wide;
    std::size_t start = 0;
    while (start < bytes.size()) {
        std::size_t end = start;
        while (end < bytes.size() && end - start < kPieceBytes)
            end += character_length(end);
        if (end > bytes.size()) end = bytes.size(); // a lead byte cut short by the end of the text
        const std::string_view piece = bytes.substr(start, end - start);
        if (!to_utf16(piece, code_page, wide)) {
            const DWORD error = GetLastError();
            if (error == ERROR_INVALID_FLAGS || error == ERROR_INVALID_PARAMETER)
                fail_unsupported(label, source);
            // Find the character that the converter refuses.
            for (std::size_t pos = start; pos < end;) {
                std::size_t length = character_length(pos);
                if (length > end - pos) length = end - pos;
                if (!to_utf16(bytes.substr(pos, length), code_page, wide))
                    detail::fail_undefined(bytes, pos, label, source);
                pos += length;
            }
            detail::fail_undefined(bytes, start, label, source);
        }
        if (!append_utf16(out, wide)) detail::fail_undefined(bytes, start, label, source);
        start = end;
    }
    return out;
}

} // namespace

namespace detail {

std::string decode_with_platform_converter(std::string bytes, std::string_view charset,
                                           const std::string& source) {
    const auto code_page = code_page_number(charset);
    if (!code_page)
        throw Failure(source + ": the character set " + std::string(charset) + " is not supported");
    return decode_with_system_code_page(bytes, *code_page, charset, source);
}

} // namespace detail

std::string decode_default_code_page(std::string bytes, const std::string& source) {
    const unsigned code_page = GetACP();
    if (auto decoded = detail::decode_with_own_code_page(bytes, code_page, source))
        return std::move(*decoded);
    return decode_with_system_code_page(bytes, code_page, std::to_string(code_page), source);
}

} // namespace frustum_sync::text
