// What starting over (frustum-sync-recreate) drops from the managed group it
// replaces, as warning lines: the new group holds only its Name and one View
// per frustum file read, each with Name, DisplayID (its index) and a
// ViewFrustum of SideAngles, OffsetPBH and OffsetXYZ. Everything else of the
// old group goes:
//
// - the group's attributes and its text (other than white space);
// - its children other than Name and View;
// - each view's attributes and children other than Name, DisplayID and
//   ViewFrustum, and the ViewFrustum's attributes and children other than the
//   three frustum elements;
// - a DisplayID that differs from its view's index (its place among the
//   views, from 1): the new view has its index;
// - the views after the last one a frustum file fills.
//
// describe_replaced_group reads the old group while the run has it, for the
// record; recreate_warnings puts the warnings together once the run has read
// its frustum files.
#pragma once

#include <string>
#include <vector>

#include "preview/run_record.h"

namespace frustum_sync::preview {

ReplacedGroup describe_replaced_group(const tree::Element& group);

std::vector<std::string> recreate_warnings(const RunRecord& record);

} // namespace frustum_sync::preview
