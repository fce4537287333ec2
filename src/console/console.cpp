/*
 * Prepares UTF-8 text for a person's eyes and hands it to the platform's write(NativeStream, ...),
 * which does the actual output. The Stream overloads look up the native stream and pass on to the
 * NativeStream ones. Both write_escaped and escaped_line run through put_escaped, differing only
 * in where its pieces go, so their text stays the same. Diagnostics are sent as four separate
 * writes, which avoids building a string. utf8_to_utf16 keeps no state between calls: its caller
 * drops the bytes taken and calls again until none are left.
 */
#include "console/console.h"

#include <optional>

#include "console/console_input.h"
#include "text/codepages.h"

namespace frustum_sync::console {

bool write(Stream stream, std::string_view utf8) noexcept {
    return write(native_stream(stream), utf8);
}

namespace {

// Hands `utf8` to `put` in pieces, each control character as its escape (see
// write_escaped); false when `put` refused a piece. Allocates nothing itself.
template <typename Put> bool put_escaped(std::string_view utf8, Put&& put) {
    constexpr char kHex[] = "0123456789ABCDEF";
    bool written = true;
    std::size_t run = 0; // where the bytes not yet written start
    for (std::size_t at = 0; at < utf8.size();) {
        const auto byte = static_cast<unsigned char>(utf8[at]);
        const bool c0 = byte < 0x20 || byte == 0x7F;
        // U+0080 to U+009F are the bytes C2 80 to C2 9F in UTF-8, so both bytes must match. A C2
        // at the very end of the text is not an escape case and passes through as it is.
        const bool c1 = byte == 0xC2 && at + 1 < utf8.size() &&
                        static_cast<unsigned char>(utf8[at + 1]) >= 0x80 &&
                        static_cast<unsigned char>(utf8[at + 1]) <= 0x9F;
        if (!c0 && !c1) {
            ++at;
            continue;
        }
        // put stands before && so that it is still called after an earlier piece was refused;
        // written only remembers the refusal.
        written = put(utf8.substr(run, at - run)) && written;
        char escape[8] = {'\\'};
        std::size_t length = 2;
        if (c1) {
            const auto code = static_cast<unsigned char>(utf8[at + 1]);
            escape[1] = 'u';
            escape[2] = '0';
            escape[3] = '0';
            escape[4] = kHex[code >> 4];
            escape[5] = kHex[code & 0xF];
            length = 6;
            at += 2;
        } else {
            escape[1] = byte == '\n' ? 'n' : byte == '\r' ? 'r' : byte == '\t' ? 't' : 'x';
            if (escape[1] == 'x') {
                escape[2] = kHex[byte >> 4];
                escape[3] = kHex[byte & 0xF];
                length = 4;
            }
            at += 1;
        }
        written = put(std::string_view(escape, length)) && written;
        run = at;
    }
    return put(utf8.substr(run)) && written;
}

} // namespace

bool write_escaped(NativeStream stream, std::string_view utf8) noexcept {
    return put_escaped(utf8, [stream](std::string_view piece) { return write(stream, piece); });
}

std::string escaped_line(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    put_escaped(utf8, [&out](std::string_view piece) {
        out += piece;
        return true;
    });
    return out;
}

bool write_escaped(Stream stream, std::string_view utf8) noexcept {
    return write_escaped(native_stream(stream), utf8);
}

void write_diagnostic(std::string_view message) noexcept {
    write_diagnostic("frustum-sync", message);
}

void write_diagnostic(std::string_view program, std::string_view message) noexcept {
    write(Stream::error, program);
    write(Stream::error, ": error: ");
    write_escaped(Stream::error, message);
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
            // substr stops at the end of the text, so a sequence that is cut short comes out
            // shorter than lead->length and fails the size check. Then length stays 1, and the
            // bytes after the lead are judged on their own.
            const std::string_view sequence = utf8.substr(pos, lead->length);
            if (sequence.size() == lead->length && !text::find_invalid_utf8(sequence)) {
                std::size_t at = 0;
                code_point = text::next_code_point(sequence, at);
                length = lead->length;
            }
        }
        const std::size_t needed = code_point >= 0x10000 ? 2 : 1;
        // Stops before pos moves, so the character that did not fit starts the next call. With
        // room for fewer than 2 units, a surrogate pair would never fit and a calling loop would
        // not end.
        if (units + needed > room) break;
        if (needed == 2) {
            // For U+1F600 the offset is 0xF600: its upper bits, 0x3D, give D83D and its low ten
            // bits, 0x200, give DE00.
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

void close_window(bool wait) noexcept {
    if (!wait || !input_is_console()) return;
    write(Stream::output, line_end());
    write(Stream::output, "Press a key to close this window.");
    write(Stream::output, line_end());
    wait_for_key();
}

} // namespace frustum_sync::console
