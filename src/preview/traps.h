// The outcomes of a run that would pass without a word but are rarely what the
// rig's owner wants, each as one warning line that says what a run will do and
// how to avoid it:
//
// - names in data/ that end in ".CSV" (any letter case but ".csv") are not
//   counted, and numbers with leading zeros never answer;
// - a first run (add mode) that reads no frustum file makes an empty group,
//   to which later runs never add views;
// - a gap in the numbering ends the sequence: the files after it are not read;
// - a "," outside quotes on a values line vanishes and joins two numbers;
// - a copied value (values 4, 7 to 10) that is not a number reaches the
//   simulator unchecked;
// - a group or view whose name differs from the managed one only in spaces at
//   its ends or in ASCII letter case is not the managed one;
// - in update mode, a frustum file read for a view the group does not have, and
//   a view for which no frustum file is read.
//
// dropped_markup_warning is the one for comments, processing instructions and
// a document type declaration of the view-group file, which the file that a
// run saves does not hold.
//
// find_traps works on a finished run: `record` of a build that succeeded,
// whose document still lives, and the names that data/ holds.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "preview/run_record.h"
#include "viewgroups/view_group_file.h"

namespace frustum_sync::preview {

// The names in the data folder as UTF-8, in the platform's order. Throws
// Failure when it cannot be listed.
std::vector<std::string> list_data_folder();

std::vector<std::string> find_traps(const RunRecord& record,
                                    const std::vector<std::string>& data_names);

// The warning for what the load found and a save drops, or nothing; it
// advises keeping a copy of the file unless `copy_kept` (the caller keeps one).
std::optional<std::string> dropped_markup_warning(const viewgroups::DroppedMarkup& dropped,
                                                  bool copy_kept = false);

} // namespace frustum_sync::preview
