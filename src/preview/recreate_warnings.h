// What starting over (frustum-sync-recreate) drops from the managed group it
// replaces, as warning lines: the new group holds only its Name and one View
// per frustum file read, each with Name, DisplayID (its index) and a
// ViewFrustum of SideAngles, OffsetPBH and OffsetXYZ, without attributes and
// without text between them. Everything else of the old group goes:
//
// - every text that is not white space: the group's, the texts between its
//   children and inside its views; but not the texts of Name, DisplayID and
//   the frustum elements that the new views write anew;
// - every attribute of the group and of the elements that the new group
//   holds again (Name, View, DisplayID, ViewFrustum, the frustum elements);
// - every other element, with all it holds;
// - a DisplayID that differs from its view's index (its place among the
//   views, from 1): the new view has its index;
// - the views after the last one a frustum file fills.
//
// Texts, elements, and the attributes of each element name make one line
// each, with a count and the first example, whatever the size of the group.
// describe_replaced_group reads the old group while the run has it, for the
// record; recreate_warnings puts the warnings together once the run has read
// its frustum files. Both take time in proportion to the group's size.
#pragma once

#include <string>
#include <vector>

#include "preview/run_record.h"

namespace frustum_sync::preview {

ReplacedGroup describe_replaced_group(const tree::Element& group);

std::vector<std::string> recreate_warnings(const RunRecord& record);

} // namespace frustum_sync::preview
