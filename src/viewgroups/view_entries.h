// The View elements of the managed view group.
//
// add_view appends a new View (Name "view <index>", DisplayID, ViewFrustum with
// SideAngles, OffsetPBH, OffsetXYZ) and fills its frustum texts. set_view
// rewrites the frustum texts of every View whose Name is "view <index>" and
// touches nothing else. Both throw Failure when a view lacks an element they
// need, or when the frustum record cannot be turned into texts.
#pragma once

#include "frustum/frustum_reader.h"
#include "viewgroups/element.h"

namespace frustum_sync::viewgroups {

Element* add_view(Element* viewgroup, const frustum::FrustumList& frustumList, unsigned long index);

void set_view(Element* viewgroup, const frustum::FrustumList& frustumList, unsigned long index);

} // namespace frustum_sync::viewgroups
