/*
 * Checks read_number, which turns a field's text into an optional double, together with
 * number_text, which turns a double back into text. Tables pin chosen inputs, a sweep over the
 * code points pins which characters count as digits, and a million seeded bit patterns go out
 * through number_text and back through read_number. The rounding and round-trip tests compare
 * 64-bit patterns, because == takes -0.0 and 0.0 as equal and a NaN as unequal to itself. The
 * tests share no state, so they can run in any order.
 */
#include "frustum/numbers.h"

#include "text/codepages.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>

namespace frustum_sync::frustum {
namespace {

// Starts from an empty string, so the result is the encoding of c alone. Callers keep surrogates
// out, as those have no valid UTF-8 form.
std::string utf8(char32_t c) {
    std::string s;
    text::append_utf8(s, c);
    return s;
}

// The OffsetPBH component (minus the value) and the OffsetXYZ component (the value
// divided by 1000) that a field gives.
struct Worked {
    std::string field;
    std::string pbh;
    std::string xyz;
};

TEST(NumberReadingAndText, WorkedExamples) {
    const std::string nbsp = "\u00A0";
    // The third column is divided in binary and rounded again, which is why -45.7 gives
    // -0.045700000000000005. Near the bottom of the range, 1e-320 / 1000 still leaves two steps of
    // the smallest subnormal, written 1e-323, while 5e-324 / 1000 falls to zero.
    const Worked cases[] = {
        {"12.5", "-12.5", "0.0125"},
        {"-3", "3.0", "-0.003"},
        {"0", "-0.0", "0.0"},
        {"+0", "-0.0", "0.0"},
        {"-0", "0.0", "-0.0"},
        {"1500", "-1500.0", "1.5"},
        {"1000", "-1000.0", "1.0"},
        {"1e3", "-1000.0", "1.0"},
        {"1E+3", "-1000.0", "1.0"},
        {"1_000", "-1000.0", "1.0"},
        {" 7 ", "-7.0", "0.007"},
        {"\t7\n", "-7.0", "0.007"},
        {nbsp + "12" + nbsp, "-12.0", "0.012"},
        {"\uFF11\uFF12", "-12.0", "0.012"},
        {"00012", "-12.0", "0.012"},
        {"1.5_5", "-1.55", "0.00155"},
        {".5", "-0.5", "0.0005"},
        {"5.", "-5.0", "0.005"},
        {"9", "-9.0", "0.009"},
        {"-35.5", "35.5", "-0.0355"},
        {"-45.7", "45.7", "-0.045700000000000005"},
        {"1234567.891", "-1234567.891", "1234.5678910000001"},
        {"0.1", "-0.1", "0.0001"},
        {"0.0001", "-0.0001", "1.0000000000000001e-07"},
        {"0.00001", "-1e-05", "1e-08"},
        {"1e15", "-1000000000000000.0", "1000000000000.0"},
        {"1e16", "-1e+16", "10000000000000.0"},
        {"12345678901234567", "-1.2345678901234568e+16", "12345678901234.568"},
        {"9007199254740993", "-9007199254740992.0", "9007199254740.992"},
        {"1e22", "-1e+22", "1e+19"},
        {"1e-320", "-1e-320", "1e-323"},
        {"5e-324", "-5e-324", "0.0"},
        {"1e-400", "-0.0", "0.0"},
        {"-1e-400", "0.0", "-0.0"},
        {"1e309", "-inf", "inf"},
        {"inf", "-inf", "inf"},
        {"INF", "-inf", "inf"},
        {"Infinity", "-inf", "inf"},
        {"-Infinity", "inf", "-inf"},
        {"nan", "nan", "nan"},
        {"NaN", "nan", "nan"},
        {"-nan", "nan", "nan"},
    };
    for (const Worked& c : cases) {
        const std::optional<double> value = read_number(c.field);
        ASSERT_TRUE(value.has_value()) << c.field;
        // Unary minus flips the sign of zero too: "0" gives "-0.0" and "-0" gives "0.0". Writing 0
        // - value instead would give "0.0" for both.
        EXPECT_EQ(number_text(-*value), c.pbh) << c.field;
        EXPECT_EQ(number_text(*value / 1000), c.xyz) << c.field;
    }
}

TEST(NumberReading, RejectsWhatIsNotANumber) {
    // An underscore may stand only between two digits, so 1_000 is read but 1__000, 1_.5 and 1e_5
    // are not. "\xFF" and "1" are two literals that join into one field, because in a single
    // literal the hex escape would swallow the 1. The NUL is appended as a counted string, since a
    // conversion from a plain literal would stop at it.
    std::vector<std::string> fields = {
        "",
        " ",
        "\t\n",
        "1,5",
        "1 5",
        "0x10",
        "1d3",
        "12abc",
        "1e",
        "1e+",
        ".",
        "+",
        "-",
        "--1",
        "1__000",
        "_1",
        "1_",
        "1_.5",
        "1._5",
        "1_e5",
        "1e_5",
        "infinit",
        "infinityy",
        "nan(1)",
        "+-1",
        "inf_inity",
        "\u22125",
        "1.2.3",
        "1e5.0",
        "e5",
        "1" + std::string(1, '\0'),
        "\xFF"
        "1",
        "\u00B2",
        "\u2460",
    };
    // These separators and invisible characters are not trimmed, though they are easily taken for
    // white space. Each is tried at both ends, as the two ends could be trimmed by different
    // rules.
    for (char32_t c : {U'\x1C', U'\x1D', U'\x1E', U'\x1F', U'\xFEFF', U'\x200B', U'\x180E'}) {
        fields.push_back(utf8(c) + "5");
        fields.push_back("5" + utf8(c));
    }
    for (const std::string& field : fields)
        EXPECT_FALSE(read_number(field)) << field;
}

TEST(NumberReading, IgnoresEveryKindOfWhiteSpaceAtBothEnds) {
    const char32_t spaces[] = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,
                               0x85,   0xA0,   0x1680, 0x2000, 0x2005, 0x200A,
                               0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
    for (char32_t c : spaces) {
        // Two characters at the end show that trimming repeats. An empty optional never equals
        // 7.0, so a refused field fails here without a separate check. The cast prints the code
        // point as a number, as C++20 has no output of char32_t to a char stream.
        EXPECT_EQ(read_number(utf8(c) + "7" + utf8(c) + utf8(c)), 7.0) << unsigned(c);
        EXPECT_FALSE(read_number("7" + utf8(c) + "7")) << unsigned(c);
    }
}

TEST(NumberReading, KnowsExactlyTheDecimalDigitsOfUnicode13) {
    std::array<int, 10> per_value{};
    int digits = 0;
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        // Surrogates are not characters and cannot be encoded in UTF-8, so the sweep steps over
        // them.
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        const std::optional<double> value = read_number(utf8(c));
        if (!value) continue;
        ++digits;
        // This must be an ASSERT, because the value is the index into per_value two lines on.
        ASSERT_TRUE(*value >= 0 && *value <= 9 && *value == std::floor(*value)) << unsigned(c);
        ++per_value[static_cast<std::size_t>(*value)];
        // A digit counts as its ASCII digit in every part of a number.
        const std::string ascii(1, char('0' + int(*value)));
        // For a digit of value 3 the field is "13.5e1_3" with that digit in place of each 3, and
        // it must equal "13.5e13". This covers the whole part, the exponent and an underscore
        // between digits of two scripts.
        EXPECT_EQ(read_number("1" + utf8(c) + ".5e1_" + utf8(c)),
                  read_number("1" + ascii + ".5e1" + ascii));
    }
    // 650 is 65 sets of ten. The count per value below also catches a digit read with a wrong
    // value, which the total would miss.
    EXPECT_EQ(digits, 650);
    for (int count : per_value)
        EXPECT_EQ(count, 65);
    // Digits added after Unicode 13.0 are not digits here.
    for (char32_t later : {U'\x16AC0', U'\x16AC9', U'\x11F50', U'\x1E4F0'})
        EXPECT_FALSE(read_number(utf8(later))) << unsigned(later);
}

TEST(NumberReading, RoundsCorrectlyWithEveryDigit) {
    // The digits of half of the smallest subnormal, exactly (times 10^-324): a tie
    // that goes to the even zero.
    const std::string half_min =
        "2.470328229206232720882843964341106861825299013071623822127928412503377536351043759326"
        "49918180817996189898282347722858865463328355177969898199387398005390939063150356595155"
        "70226392290858392449105184435931802849936536152500319370457678249219365623669863658480"
        "75700158576926990370631192827955855133292783433840935197801553124659726357957462276646"
        "52728272200563740064854999770965994704540208281662262378573934507363390079677619305775"
        "06740176324673600968951340535537458516661134223766678604162159680461914467291840300530"
        "05753084904876539171138659164623952491262365388187963623937328042389101867234849766823"
        "50898633885879256283027559956575244555072551893136908362547791869486679949683240497058"
        "21028513185451396213837722826145437693412532098591327667236328125";
    // One plus half an ulp of one, exactly: a tie that goes to the even 1.
    const std::string one_and_half_ulp = "1.00000000000000011102230246251565404236316680908203125";
    // The zeros put a deciding digit or the decimal point thousands of places away. One and a half
    // ulp followed by them and a 1 lies just above the tie and must round up, so no digit may be
    // dropped unseen. Likewise "0.", the zeros and "1e5001" make exactly 1.
    const std::string zeros(5000, '0');
    struct Case {
        std::string field;
        double value;
    } cases[] = {
        {half_min + "e-324", 0.0},
        {half_min + "1e-324", std::numeric_limits<double>::denorm_min()},
        {"-" + half_min + "e-324", -0.0},
        {"0.0" + half_min.substr(0, 1) + half_min.substr(2) + "e-322", 0.0},
        {one_and_half_ulp, 1.0},
        {one_and_half_ulp.substr(0, 50) + zeros + "1", 1.0},
        {one_and_half_ulp + zeros + "1", std::nextafter(1.0, 2.0)},
        {"1.7976931348623158e308", DBL_MAX},
        {"1.7976931348623159e308", INFINITY},
        {"-1.7976931348623159e308", -INFINITY},
        {"2.2250738585072011e-308", 2.2250738585072009e-308},
        {"4.9406564584124654e-324", std::numeric_limits<double>::denorm_min()},
        {"1e0000000000000000000000000000001", 10.0},
        {"1e99999999999999999999999999999999", INFINITY},
        {"-1e99999999999999999999999999999999", -INFINITY},
        {"1e-99999999999999999999999999999999", 0.0},
        {"0e99999999999999999999999999999999", 0.0},
        {"0." + zeros + "1e5001", 1.0},
        {"1" + zeros + "e-5000", 1.0},
        {zeros + "123" + zeros + "e-5000", 123.0},
        {"0.000_000_1", 1e-7},
        {"1_2_3.4_5e1_0", 123.45e10},
    };
    for (const Case& c : cases) {
        const std::optional<double> value = read_number(c.field);
        ASSERT_TRUE(value.has_value()) << c.field.substr(0, 80);
        // Comparing bits tells -0.0 from 0.0, which the negative tie relies on, and shows an error
        // of a single ulp.
        EXPECT_EQ(std::bit_cast<std::uint64_t>(*value), std::bit_cast<std::uint64_t>(c.value))
            << c.field.substr(0, 80) << " gave " << *value;
    }
    // A NaN stands outside the table because its bit pattern is not fixed here.
    EXPECT_TRUE(std::isnan(*read_number("-NAN")));
}

// The significant digits and the exponent E (value = d1.d2...dn * 10^E) of a
// finite, non-zero number text.
void split_number_text(const std::string& text, std::string& digits, int& exponent) {
    // Zero must not come in: with no non-zero digit, the searches below return npos and substr
    // throws.
    const std::size_t e = text.find('e');
    const std::string mantissa = text.substr(0, e);
    std::string all;
    int point = -1;
    for (char c : mantissa) {
        if (c == '.')
            point = static_cast<int>(all.size());
        else if (c != '-')
            all += c;
    }
    // Without a point, as in "1e+16", the point belongs after the last mantissa digit.
    if (point < 0) point = static_cast<int>(all.size());
    const std::size_t first = all.find_first_not_of('0');
    const std::size_t last = all.find_last_not_of('0');
    digits = all.substr(first, last - first + 1);
    // For "0.00015" all is "000015", point is 1 and first is 4, so the exponent is 1 - 4 - 1 = -4
    // and the digits are "15", meaning 1.5 * 10^-4.
    exponent = point - static_cast<int>(first) - 1 +
               (e == std::string::npos ? 0 : std::stoi(text.substr(e + 1)));
}

TEST(NumberText, ReadsBackExactlyWithTheShortestDigits) {
    // The fixed seed gives the same values on each run, so a failure can be repeated.
    std::mt19937_64 random(20240611);
    for (int i = 0; i < 1'000'000; ++i) {
        // Random bits spread over all exponents, so subnormals, infinities and NaNs can turn up as
        // well.
        const double value = std::bit_cast<double>(random());
        const std::string text = number_text(value);
        const std::optional<double> back = read_number(text);
        ASSERT_TRUE(back.has_value()) << text;
        // NaNs leave before the bit comparison, since "nan" keeps neither sign nor payload.
        if (std::isnan(value)) {
            ASSERT_EQ(text, "nan");
            continue;
        }
        ASSERT_EQ(std::bit_cast<std::uint64_t>(*back), std::bit_cast<std::uint64_t>(value)) << text;
        // Infinity and zero have no significant digits to shorten, and split_number_text cannot
        // take them.
        if (std::isinf(value) || value == 0) continue;

        std::string digits;
        int exponent = 0;
        split_number_text(text, digits, exponent);
        // Seventeen significant digits are enough to identify any double.
        ASSERT_LE(digits.size(), 17u) << text;
        if (digits.size() == 1) continue;
        // One digit fewer, rounded down or up, must read back to another double.
        std::string shorter = digits.substr(0, digits.size() - 1);
        const std::string sign = value < 0 ? "-" : "";
        // The shortened digits are read as a whole number, so the exponent drops by their count
        // less one. For 123.0 the digits are "123" and the exponent 2, which gives 12e1 and 13e1,
        // that is 120 and 130.
        const std::string scale = "e" + std::to_string(exponent - int(shorter.size()) + 1);
        EXPECT_NE(read_number(sign + shorter + scale), value) << text;
        // Adding one as an integer handles the carry: 99 becomes 100 and the same scale still
        // fits. At most 16 digits remain, which unsigned long long holds.
        const std::string up = std::to_string(std::stoull(shorter) + 1);
        EXPECT_NE(read_number(sign + up + scale), value) << text;
    }
}

TEST(NumberText, ChoosesPositionalOrExponentForm) {
    // Rows sit on both sides of each switch of form: 1e-4 is positional and 9.99e-5 is not, while
    // 9999999999999998 is the last double below 1e16. An exponent has a sign and at least two
    // digits.
    struct Case {
        double value;
        const char* text;
    } cases[] = {
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {-std::numeric_limits<double>::quiet_NaN(), "nan"},
        {1e-4, "0.0001"},
        {1.5e-4, "0.00015"},
        {9.99e-5, "9.99e-05"},
        {123.0, "123.0"},
        {9999999999999998.0, "9999999999999998.0"},
        {1.2e16, "1.2e+16"},
        {1e100, "1e+100"},
        {-1.5e-300, "-1.5e-300"},
        {DBL_MAX, "1.7976931348623157e+308"},
        {std::numeric_limits<double>::denorm_min(), "5e-324"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(number_text(c.value), c.text);
}

} // namespace
} // namespace frustum_sync::frustum
