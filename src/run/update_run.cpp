/*
 * Builds the changed document wholly in memory and writes it out only after that has succeeded, so
 * a Failure thrown on the way leaves the file untouched. The group pointer, from lookup, creation
 * or replacement, points into the document that is returned beside it.
 */
#include "run/update_run.h"

#include <string>

#include "run/frustum_sequence.h"
#include "viewgroups/managed_group.h"

namespace frustum_sync {

std::string view_groups_file_path() {
    return std::string(viewGroupsPath) + viewGroupsFilename;
}

NewDocument build_new_document(RunObserver* observer, ExistingGroup existing) {
    NewDocument result;
    result.document = viewgroups::load_view_group_file(
        view_groups_file_path(), &result.dropped,
        observer != nullptr ? observer->view_group_bytes() : nullptr);
    tree::Element* root = result.document.root();

    tree::Element* group = viewgroups::find_managed_group(root);
    if (group != nullptr && existing == ExistingGroup::recreate) {
        // The observer hears of the old group before it leaves the tree. The mode stays at its
        // default false here, so do_views adds views to the new, replacing group.
        if (observer != nullptr) observer->group_to_replace(*group);
        group = viewgroups::recreate_view_group(root, group);
    } else {
        result.overwrite = group != nullptr;
        if (!result.overwrite) group = viewgroups::make_view_group(root);
    }
    if (observer != nullptr) observer->group_chosen(*root, *group, result.overwrite);

    do_views(group, result.overwrite, observer);
    result.group = group;
    return result;
}

void main(ExistingGroup existing) {
    const NewDocument built = build_new_document(nullptr, existing);
    viewgroups::save_view_group_file(built.document, view_groups_file_path());
}

} // namespace frustum_sync
