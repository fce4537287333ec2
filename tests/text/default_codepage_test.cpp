/*
 * Checks decoding to UTF-8 from a named character set or the locale's own, with the whole text at
 * once and in pieces. Decoding a whole text reports bad bytes by throwing Failure, while the
 * piecewise decoder records the failure for its caller to ask about. decode_in_pieces turns that
 * record into the same message, so both ways can be compared as plain strings. The UTF-16 and
 * locale tests are built only off Windows.
 */
#include "text/default_codepage.h"

#include "common/failure.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

namespace frustum_sync::text {
namespace {

const std::string kSource = "data/frustum_3.csv";

// The failure message of decoding, which must fail and name the source; nothing
// when the bytes decode.
std::optional<std::string> failure_of(const std::string& bytes, std::string_view charset) {
    try {
        decode_with_charset(bytes, charset, kSource);
    } catch (const Failure& failure) {
        const std::string message = failure.what();
        // Searching backwards from position 0 can match only at the start, so this tests for a
        // prefix.
        EXPECT_EQ(message.rfind(kSource + ": ", 0), 0u) << message;
        return message;
    }
    return std::nullopt;
}

TEST(DecodeWithCharset, DecodesWindows1252Strictly) {
    for (const char* name : {"windows-1252", "CP1252", "Windows-1252"}) {
        EXPECT_EQ(decode_with_charset("a\x80\x9F\xE9\xFF", name, kSource),
                  "a\u20AC\u0178\u00E9\u00FF");
        // A UTF-8 byte-order mark is three ordinary characters here.
        EXPECT_EQ(decode_with_charset("\xEF\xBB\xBFh", name, kSource), "\u00EF\u00BB\u00BFh");
    }
    for (const char undefined : {'\x81', '\x8D', '\x8F', '\x90', '\x9D'}) {
        // The bytes 'a', 'b' and the newline take offsets 0 to 2, so the undefined byte is at 3.
        const auto message = failure_of(std::string("ab\n") + undefined + "c", "windows-1252");
        ASSERT_TRUE(message.has_value());
        EXPECT_NE(message->find("offset 3"), std::string::npos) << *message;
    }
}

TEST(DecodeWithCharset, DecodesUtf8StrictlyAndKeepsAByteOrderMark) {
    for (const char* name : {"UTF-8", "utf8", "cp65001"}) {
        // The literal is split after the mark because 'a' is a hex digit and would otherwise join
        // the last escape.
        EXPECT_EQ(decode_with_charset("\xEF\xBB\xBF"
                                      "a\xC3\xA9\r\n",
                                      name, kSource),
                  "\uFEFFa\u00E9\r\n");
        const auto message = failure_of("ok\xC0\xAF", name);
        ASSERT_TRUE(message.has_value());
        EXPECT_NE(message->find("offset 2"), std::string::npos) << *message;
        // The conversion to std::string stops at the null, so the bytes are FF, FE and 'h'.
        EXPECT_TRUE(failure_of("\xFF\xFEh\0", name));
    }
}

// Decodes `bytes` with a Decoder fed `piece` bytes at a time, carrying what it
// leaves over into the next piece: the text, or the failure message.
std::string decode_in_pieces(std::string_view bytes, std::string_view charset, std::size_t piece) {
    try {
        const auto decoder = charset_decoder(charset, kSource);
        std::string pending;
        std::string out;
        std::size_t carry = 0;
        // The loop tests for its end only after decoding, so empty input still gets one call, with
        // `last` set.
        for (std::size_t at = 0;;) {
            // Keeps just the unread end of the previous piece. If one byte of "a\xC3" is left
            // over, the 'a' is erased and the next piece is added after C3. A carry larger than
            // `pending` would make the subtraction wrap.
            pending.erase(0, pending.size() - carry);
            const std::size_t take = std::min(piece, bytes.size() - at);
            pending += bytes.substr(at, take);
            at += take;
            const bool last = at == bytes.size();
            // `last` lets the decoder tell a character that goes on in the next piece from one cut
            // short by the end of the text.
            carry = decoder->decode(pending, last, out);
            // The offset must count from the start of the whole text, not of this piece, or the
            // message would differ from the one for the whole text.
            if (decoder->failed())
                return kSource + ": " + decoder->failure() + " (byte offset " +
                       std::to_string(decoder->failure_offset()) + ")";
            if (last) {
                EXPECT_EQ(carry, 0u);
                return out;
            }
        }
    } catch (const Failure& failure) {
        return failure.what();
    }
}

TEST(Decoder, GivesInPiecesWhatTheWholeTextGives) {
    struct Case {
        std::string charset;
        std::string bytes;
    } cases[] = {
        {"UTF-8", "a\u00E9\u20AC\U0001F600b\xEF\xBB\xBF"},
        {"UTF-8", "ok\xC0\xAF"},
        {"UTF-8", "\xE2\x82x"},
        {"UTF-8", "ab\xF0\x9F\x98"},
        {"UTF-8", "a\xED\xA0\x80"},
        {"windows-1252", "caf\xE9\x80"},
        {"windows-1252", "ab\x80\x81"},
        // The platform's converter, with double-byte characters.
        {"cp932", "a\x82\xA0"
                  "b\x82\xA0"},
        {"cp932", "a\x82\xA0\x82"},
#ifndef _WIN32
        {"UTF-16LE", std::string("h\0\xAC\x20\x3D\xD8\x00\xDE", 8)},
        {"UTF-16LE", std::string("h\0i", 3)},
        {"UTF-16LE", std::string("h\0\x00\xDC", 4)},
#endif
    };
    for (const Case& c : cases) {
        std::string whole;
        try {
            whole = decode_with_charset(c.bytes, c.charset, kSource);
        } catch (const Failure& failure) {
            // For bad input the message is the expected result, so the pieces must fail with the
            // same words and offset.
            whole = failure.what();
        }
        for (std::size_t piece : {1u, 2u, 3u, 5u})
            EXPECT_EQ(decode_in_pieces(c.bytes, c.charset, piece), whole)
                << c.charset << " " << c.bytes << " in pieces of " << piece;
    }
}

TEST(DecodeWithCharset, FailsOnAnUnknownCharacterSet) {
    EXPECT_TRUE(failure_of("abc", "no-such-character-set"));
}

#ifndef _WIN32
TEST(DecodeWithCharset, UsesThePlatformConverterForOtherSets) {
    EXPECT_EQ(decode_with_charset(std::string("h\0\xAC\x20", 4), "UTF-16LE", kSource), "h\u20AC");
    // A sequence cut short by the end of the text.
    const auto message = failure_of(std::string("h\0i", 3), "UTF-16LE");
    // 'h' takes offsets 0 and 1, and the lone byte of the next unit is at 2.
    ASSERT_TRUE(message.has_value());
    EXPECT_NE(message->find("offset 2"), std::string::npos) << *message;
}

// Sets LC_ALL for the lifetime of the object.
class LocaleEnvironment {
public:
    explicit LocaleEnvironment(const char* value) {
        // The old value is copied at once, since setenv may invalidate the pointer that getenv
        // returned.
        if (const char* old = std::getenv("LC_ALL")) saved_ = old;
        setenv("LC_ALL", value, 1);
    }
    ~LocaleEnvironment() {
        if (saved_)
            setenv("LC_ALL", saved_->c_str(), 1);
        else
            unsetenv("LC_ALL");
    }

private:
    // Without a value when LC_ALL was unset, which the destructor must tell apart from a variable
    // set to an empty string.
    std::optional<std::string> saved_;
};

TEST(DecodeDefaultCodePage, ReadsUtf8InThePlainAndUtf8Locales) {
    for (const char* locale : {"C", "POSIX", "C.UTF-8"}) {
        // Destroyed at the end of each round, so the next one again saves the original value.
        const LocaleEnvironment environment(locale);
        EXPECT_EQ(decode_default_code_page("\xEF\xBB\xBF\xC3\xA9", kSource), "\uFEFF\u00E9");
        // E9 opens a three-byte sequence in UTF-8, so alone it must fail, even in the C and POSIX
        // locales.
        EXPECT_THROW(decode_default_code_page("\xE9", kSource), Failure) << locale;
    }
}
#endif

} // namespace
} // namespace frustum_sync::text
