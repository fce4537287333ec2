// The managed view group: the ViewGroup named "QuarnViewGroup" that frustum-sync
// owns inside the simulator's view-group file.
//
// get_quarnviewgroup finds it among the ViewGroup children of the root's first
// ViewGroups.ViewGroupSet child (nullptr when there is none); make_view_group
// creates it, holding only its Name, as the last child of that set element.
// remake_view_group puts a group made the same way in the place of the managed
// group that get_quarnviewgroup found, with that group's tail (the text after
// its end tag); the old group leaves the tree. They throw Failure when the file
// does not have the shape they rely on.
#pragma once

#include "tree/element.h"

namespace frustum_sync::viewgroups {

inline constexpr const char* kGroupName = "QuarnViewGroup";

tree::Element* get_quarnviewgroup(const tree::Element* root);

tree::Element* make_view_group(tree::Element* root);

tree::Element* remake_view_group(tree::Element* root, tree::Element* group);

} // namespace frustum_sync::viewgroups
