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

#include <string>

#include "run/run_observer.h"
#include "tree/element.h"

namespace frustum_sync {

void do_views(tree::Element* viewgroup, bool overwrite, RunObserver* observer = nullptr);

// The path of frustum file number `number`: "data/frustum_<number>.csv".
std::string frustum_file_path(unsigned long number);

} // namespace frustum_sync
