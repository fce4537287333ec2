// Number reading agrees with the C library's strtod on every plain ASCII input
// that both accept, and number text reads back to the same double.
#include <clocale>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "frustum/numbers.h"

namespace {

bool same_double(double a, double b) {
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Plain ASCII decimal text that both readers are meant to understand alike:
// digits, point, sign, exponent marks and blanks only (no hex, no underscores).
bool plain_decimal(const std::string& s) {
    for (const char c : s)
        if (!(std::strchr("0123456789.+-eE ", c) != nullptr && c != 0)) return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace frustum_sync::frustum;
    const std::string field(reinterpret_cast<const char*>(data), size);
    const auto value = read_number(field);

    if (value) {
        const std::string text = number_text(*value);
        const auto again = read_number(text);
        if (!again || !same_double(*again, *value)) std::abort();
    }

    if (plain_decimal(field)) {
        char* end = nullptr;
        const double reference = std::strtod(field.c_str(), &end);
        const bool whole = end != field.c_str() && *end == '\0' && field.front() != ' ';
        if (value && whole && !same_double(*value, reference)) std::abort();
    }

    // Every double's text reads back exactly.
    if (size == sizeof(double)) {
        double bits;
        std::memcpy(&bits, data, sizeof bits);
        const auto back = read_number(number_text(bits));
        if (!back || !same_double(*back, bits)) std::abort();
    }
    return 0;
}
