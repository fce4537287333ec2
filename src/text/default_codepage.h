// Decoding text files in the system's default code page.
//
// The frustum files are plain text in the code page of the system they were
// written on: on Windows the system's ANSI code page (GetACP), elsewhere the
// character set of the user's locale. Decoding is strict: a byte or byte sequence
// that the code page does not define throws Failure naming the source and the
// byte offset; nothing is replaced or skipped. No byte-order mark is recognised
// or removed: under UTF-8 the bytes EF BB BF become the character U+FEFF like any
// other character. Line ends are left as they are.
//
// Single-byte code pages are decoded with this tool's own tables (text/codepages.h),
// so the bytes that a code page leaves undefined (0x81, 0x8D, 0x8F, 0x90 and 0x9D
// in windows-1252) always fail, whatever the platform's own converter would do.
// Other code pages go to the platform's converter, asked to be strict.
//
// The result is UTF-8. Both whole-text functions take the bytes by value so that
// UTF-8 input, which needs only checking, is handed back without a copy.
//
// A Decoder does the same work piece by piece, so that a large file can be read
// without holding all of it: it keeps what it needs between pieces (a character
// cut short by the end of a piece, the converter's shift state, the byte offset
// reached) and fails at the same byte offset, with the same message, as the
// whole-text functions.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace frustum_sync::text {

class Decoder {
public:
    virtual ~Decoder() = default;

    // Decodes the next bytes of the text, which begin where the bytes of the
    // previous call stopped being consumed, and appends the UTF-8 result to
    // `out`. Returns how many bytes at the end of `bytes` begin a character that
    // they cut short: they are not consumed, and the caller passes them again at
    // the start of the next call. `last` says that no bytes follow: then nothing
    // is carried, and a character cut short is undefined.
    //
    // At a byte or byte sequence that the code page does not define, decoding
    // stops: the text before it is appended, failed() becomes true, and the
    // caller, once it has used that text, calls fail(); the decoder is not used
    // any further. Other failures (a character set that cannot be used) throw
    // Failure at once.
    virtual std::size_t decode(std::string_view bytes, bool last, std::string& out) = 0;

    bool failed() const { return !failure_.empty(); }

    // Throws the failure for the undefined byte, naming the source and its byte
    // offset in the whole text.
    [[noreturn]] void fail() const;

protected:
    std::string failure_; // the message for the undefined byte; empty before one
};

// Decodes `bytes` in the system's default code page. `source` names where the
// bytes came from (a file path) for the failure message.
std::string decode_default_code_page(std::string bytes, const std::string& source);

// A Decoder for the system's default code page.
std::unique_ptr<Decoder> default_code_page_decoder(const std::string& source);

// Decodes `bytes` in the character set or code page named `charset`, ignoring
// letter case: "UTF-8" or "utf8"; any single-byte set that text/codepages.h knows
// ("windows-1252", "cp1252", "ISO-8859-15", ...); "cpNNN" or "windows-NNN" for a
// Windows code page number; on POSIX systems any other name the platform's
// converter knows. Throws Failure for an unknown name or an undefined byte.
std::string decode_with_charset(std::string bytes, std::string_view charset,
                                const std::string& source);

// A Decoder for the character set or code page named `charset`, as above.
// Throws Failure for an unknown name.
std::unique_ptr<Decoder> charset_decoder(std::string_view charset, const std::string& source);

} // namespace frustum_sync::text
