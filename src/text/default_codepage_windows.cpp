// Default code page on Windows: the system's ANSI code page (GetACP).
#include "text/default_codepage.h"

#include "common/failure.h"
#include "text/default_codepage_common.h"

#include <cstddef>
#include <memory>
#include <string>
#include <utility>

#include "common/windows_api.h"

namespace frustum_sync::text {
namespace {

// Bytes handed to the converter in one call; a piece always ends on a character
// boundary.
constexpr std::size_t kConverterPieceBytes = std::size_t(1) << 16;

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
// table for (the double-byte code pages 932, 936, 949, 950 and the like). The
// bytes go to the converter in pieces that end on a character boundary; a lead
// byte at the end of the bytes waits for its trail byte in the next call.
class SystemCodePageDecoder final : public Decoder {
public:
    SystemCodePageDecoder(unsigned code_page, std::string label, const std::string& source)
        : code_page_(code_page), label_(std::move(label)), source_(source) {
        CPINFO info;
        if (!GetCPInfo(code_page, &info) || info.MaxCharSize < 1 || info.MaxCharSize > 2)
            fail_unsupported(label_, source_);
        double_byte_ = info.MaxCharSize == 2;
    }

    std::size_t decode(std::string_view bytes, bool last, std::string& out) override {
        auto character_length = [&](std::size_t pos) -> std::size_t {
            const bool lead = double_byte_ &&
                              IsDBCSLeadByteEx(code_page_, static_cast<BYTE>(bytes[pos])) != FALSE;
            return lead ? 2 : 1;
        };
        // Stops at the character that starts at `pos`, which the converter
        // refuses, after appending the text of [from, pos).
        auto stop_at = [&](std::size_t from, std::size_t pos) -> std::size_t {
            if (pos > from && to_utf16(bytes.substr(from, pos - from), code_page_, wide_))
                append_utf16(out, wide_);
            stop(bytes, pos, label_, offset_);
            return 0;
        };

        std::size_t carry = 0;
        std::size_t start = 0;
        while (start < bytes.size()) {
            std::size_t end = start;
            while (end < bytes.size() && end - start < kConverterPieceBytes)
                end += character_length(end);
            if (end > bytes.size()) {
                // A lead byte cut short by the end of the bytes: the next call
                // brings its trail byte, or the text ends with it.
                if (last) {
                    end = bytes.size();
                } else {
                    carry = 1;
                    end = bytes.size() - 1;
                    if (end == start) break;
                }
            }
            const std::string_view piece = bytes.substr(start, end - start);
            if (!to_utf16(piece, code_page_, wide_)) {
                const DWORD error = GetLastError();
                if (error == ERROR_INVALID_FLAGS || error == ERROR_INVALID_PARAMETER)
                    fail_unsupported(label_, source_);
                // Find the character that the converter refuses.
                for (std::size_t pos = start; pos < end;) {
                    std::size_t length = character_length(pos);
                    if (length > end - pos) length = end - pos;
                    if (!to_utf16(bytes.substr(pos, length), code_page_, wide_))
                        return stop_at(start, pos);
                    pos += length;
                }
                return stop_at(start, start);
            }
            if (!append_utf16(out, wide_)) return stop_at(start, start);
            start = end;
        }
        offset_ += bytes.size() - carry;
        return carry;
    }

private:
    UINT code_page_;
    std::string label_;
    std::string source_;
    bool double_byte_ = false;
    std::wstring wide_;
    std::size_t offset_ = 0; // byte offset of the next byte in the whole text
};

} // namespace

namespace detail {

std::unique_ptr<Decoder> platform_converter(std::string_view charset, const std::string& source) {
    const auto code_page = code_page_number(charset);
    if (!code_page)
        throw Failure(source + ": the character set " + std::string(charset) + " is not supported");
    return std::make_unique<SystemCodePageDecoder>(*code_page, std::string(charset), source);
}

} // namespace detail

std::unique_ptr<Decoder> default_code_page_decoder(const std::string& source) {
    const unsigned code_page = GetACP();
    if (auto decoder = detail::own_code_page_decoder(code_page)) return decoder;
    return std::make_unique<SystemCodePageDecoder>(code_page, default_code_page_name(), source);
}

std::string default_code_page_name() {
    const unsigned code_page = GetACP();
    return code_page == 65001 ? "UTF-8" : "windows-" + std::to_string(code_page);
}

} // namespace frustum_sync::text
