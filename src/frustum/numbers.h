// Number reading and number text, independent of the locale.
//
// read_number takes one field (UTF-8) and gives the double it stands for, or
// nothing when the field is not a number: white space at both ends is ignored,
// every Unicode decimal digit counts as its ASCII digit, single underscores
// between digits are dropped; a decimal number is rounded correctly (all digits,
// ties to even, subnormals, overflow to infinity, underflow to signed zero);
// inf, infinity and nan are accepted in any letter case.
//
// number_text gives the shortest text that reads back to the same double, in
// positional form with ".0" for whole values when the decimal exponent lies in
// -4..15, in exponent form ("1e+16", "1e-05") otherwise; "nan", "inf", "-inf",
// "0.0", "-0.0" for the special values.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace frustum_sync::frustum {

std::optional<double> read_number(std::string_view field);

std::string number_text(double value);

} // namespace frustum_sync::frustum
