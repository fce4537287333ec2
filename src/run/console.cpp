/*
 * Writes UTF-8 text and one-line error messages to the program's streams, and converts UTF-8 to
 * UTF-16 in pieces that fit the caller's buffer. The diagnostic overloads end in the same writes
 * to the error stream, whose results are ignored. The converter keeps no state between calls: it
 * returns the bytes consumed, from which the caller can resume.
 */
#include "run/console.h"

#include <optional>

#include "text/codepages.h"

namespace frustum_sync::console {

bool write(Stream stream, std::string_view utf8) noexcept {
    return write(native_stream(stream), utf8);
}

void write_diagnostic(std::string_view message) noexcept {
    write_diagnostic("frustum-sync", message);
}

void write_diagnostic(std::string_view program, std::string_view message) noexcept {
    // Joining the parts in a string first could throw, which would end the program in a noexcept
    // function.
    write(Stream::error, program);
    write(Stream::error, ": error: ");
    write(Stream::error, message);
    write(Stream::error, line_end());
}

std::size_t utf8_to_utf16(std::string_view utf8, char16_t* out, std::size_t room,
                          std::size_t& written) noexcept {
    constexpr char32_t kReplacement = 0xFFFD;
    std::size_t pos = 0;
    std::size_t units = 0;
    while (pos < utf8.size()) {
        const auto byte = static_cast<unsigned char>(utf8[pos]);
        char32_t code_point = kReplacement;
        std::size_t length = 1;
        if (byte < 0x80) {
            code_point = byte;
        } else if (const std::optional<text::Utf8Lead> lead = text::utf8_lead(byte)) {
            const std::string_view sequence = utf8.substr(pos, lead->length);
            // A malformed or cut-off sequence gives one U+FFFD and skips one byte, so E2 82 at the
            // end of the input gives two.
            if (sequence.size() == lead->length && !text::find_invalid_utf8(sequence)) {
                std::size_t at = 0;
                code_point = text::next_code_point(sequence, at);
                length = lead->length;
            }
        }
        const std::size_t needed = code_point >= 0x10000 ? 2 : 1;
        // Stops before a surrogate pair would be split; with room for one unit, a pair consumes
        // nothing.
        if (units + needed > room) break;
        if (needed == 2) {
            // U+1F600 leaves 0xF600, which gives D83D and DE00.
            const char32_t offset = code_point - 0x10000;
            out[units++] = static_cast<char16_t>(0xD800 + (offset >> 10));
            out[units++] = static_cast<char16_t>(0xDC00 + (offset & 0x3FF));
        } else {
            out[units++] = static_cast<char16_t>(code_point);
        }
        pos += length;
    }
    written = units;
    return pos;
}

} // namespace frustum_sync::console
