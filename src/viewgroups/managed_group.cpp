#include "viewgroups/managed_group.h"

#include "common/failure.h"

namespace frustum_sync::viewgroups {

using tree::append_child;
using tree::child_at;
using tree::Element;
using tree::find_child;
using tree::find_children;
using tree::get_text;
using tree::set_text;
namespace {

constexpr const char* kSetTag = "ViewGroups.ViewGroupSet";

// A new managed group as a first run makes it: its Name and nothing else.
Element* named_group(Element* group) {
    set_text(append_child(group, "Name"), kGroupName);
    return group;
}

} // namespace

Element* get_quarnviewgroup(const Element* root) {
    Element* set = find_child(root, kSetTag);
    if (set == nullptr)
        throw Failure("the view-group file has no <ViewGroups.ViewGroupSet> element directly "
                      "under its root element");
    for (Element* group : find_children(set, "ViewGroup")) {
        Element* name = find_child(group, "Name");
        if (name == nullptr)
            throw Failure("the view-group file has a <ViewGroup> without a <Name> in "
                          "<ViewGroups.ViewGroupSet>");
        if (get_text(name) == kGroupName) return group;
    }
    return nullptr;
}

Element* make_view_group(Element* root) {
    if (root == nullptr || tree::child_count(root) < 2)
        throw Failure("cannot create the view group \"QuarnViewGroup\": the root element of the "
                      "view-group file has fewer than two child elements");
    Element* parent = child_at(root, 1);
    // The group must land where the next run's lookup searches, or every run
    // would add another one.
    if (parent != find_child(root, kSetTag))
        throw Failure("cannot create the view group \"QuarnViewGroup\": the second element under "
                      "the root of the view-group file is not its first "
                      "<ViewGroups.ViewGroupSet>");
    return named_group(append_child(parent, "ViewGroup"));
}

Element* remake_view_group(Element* root, Element* group) {
    return named_group(tree::replace_child(find_child(root, kSetTag), group, "ViewGroup"));
}

} // namespace frustum_sync::viewgroups
