/*
 * Builds new view entries in a view group and refreshes the frustum texts of existing ones found
 * by name. Both paths take the name from view_name(index), so a view appended for an index carries
 * the name that a later update looks for. Both hand the three frustum elements to
 * frustum::set_view_properties, which fills them from the record.
 */
#include "viewgroups/view_entries.h"

#include <string>

#include "common/failure.h"
#include "frustum/frustum_to_view.h"

namespace frustum_sync::viewgroups {

using tree::append_child;
using tree::Element;
namespace {

[[noreturn]] void fail_view_without_name() {
    throw Failure("the view group \"" + std::string(kGroupName) + "\" has a " +
                  shown_tag(kViewTag) + " without a " + shown_tag(kNameTag));
}

// Sets the frustum texts of one view whose Name matched `view_name`.
void rewrite_view(Element* view, const std::string& view_name,
                  const frustum::FrustumList& frustumList) {
    Element* frustum = view_frustum(view);
    if (frustum == nullptr)
        throw Failure("the view \"" + view_name + "\" has no " + shown_tag(kViewFrustumTag));
    frustum::set_view_properties(frustum_element(frustum, 0), frustum_element(frustum, 1),
                                 frustum_element(frustum, 2), frustumList);
}

} // namespace

// Returns the group it was given, not the new view.
Element* add_view(Element* viewgroup, const frustum::FrustumList& frustumList,
                  unsigned long index) {
    const std::string index_text = std::to_string(index);
    Element* view = append_child(viewgroup, kViewTag);
    tree::set_text(append_child(view, kNameTag), view_name(index));
    tree::set_text(append_child(view, kDisplayIdTag), index_text);
    Element* frustum = append_child(view, kViewFrustumTag);
    Element* elements[kFrustumElements.size()];
    for (std::size_t e = 0; e < kFrustumElements.size(); ++e)
        elements[e] = append_child(frustum, kFrustumElements[e]);
    // Uses entries 0 to 2, so kFrustumElements needs at least three names, in the order this call
    // takes them.
    frustum::set_view_properties(elements[0], elements[1], elements[2], frustumList);
    return viewgroup;
}

void set_view(Element* viewgroup, const frustum::FrustumList& frustumList, unsigned long index) {
    const std::string wanted = view_name(index);
    // The walk goes on after a match, so duplicate names are all rewritten. With views "view 1",
    // then one without a Name, index 1 rewrites the first and then throws.
    for (Element* view : views_of(viewgroup)) {
        const Element* name = name_of(view);
        if (name == nullptr) fail_view_without_name();
        if (tree::get_text(name) == wanted) rewrite_view(view, wanted, frustumList);
    }
}

void set_view(Element* viewgroup, const frustum::FrustumList& frustumList, unsigned long index,
              const ViewsByName& views) {
    // A View without a Name fails every call, but only once the views before it
    // in document order have been handled; the plain walk keeps that order.
    if (views.has_view_without_name) return set_view(viewgroup, frustumList, index);
    const std::string wanted = view_name(index);
    const auto matching = views.views.find(wanted);
    // An index that matches no view changes nothing and is no failure, as in the plain walk.
    if (matching == views.views.end()) return;
    for (Element* view : matching->second)
        rewrite_view(view, wanted, frustumList);
}

} // namespace frustum_sync::viewgroups
