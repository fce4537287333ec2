// Random rigs: view-group files and data folders of the kinds rig owners have
// and of the kinds that go wrong, each made from its number alone, so that a
// rig that shows a fault can be made again from the number a test or a
// comparison printed.
//
// A view-group file may hold the managed group or not, with views that match,
// are renamed or lack parts; other groups, attributes, CDATA, comments, a
// DOCTYPE with an entity, a declaration naming UTF-8 or windows-1252, UTF-16
// with a byte-order mark, mixed line ends, or be cut short. A data folder holds
// frustum files with good and bad numbers, decimal commas, quotes, CR, LF and
// CR LF line ends, NUL, bytes that are not UTF-8, short and long records, gaps
// in the numbering and names that are never read.
#pragma once

#include <cstdint>

#include "support/rigs.h"

namespace frustum_sync::testing {

Rig random_rig(std::uint64_t number);

} // namespace frustum_sync::testing
