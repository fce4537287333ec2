// The managed view group and the words of the view-group file around it: the
// one place that names the group, the simulator's elements and the views, and
// that finds them in a document. Every program asks here.
//
// frustum-sync owns one ViewGroup of the simulator's view-group file: the one
// whose Name is kGroupName, among the ViewGroup children of the root's first
// ViewGroups.ViewGroupSet child. Its View children are named view_name(index)
// ("view 1", "view 2", ...); each holds a Name, a DisplayID and a ViewFrustum
// with the three frustum elements (kFrustumElements, whose home is
// frustum/frustum_mapping.h: the frustum texts sit below the view groups).
//
// find_managed_group finds the group (nullptr when there is none);
// make_view_group creates it, holding only its Name, as the last child of that
// set element. recreate_view_group puts a group made the same way in the place
// of the managed group that find_managed_group found, with that group's tail
// (the text after its end tag); the old group leaves the tree. They throw
// Failure when the file does not have the shape they rely on.
//
// The other lookups take the first child of a tag, or every child of it, and
// only direct children; tags and names are compared exactly.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "frustum/frustum_mapping.h"
#include "tree/element.h"

namespace frustum_sync::viewgroups {

// The Name of the managed group.
inline constexpr std::string_view kGroupName = "QuarnViewGroup";

// Whether a group of this Name text is the managed group.
inline bool is_managed_group_name(std::string_view name) {
    return name == kGroupName;
}

// The simulator's element names.
inline constexpr std::string_view kSetTag = "ViewGroups.ViewGroupSet";
inline constexpr std::string_view kGroupTag = "ViewGroup";
inline constexpr std::string_view kViewTag = "View";
inline constexpr std::string_view kNameTag = "Name";
inline constexpr std::string_view kDisplayIdTag = "DisplayID";
inline constexpr std::string_view kViewFrustumTag = "ViewFrustum";
using frustum::kFrustumElements;

// "<Tag>": an element as the diagnostics name it.
inline std::string shown_tag(std::string_view tag) {
    return "<" + std::string(tag) + ">";
}

// A view's Name is this followed by its index, written as a run writes numbers.
inline constexpr std::string_view kViewNameStart = "view ";

// The Name of the view of index `index`: "view <index>".
std::string view_name(unsigned long index);

tree::Element* find_managed_group(const tree::Element* root);

tree::Element* make_view_group(tree::Element* root);

tree::Element* recreate_view_group(tree::Element* root, tree::Element* group);

// The Name texts of the set's ViewGroup children other than `group`, in
// document order; those without a Name or without a text are left out, and a
// root without the set element has none.
std::vector<std::string> other_group_names(const tree::Element& root, const tree::Element& group);

// The View children of `group`, in document order.
std::vector<tree::Element*> views_of(const tree::Element* group);

// The first Name child of a group or a view, or nullptr.
tree::Element* name_of(const tree::Element* element);

// The first DisplayID child of `view`, or nullptr.
tree::Element* display_id_of(const tree::Element* view);

// The first ViewFrustum child of `view`, or nullptr.
tree::Element* view_frustum(const tree::Element* view);

// The first child of `view_frustum` named kFrustumElements[element], or nullptr.
tree::Element* frustum_element(const tree::Element* view_frustum, std::size_t element);

// A group's views by the text of their Name, made once for many lookups. It
// stays valid while no View is added to or removed from the group and no
// view's Name changes.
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

} // namespace frustum_sync::viewgroups
