#include "text/default_codepage.h"

#include "common/failure.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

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
        const auto message = failure_of(std::string("ab\n") + undefined + "c", "windows-1252");
        ASSERT_TRUE(message.has_value());
        EXPECT_NE(message->find("offset 3"), std::string::npos) << *message;
    }
}

TEST(DecodeWithCharset, DecodesUtf8StrictlyAndKeepsAByteOrderMark) {
    for (const char* name : {"UTF-8", "utf8", "cp65001"}) {
        EXPECT_EQ(decode_with_charset("\xEF\xBB\xBF"
                                      "a\xC3\xA9\r\n",
                                      name, kSource),
                  "\uFEFFa\u00E9\r\n");
        const auto message = failure_of("ok\xC0\xAF", name);
        ASSERT_TRUE(message.has_value());
        EXPECT_NE(message->find("offset 2"), std::string::npos) << *message;
        EXPECT_TRUE(failure_of("\xFF\xFEh\0", name));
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
    ASSERT_TRUE(message.has_value());
    EXPECT_NE(message->find("offset 2"), std::string::npos) << *message;
}

// Sets LC_ALL for the lifetime of the object.
class LocaleEnvironment {
public:
    explicit LocaleEnvironment(const char* value) {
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
    std::optional<std::string> saved_;
};

TEST(DecodeDefaultCodePage, ReadsUtf8InThePlainAndUtf8Locales) {
    for (const char* locale : {"C", "POSIX", "C.UTF-8"}) {
        const LocaleEnvironment environment(locale);
        EXPECT_EQ(decode_default_code_page("\xEF\xBB\xBF\xC3\xA9", kSource), "\uFEFF\u00E9");
        EXPECT_THROW(decode_default_code_page("\xE9", kSource), Failure) << locale;
    }
}
#endif

} // namespace
} // namespace frustum_sync::text
