/*
 * Locates, creates or replaces the managed group in a parsed view-group tree, and looks up the
 * names, views and frustum parts beneath it. A run starts with find_managed_group; a null result
 * leads to make_view_group, while a found group can go to recreate_view_group. Both of these
 * finish in named_group, so they yield the same bare group, without views. The functions keep no
 * state between calls: the pointers they return refer to elements of the caller's tree.
 */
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

// A new managed group as a first run makes it: its Name and nothing else.
Element* named_group(Element* group) {
    set_text(append_child(group, kNameTag), kGroupName);
    return group;
}

[[noreturn]] void fail_to_create(const std::string& reason) {
    throw Failure("cannot create the view group \"" + std::string(kGroupName) + "\": " + reason);
}

} // namespace

// The index is written in plain decimal without padding, so 7 gives "view 7", never "view 07";
// lookups compare names exactly.
std::string view_name(unsigned long index) {
    return std::string(kViewNameStart) + std::to_string(index);
}

Element* find_managed_group(const Element* root) {
    Element* set = find_child(root, kSetTag);
    if (set == nullptr)
        throw Failure("the view-group file has no " + shown_tag(kSetTag) +
                      " element directly under its root element");
    for (Element* group : find_children(set, kGroupTag)) {
        Element* name = name_of(group);
        // A nameless group is an error only when it comes before the managed one, because the loop
        // returns at the first match.
        if (name == nullptr)
            throw Failure("the view-group file has a " + shown_tag(kGroupTag) + " without a " +
                          shown_tag(kNameTag) + " in " + shown_tag(kSetTag));
        if (const auto text = get_text(name); text && is_managed_group_name(*text)) return group;
    }
    return nullptr;
}

Element* make_view_group(Element* root) {
    if (root == nullptr || tree::child_count(root) < 2)
        fail_to_create("the root element of the view-group file has fewer than two child elements");
    Element* parent = child_at(root, 1);
    // The group must land where the next run's lookup searches, or every run
    // would add another one.
    if (parent != find_child(root, kSetTag))
        fail_to_create("the second element under the root of the view-group file is not its "
                       "first " +
                       shown_tag(kSetTag));
    return named_group(append_child(parent, kGroupTag));
}

// `group` must be a child of the root's first set, as find_managed_group returns it; afterwards
// use the returned pointer, since the old group is out of the tree.
Element* recreate_view_group(Element* root, Element* group) {
    return named_group(tree::replace_child(find_child(root, kSetTag), group, kGroupTag));
}

std::vector<std::string> other_group_names(const Element& root, const Element& group) {
    std::vector<std::string> names;
    const Element* set = find_child(&root, kSetTag);
    if (set == nullptr) return names;
    for (const Element* other : find_children(set, kGroupTag)) {
        // Identity decides, not the name, so a second group with the managed name is still listed.
        if (other == &group) continue;
        const Element* name = name_of(other);
        if (name == nullptr) continue;
        if (const auto text = get_text(name)) names.emplace_back(*text);
    }
    return names;
}

std::vector<Element*> views_of(const Element* group) {
    return find_children(group, kViewTag);
}

Element* name_of(const Element* element) {
    return find_child(element, kNameTag);
}

Element* display_id_of(const Element* view) {
    return find_child(view, kDisplayIdTag);
}

Element* view_frustum(const Element* view) {
    return find_child(view, kViewFrustumTag);
}

// `element` is not range-checked here; it must be a valid index into kFrustumElements.
Element* frustum_element(const Element* view_frustum, std::size_t element) {
    return find_child(view_frustum, kFrustumElements[element]);
}

ViewsByName index_views(const Element* viewgroup) {
    ViewsByName index;
    for (Element* view : views_of(viewgroup)) {
        // Views sharing a name collect under one key: two called "view 1" give a vector of two.
        const Element* name = name_of(view);
        if (name == nullptr)
            index.has_view_without_name = true;
        else if (const auto& text = get_text(name))
            index.views[std::string(*text)].push_back(view);
    }
    return index;
}

} // namespace frustum_sync::viewgroups
