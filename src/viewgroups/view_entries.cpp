#include "viewgroups/view_entries.h"

#include <string>

#include "common/failure.h"
#include "frustum/frustum_to_view.h"

namespace frustum_sync::viewgroups {

using tree::append_child;
using tree::Element;
using tree::find_child;
using tree::find_children;
using tree::get_text;
using tree::set_text;
namespace {

[[noreturn]] void fail_view_without_name() {
    throw Failure("the view group \"QuarnViewGroup\" has a <View> without a <Name>");
}

// Sets the frustum texts of one view whose Name matched `view_name`.
void rewrite_view(Element* view, const std::string& view_name,
                  const frustum::FrustumList& frustumList) {
    Element* frustum = find_child(view, "ViewFrustum");
    if (frustum == nullptr) throw Failure("the view \"" + view_name + "\" has no <ViewFrustum>");
    Element* sideangles = find_child(frustum, "SideAngles");
    Element* offsetpbh = find_child(frustum, "OffsetPBH");
    Element* offsetxyz = find_child(frustum, "OffsetXYZ");
    frustum::set_view_properties(sideangles, offsetpbh, offsetxyz, frustumList);
}

} // namespace

std::string view_name(unsigned long index) {
    return "view " + std::to_string(index);
}

Element* add_view(Element* viewgroup, const frustum::FrustumList& frustumList,
                  unsigned long index) {
    const std::string index_text = std::to_string(index);
    Element* view = append_child(viewgroup, "View");
    set_text(append_child(view, "Name"), view_name(index));
    set_text(append_child(view, "DisplayID"), index_text);
    Element* frustum = append_child(view, "ViewFrustum");
    Element* sideangles = append_child(frustum, "SideAngles");
    Element* offsetpbh = append_child(frustum, "OffsetPBH");
    Element* offsetxyz = append_child(frustum, "OffsetXYZ");
    frustum::set_view_properties(sideangles, offsetpbh, offsetxyz, frustumList);
    return viewgroup;
}

void set_view(Element* viewgroup, const frustum::FrustumList& frustumList, unsigned long index) {
    const std::string wanted = view_name(index);
    for (Element* view : find_children(viewgroup, "View")) {
        Element* name = find_child(view, "Name");
        if (name == nullptr) fail_view_without_name();
        if (get_text(name) == wanted) rewrite_view(view, wanted, frustumList);
    }
}

ViewsByName index_views(const Element* viewgroup) {
    ViewsByName index;
    for (Element* view : find_children(viewgroup, "View")) {
        const Element* name = find_child(view, "Name");
        if (name == nullptr)
            index.has_view_without_name = true;
        else if (const auto& text = get_text(name))
            index.views[std::string(*text)].push_back(view);
    }
    return index;
}

void set_view(Element* viewgroup, const frustum::FrustumList& frustumList, unsigned long index,
              const ViewsByName& views) {
    // A View without a Name fails every call, but only once the views before it
    // in document order have been handled; the plain walk keeps that order.
    if (views.has_view_without_name) return set_view(viewgroup, frustumList, index);
    const std::string wanted = view_name(index);
    const auto matching = views.views.find(wanted);
    if (matching == views.views.end()) return;
    for (Element* view : matching->second)
        rewrite_view(view, wanted, frustumList);
}

} // namespace frustum_sync::viewgroups
