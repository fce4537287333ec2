// The View elements of the managed view group.
//
// add_view appends a new View (Name "view <index>", DisplayID, ViewFrustum with
// SideAngles, OffsetPBH, OffsetXYZ) and fills its frustum texts. set_view
// rewrites the frustum texts of every View whose Name is "view <index>" and
// touches nothing else. Both throw Failure when a view lacks an element they
// need, or when the frustum record cannot be turned into texts.
//
// An update run calls set_view once per frustum file, and each call would look
// through every view of the group. The set_view that takes the group's views
// by name (index_views, managed_group.h), made once for all those calls, finds
// the matching views directly, with the same result, the same failures and the
// same order of work as the plain set_view. The index holds throughout update
// mode: set_view changes only the three frustum texts.
#pragma once

#include "frustum/frustum_reader.h"
#include "tree/element.h"
#include "viewgroups/managed_group.h"

namespace frustum_sync::viewgroups {

tree::Element* add_view(tree::Element* viewgroup, const frustum::FrustumList& frustumList,
                        unsigned long index);

void set_view(tree::Element* viewgroup, const frustum::FrustumList& frustumList,
              unsigned long index);

// set_view with the group's views looked up in `views`, made by index_views for
// the same group.
void set_view(tree::Element* viewgroup, const frustum::FrustumList& frustumList,
              unsigned long index, const ViewsByName& views);

} // namespace frustum_sync::viewgroups
