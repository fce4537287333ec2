#include "viewgroups/view_entries.h"

#include <string>

#include "common/failure.h"
#include "frustum/frustum_to_view.h"

namespace frustum_sync::viewgroups {

Element* add_view(Element* viewgroup, const frustum::FrustumList& frustumList,
                  unsigned long index) {
    const std::string index_text = std::to_string(index);
    Element* view = append_child(viewgroup, "View");
    set_text(append_child(view, "Name"), "view " + index_text);
    set_text(append_child(view, "DisplayID"), index_text);
    Element* frustum = append_child(view, "ViewFrustum");
    Element* sideangles = append_child(frustum, "SideAngles");
    Element* offsetpbh = append_child(frustum, "OffsetPBH");
    Element* offsetxyz = append_child(frustum, "OffsetXYZ");
    frustum::set_view_properties(sideangles, offsetpbh, offsetxyz, frustumList);
    return viewgroup;
}

void set_view(Element* viewgroup, const frustum::FrustumList& frustumList, unsigned long index) {
    const std::string view_name = "view " + std::to_string(index);
    for (Element* view : find_children(viewgroup, "View")) {
        Element* name = find_child(view, "Name");
        if (name == nullptr)
            throw Failure("the view group \"QuarnViewGroup\" has a <View> without a <Name>");
        if (get_text(name) != view_name) continue;
        Element* frustum = find_child(view, "ViewFrustum");
        if (frustum == nullptr)
            throw Failure("the view \"" + view_name + "\" has no <ViewFrustum>");
        Element* sideangles = find_child(frustum, "SideAngles");
        Element* offsetpbh = find_child(frustum, "OffsetPBH");
        Element* offsetxyz = find_child(frustum, "OffsetXYZ");
        frustum::set_view_properties(sideangles, offsetpbh, offsetxyz, frustumList);
    }
}

} // namespace frustum_sync::viewgroups
