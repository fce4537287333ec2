#include "run/update_run.h"

#include <string>

#include "run/frustum_sequence.h"
#include "viewgroups/managed_group.h"
#include "viewgroups/view_group_file.h"

namespace frustum_sync {

void main() {
    const std::string path = std::string(viewGroupsPath) + viewGroupsFilename;
    viewgroups::ViewGroupDocument document = viewgroups::load_view_group_file(path);
    viewgroups::Element* root = document.root.get();

    viewgroups::Element* group = viewgroups::get_quarnviewgroup(root);
    const bool overwrite = group != nullptr;
    if (!overwrite) group = viewgroups::make_view_group(root);

    do_views(group, overwrite);

    viewgroups::save_view_group_file(document, path);
}

} // namespace frustum_sync
