// The View elements of the managed view group.
//
// add_view appends a new View (Name "view <index>", DisplayID, ViewFrustum with
// SideAngles, OffsetPBH, OffsetXYZ) and fills its frustum texts. set_view
// rewrites the frustum texts of every View whose Name is "view <index>" and
// touches nothing else. Both throw Failure when a view lacks an element they
// need, or when the frustum record cannot be turned into texts.
//
// An update run calls set_view once per frustum file, and each call would look
// through every view of the group. ViewsByName, made by index_views, holds the
// group's views by the text of their Name once, for all those calls: the
// set_view that takes it finds the matching views directly, with the same
// result, the same failures and the same order of work as the plain set_view. It
// stays valid while no View is added to or removed from the group and no view's
// Name changes, which holds throughout update mode (set_view changes only the
// three frustum texts).
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "frustum/frustum_reader.h"
#include "tree/element.h"

namespace frustum_sync::viewgroups {

// The Name of the view of index `index`: "view <index>".
std::string view_name(unsigned long index);

tree::Element* add_view(tree::Element* viewgroup, const frustum::FrustumList& frustumList,
                        unsigned long index);

void set_view(tree::Element* viewgroup, const frustum::FrustumList& frustumList,
              unsigned long index);

struct ViewsByName {
    // Name text -> the View children with that Name, in document order. Views
    // whose Name has no text match no index and are not held.
    std::unordered_map<std::string, std::vector<tree::Element*>> views;
    // A View child without a Name makes every set_view fail.
    bool has_view_without_name = false;
};

// The View children of `viewgroup` by the text of their first Name child. Never
// fails for a View without a Name (set_view does); fails only for an absent group.
ViewsByName index_views(const tree::Element* viewgroup);

// set_view with the group's views looked up in `views`, made by index_views for
// the same group.
void set_view(tree::Element* viewgroup, const frustum::FrustumList& frustumList,
              unsigned long index, const ViewsByName& views);

} // namespace frustum_sync::viewgroups
