// Decoding text files in the system's default code page.
//
// The frustum files are plain text in the code page of the system they were
// written on: on Windows the system's ANSI code page (GetACP), elsewhere the
// character set of the user's locale. Decoding is strict: a byte or byte sequence
// that the code page does not define stops it; nothing is replaced or skipped.
// No byte-order mark is recognised or removed: under UTF-8 the bytes EF BB BF
// become the character U+FEFF like any other character. Line ends are left as
// they are.
//
// Single-byte code pages are decoded with this tool's own tables (text/codepages.h),
// so the bytes that a code page leaves undefined (0x81, 0x8D, 0x8F, 0x90 and 0x9D
// in windows-1252) always fail, whatever the platform's own converter would do.
// Other code pages go to the platform's converter, asked to be strict.
//
// A Decoder works piece by piece, so that a large file can be read without
// holding all of it: it keeps what it needs between pieces (a character cut
// short by the end of a piece, the converter's shift state, the byte offset
// reached). The result is UTF-8. The whole-text functions are the same decoder
// given everything in one piece.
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
    // decoder is not used any further. Other failures (a character set that
    // cannot be used) throw Failure at once.
    virtual std::size_t decode(std::string_view bytes, bool last, std::string& out) = 0;

    bool failed() const { return !failure_.empty(); }

    // What stopped decoding, in words: "the byte 0x81 is not defined in the
    // code page windows-1252".
    const std::string& failure() const { return failure_; }

    // Where it stopped: the byte offset in the whole text.
    std::size_t failure_offset() const { return failure_offset_; }

protected:
    // Records the undefined sequence that starts at `offset` in `bytes`, which
    // begin at byte offset `base` of the whole text.
    void stop(std::string_view bytes, std::size_t offset, std::string_view charset,
              std::size_t base);
    // Records a character that the end of the text cuts short at `offset` of
    // the whole text.
    void stop_cut_short(std::size_t offset);

private:
    std::string failure_;
    std::size_t failure_offset_ = 0;
};

// A Decoder for the system's default code page. `source` names where the bytes
// come from (a file path) for the failure of a character set that cannot be used.
std::unique_ptr<Decoder> default_code_page_decoder(const std::string& source);

// The name of the system's default code page for a person to read
// ("windows-1252", "UTF-8").
std::string default_code_page_name();

// A Decoder for the character set or code page named `charset`, ignoring letter
// case: "UTF-8" or "utf8"; any single-byte set that text/codepages.h knows
// ("windows-1252", "cp1252", "ISO-8859-15", ...); "cpNNN" or "windows-NNN" for a
// Windows code page number; on POSIX systems any other name the platform's
// converter knows. Throws Failure for an unknown name.
std::unique_ptr<Decoder> charset_decoder(std::string_view charset, const std::string& source);

// Decodes the whole of `bytes` in one piece with `decoder`; an undefined byte
// throws Failure naming `source`, the failure and its byte offset.
std::string decode_all(Decoder& decoder, std::string_view bytes, const std::string& source);

// decode_all in the default code page, and in the set named `charset`.
std::string decode_default_code_page(std::string_view bytes, const std::string& source);
std::string decode_with_charset(std::string_view bytes, std::string_view charset,
                                const std::string& source);

} // namespace frustum_sync::text
