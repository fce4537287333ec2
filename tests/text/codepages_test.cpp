/*
 * Checks lookup and decoding for single-byte character sets, the strict UTF-8 scan, and the
 * encoding and reading of single code points. Both the byte decoder and the scan return the offset
 * of the first bad byte, or nullopt when there is none. Decoded text is UTF-8 and arrives in an
 * out parameter, which the tests clear before reusing.
 */
#include "text/codepages.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

namespace frustum_sync::text {
namespace {

TEST(SingleByteCharsets, NamesMatchIgnoringCaseAndAliases) {
    EXPECT_NE(find_single_byte_charset("Windows-1252"), nullptr);
    EXPECT_EQ(find_single_byte_charset("windows-1252"), find_single_byte_charset("CP1252"));
    EXPECT_EQ(find_single_byte_charset("iso-8859-15"), find_single_byte_charset("LATIN-9"));
    EXPECT_EQ(find_single_byte_charset("koi8-r"), single_byte_charset_for_code_page(20866));
    // Both sets use several bytes for some characters, so no single-byte map fits them.
    EXPECT_EQ(find_single_byte_charset("shift_jis"), nullptr);
    EXPECT_EQ(find_single_byte_charset("utf-8"), nullptr);
    EXPECT_EQ(single_byte_charset_for_code_page(65001), nullptr);
}

TEST(SingleByteCharsets, DecodesAndStopsAtUndefinedBytes) {
    const ByteMap& cp1252 = *find_single_byte_charset("windows-1252");
    std::string out;
    EXPECT_EQ(decode_single_byte("a\x80\xE9\xFF", cp1252, out), std::nullopt);
    EXPECT_EQ(out, "a\u20AC\u00E9\u00FF");
    for (const unsigned char undefined :
         std::initializer_list<unsigned char>{0x81, 0x8D, 0x8F, 0x90, 0x9D}) {
        std::string bytes = "ok";
        bytes += char(undefined);
        out.clear();
        // "ok" fills offsets 0 and 1, so the undefined byte is reported at 2.
        EXPECT_EQ(decode_single_byte(bytes, cp1252, out), std::optional<std::size_t>(2));
    }
    out.clear();
    EXPECT_EQ(decode_single_byte("\xA4", *find_single_byte_charset("iso-8859-15"), out),
              std::nullopt);
    EXPECT_EQ(out, "\u20AC");
}

TEST(Utf8, FindsTheFirstInvalidSequence) {
    struct Case {
        std::string bytes;
        std::optional<std::size_t> bad;
    } cases[] = {
        {"plain", std::nullopt},
        {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", std::nullopt},
        {"\xEF\xBF\xBE", std::nullopt}, // U+FFFE is well-formed UTF-8
        {"a\xC0\xAF", 1},               // overlong "/"
        {"ab\xED\xA0\x80", 2},          // surrogate
        {"\xF4\x90\x80\x80", 0},        // above U+10FFFF
        {"x\xE2\x82", 1},               // cut short
        {"\x80", 0},                    // lone continuation byte
    };
    // The offset is where the bad sequence starts, not where it breaks: "x\xE2\x82" gives 1.
    for (const Case& c : cases)
        EXPECT_EQ(find_invalid_utf8(c.bytes), c.bad) << c.bytes;
}

TEST(Utf8, EncodesAndDecodesEveryLength) {
    // These encode to 1, 2, 3, 4 and 4 bytes, ending with the highest code point.
    for (char32_t cp : {U'\x24', U'\xE9', U'\x20AC', U'\x1F600', U'\x10FFFF'}) {
        std::string s;
        append_utf8(s, cp);
        std::size_t pos = 0;
        EXPECT_EQ(next_code_point(s, pos), cp);
        EXPECT_EQ(pos, s.size());
    }
}

} // namespace
} // namespace frustum_sync::text
