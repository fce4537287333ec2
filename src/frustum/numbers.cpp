#include "frustum/numbers.h"

#include "text/characters.h"
#include "text/codepages.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <system_error>

namespace frustum_sync::frustum {
namespace {

// The first character (digit zero) of each run of ten decimal digits: every
// character of general category Nd in Unicode 13.0, 65 runs, 650 characters.
constexpr std::array<char32_t, 65> kDigitZeros = {
    0x0030,  0x0660,  0x06F0,  0x07C0,  0x0966,  0x09E6,  0x0A66,  0x0AE6,  0x0B66,  0x0BE6,
    0x0C66,  0x0CE6,  0x0D66,  0x0DE6,  0x0E50,  0x0ED0,  0x0F20,  0x1040,  0x1090,  0x17E0,
    0x1810,  0x1946,  0x19D0,  0x1A80,  0x1A90,  0x1B50,  0x1BB0,  0x1C40,  0x1C50,  0xA620,
    0xA8D0,  0xA900,  0xA9D0,  0xA9F0,  0xAA50,  0xABF0,  0xFF10,  0x104A0, 0x10D30, 0x11066,
    0x110F0, 0x11136, 0x111D0, 0x112F0, 0x11450, 0x114D0, 0x11650, 0x116C0, 0x11730, 0x118E0,
    0x11950, 0x11C50, 0x11D50, 0x11DA0, 0x16A60, 0x16B50, 0x1D7CE, 0x1D7D8, 0x1D7E2, 0x1D7EC,
    0x1D7F6, 0x1E140, 0x1E2F0, 0x1E950, 0x1FBF0,
};
static_assert(std::is_sorted(kDigitZeros.begin(), kDigitZeros.end()));

// The value 0-9 of a decimal digit, or -1 for any other character.
int digit_value(char32_t c) {
    const auto after = std::upper_bound(kDigitZeros.begin(), kDigitZeros.end(), c);
    if (after == kDigitZeros.begin()) return -1;
    const char32_t offset = c - *(after - 1);
    return offset < 10 ? static_cast<int>(offset) : -1;
}

// White space ignored at both ends of a field. U+001C to U+001F and U+FEFF are
// not among them.
bool is_white_space(char32_t c) {
    switch (c) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
        return true;
    default:
        return c >= 0x2000 && c <= 0x200A;
    }
}

bool is_ascii_digit(char c) {
    return c >= '0' && c <= '9';
}

// The field without its surrounding white space, with every decimal digit as its
// ASCII digit and the underscores between digits dropped: plain ASCII, ready for
// the grammar. Nothing when the field holds a character that no number can hold
// (which includes malformed UTF-8) or a misplaced underscore.
std::optional<std::string> plain_ascii(std::string_view field) {
    if (text::find_invalid_utf8(field)) return std::nullopt;

    // Map every character; white space inside the field becomes a space, which
    // the grammar rejects, and white space at either end is cut off.
    std::string mapped;
    mapped.reserve(field.size());
    std::size_t kept = 0; // length of `mapped` up to its last character that is not white space
    for (std::size_t pos = 0; pos < field.size();) {
        const char32_t c = text::next_code_point(field, pos);
        if (is_white_space(c)) {
            if (!mapped.empty()) mapped += ' ';
            continue;
        }
        if (c < 0x80) {
            mapped += static_cast<char>(c);
        } else if (const int digit = digit_value(c); digit >= 0) {
            mapped += static_cast<char>('0' + digit);
        } else {
            return std::nullopt;
        }
        kept = mapped.size();
    }
    mapped.resize(kept);

    std::string plain;
    plain.reserve(mapped.size());
    for (std::size_t i = 0; i < mapped.size(); ++i) {
        if (mapped[i] != '_') {
            plain += mapped[i];
            continue;
        }
        if (i == 0 || i + 1 == mapped.size() || !is_ascii_digit(mapped[i - 1]) ||
            !is_ascii_digit(mapped[i + 1]))
            return std::nullopt;
    }
    return plain;
}

// Far beyond any exponent that can matter; larger exponents are clamped to it.
constexpr std::int64_t kExponentLimit = 1'000'000'000'000'000;

// A decimal number in plain ASCII (without its sign) to its magnitude, correctly
// rounded. Nothing when the text does not follow the grammar.
std::optional<double> decimal_magnitude(std::string_view text) {
    std::size_t pos = 0;
    auto skip_digits = [&] {
        const std::size_t start = pos;
        while (pos < text.size() && is_ascii_digit(text[pos]))
            ++pos;
        return text.substr(start, pos - start);
    };
    const std::string_view whole = skip_digits();
    std::string_view fraction;
    if (pos < text.size() && text[pos] == '.') {
        ++pos;
        fraction = skip_digits();
    }
    if (whole.empty() && fraction.empty()) return std::nullopt;

    std::int64_t exponent = 0;
    if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
        ++pos;
        bool negative = false;
        if (pos < text.size() && (text[pos] == '+' || text[pos] == '-'))
            negative = text[pos++] == '-';
        const std::string_view digits = skip_digits();
        if (digits.empty()) return std::nullopt;
        for (const char d : digits) {
            exponent = exponent * 10 + (d - '0');
            if (exponent > kExponentLimit) exponent = kExponentLimit;
        }
        if (negative) exponent = -exponent;
    }
    if (pos != text.size()) return std::nullopt;

    // The significant digits run from the first to the last digit that is not
    // zero, across the decimal point; the value is 0.d1d2...dn times ten to the
    // power `scale`.
    auto digit_at = [&](std::size_t i) {
        return i < whole.size() ? whole[i] : fraction[i - whole.size()];
    };
    const std::size_t count = whole.size() + fraction.size();
    std::size_t first = 0;
    while (first < count && digit_at(first) == '0')
        ++first;
    if (first == count) return 0.0;
    std::size_t last = count - 1;
    while (digit_at(last) == '0')
        --last;
    const std::int64_t scale =
        static_cast<std::int64_t>(whole.size()) - static_cast<std::int64_t>(first) + exponent;

    // Below 10^-325 everything rounds to zero, at 10^309 and above to infinity.
    if (scale > 309) return std::numeric_limits<double>::infinity();
    if (scale < -324) return 0.0;

    // One canonical form for the conversion: d1.d2...dne<scale - 1>.
    std::string canonical;
    canonical.reserve(last - first + 16);
    canonical += digit_at(first);
    if (last > first) {
        canonical += '.';
        for (std::size_t i = first + 1; i <= last; ++i)
            canonical += digit_at(i);
    }
    canonical += 'e';
    canonical += std::to_string(scale - 1);

    double value = 0;
    const char* const stop = canonical.data() + canonical.size();
    const auto [ptr, ec] = std::from_chars(canonical.data(), stop, value);
    if (ec == std::errc::result_out_of_range)
        return scale > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    if (ec != std::errc() || ptr != stop) return std::nullopt;
    return value;
}

// The common case: a field that is a plain ASCII decimal number already. Once
// an optional sign is taken off and the next character is a digit or ".", the
// standard conversion reads exactly the decimal grammar (digits with at most
// one point, then an optional exponent), rounding correctly, and stops at any
// other character. So a field that it takes whole is a number, with that value.
// Nothing otherwise (white space, other digits, underscores, inf or nan, a
// result out of range, or no number at all): read_number then takes the general
// way, which decides.
std::optional<double> plain_decimal(std::string_view field) {
    std::size_t pos = 0;
    bool negative = false;
    if (!field.empty() && (field[0] == '+' || field[0] == '-')) {
        negative = field[0] == '-';
        pos = 1;
    }
    if (pos == field.size() || !(is_ascii_digit(field[pos]) || field[pos] == '.'))
        return std::nullopt;
    double magnitude = 0;
    const char* const stop = field.data() + field.size();
    const auto [ptr, ec] = std::from_chars(field.data() + pos, stop, magnitude);
    if (ec != std::errc() || ptr != stop) return std::nullopt;
    return negative ? -magnitude : magnitude;
}

// The number text of a value from its shortest digits in scientific notation,
// d[.ddd]e<sign><exponent>, without a sign; `negative` gives the value's sign.
std::string from_scientific(bool negative, const char* p, const char* scientific_end) {
    char digits[24];
    int n = 0;
    digits[n++] = *p++;
    if (*p == '.')
        for (++p; *p != 'e'; ++p)
            digits[n++] = *p;
    ++p; // past "e"
    const bool negative_exponent = *p++ == '-';
    int exponent = 0;
    for (; p != scientific_end; ++p)
        exponent = exponent * 10 + (*p - '0');
    if (negative_exponent) exponent = -exponent;

    // At most a sign, "0.", three zeros and 17 digits, or a sign, 17 digits, a
    // point and "e-324".
    char text[40];
    char* out = text;
    auto put = [&out](const char* from, int count) {
        std::copy(from, from + count, out);
        out += count;
    };
    if (negative) *out++ = '-';
    if (exponent >= -4 && exponent <= 15) {
        if (exponent >= n - 1) {
            put(digits, n);
            out = std::fill_n(out, exponent - n + 1, '0');
            put(".0", 2);
        } else if (exponent >= 0) {
            put(digits, exponent + 1);
            *out++ = '.';
            put(digits + exponent + 1, n - exponent - 1);
        } else {
            put("0.", 2);
            out = std::fill_n(out, -exponent - 1, '0');
            put(digits, n);
        }
    } else {
        *out++ = digits[0];
        if (n > 1) {
            *out++ = '.';
            put(digits + 1, n - 1);
        }
        *out++ = 'e';
        *out++ = exponent < 0 ? '-' : '+';
        const int magnitude = exponent < 0 ? -exponent : exponent;
        if (magnitude < 10) *out++ = '0';
        out = std::to_chars(out, text + sizeof text, magnitude).ptr;
    }
    return std::string(text, out);
}

} // namespace

std::optional<double> read_number(std::string_view field) {
    if (const std::optional<double> value = plain_decimal(field)) return value;

    const std::optional<std::string> plain = plain_ascii(field);
    if (!plain) return std::nullopt;
    std::string_view text = *plain;

    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    double magnitude;
    if (text::equal_ignoring_ascii_case(text, "inf") ||
        text::equal_ignoring_ascii_case(text, "infinity")) {
        magnitude = std::numeric_limits<double>::infinity();
    } else if (text::equal_ignoring_ascii_case(text, "nan")) {
        magnitude = std::numeric_limits<double>::quiet_NaN();
    } else if (const auto decimal = decimal_magnitude(text)) {
        magnitude = *decimal;
    } else {
        return std::nullopt;
    }
    return std::copysign(magnitude, negative ? -1.0 : 1.0);
}

std::string number_text(double value) {
    if (!std::isfinite(value) || value == 0) {
        if (std::isnan(value)) return "nan";
        if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
        return std::signbit(value) ? "-0.0" : "0.0";
    }

    // The shortest text that reads back, in fixed or in scientific notation,
    // whichever is shorter; room is left for the ".0" that may follow.
    char shortest[40];
    char* const end = std::to_chars(shortest, shortest + 32, value).ptr;
    const auto length = end - shortest;
    const char* const magnitude = shortest + (value < 0 ? 1 : 0);
    // Scientific notation ends in "e", a sign and two or three digits.
    if (length >= 5 && (end[-4] == 'e' || end[-5] == 'e'))
        return from_scientific(value < 0, magnitude, end);
    // Fixed notation of a value that is not whole has a point, and is exactly
    // the positional form: its decimal exponent lies from -4 (below that
    // scientific notation is always the shorter) to 15 (from 2^53 on every
    // value is whole).
    if (std::trunc(value) != value) return std::string(shortest, static_cast<std::size_t>(length));
    // A whole value, whose digits are exact up to 16 of them: with ".0" added,
    // the positional form of exponents up to 15.
    if (end - magnitude <= 16) {
        end[0] = '.';
        end[1] = '0';
        return std::string(shortest, static_cast<std::size_t>(length + 2));
    }
    char scientific[32];
    const char* const scientific_end =
        std::to_chars(scientific, scientific + sizeof scientific, std::fabs(value),
                      std::chars_format::scientific)
            .ptr;
    return from_scientific(value < 0, scientific, scientific_end);
}

} // namespace frustum_sync::frustum
