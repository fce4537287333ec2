// What a rig owner does about each failure that the guide's Troubleshooting
// table lists. The table in README.md holds these words too, row for row in
// this order (its "Fix" column, code spans aside); a test compares them.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string_view>

namespace frustum_sync::guard {

// One row: the diagnostics it covers and what to do about them. In a message
// pattern "*" stands for any text (a path, a number, the system's reason).
struct Trouble {
    std::array<std::string_view, 3> messages; // the patterns; the unused ones empty
    std::string_view what_to_do;
};

// The rows, in the order of the guide's table.
std::span<const Trouble> troubles();

// Whether `message` is `pattern`, "*" standing for any text.
bool matches(std::string_view pattern, std::string_view message);

// What to do about the failure `message`: the row whose pattern matches it
// with the most fixed text (a message that fits a general pattern and a
// narrower one belongs to the narrower). Nothing when no row covers it.
std::optional<std::string_view> what_to_do(std::string_view message);

} // namespace frustum_sync::guard
