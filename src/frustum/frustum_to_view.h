// Turning a frustum record into the three frustum texts of a view.
//
// set_view_properties sets the texts of a view's SideAngles, OffsetPBH and
// OffsetXYZ elements from the ten pieces of `frustumList`: five pieces are
// copied, two are read as numbers and negated, three are read as numbers and
// divided by 1000, and computed values are written in the tool's number text.
// Throws Failure naming the frustum file for a record of fewer than ten pieces,
// a piece that is not a number where one is needed, a copied piece holding a
// character that XML does not allow, or an absent (null) element.
#pragma once

#include "frustum/frustum_reader.h"
#include "tree/element.h"

namespace frustum_sync::frustum {

void set_view_properties(tree::Element* sideangles, tree::Element* offsetpbh,
                         tree::Element* offsetxyz, const FrustumList& frustumList);

} // namespace frustum_sync::frustum
