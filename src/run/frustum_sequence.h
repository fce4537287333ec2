// The frustum file sequence.
//
// do_views lists the data folder once and counts the names ending in ".csv".
// That count bounds the sequence frustum_0.csv, frustum_1.csv, ...: each present
// candidate is read, in order, and handed with its view index (number + 1) to
// set_view (update mode, `overwrite` true) or add_view (add mode). The sequence
// stops advancing at the first missing number: one where nothing is there
// (files/presence.h). Throws Failure when the data folder cannot be listed,
// when the system cannot tell whether a candidate is there, or when a frustum
// file cannot be read or used.
//
// An `observer`, when given, is told each step as it is taken (run_observer.h).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "run/run_observer.h"
#include "tree/element.h"

namespace frustum_sync {

void do_views(tree::Element* viewgroup, bool overwrite, RunObserver* observer = nullptr);

// The name of frustum file number `number`, "frustum_<number>.csv", and its
// path in the data folder, "data/frustum_<number>.csv". The run only makes
// these names.
std::string frustum_file_name(unsigned long number);
std::string frustum_file_path(unsigned long number);

// Reading a name back, for the preview's warnings about the data folder. The
// text where frustum_file_name puts the number, for a name of that form
// ("frustum_", anything, ".csv"); and the number of a name that
// frustum_file_name makes exactly (decimal, no sign, no leading zeros), or
// none.
std::optional<std::string_view> frustum_file_digits(std::string_view name);
std::optional<unsigned long> frustum_file_number(std::string_view name);

} // namespace frustum_sync
