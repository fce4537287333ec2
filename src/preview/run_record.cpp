#include "preview/run_record.h"

#include "preview/start_over.h"

namespace frustum_sync::preview {

using tree::Element;
using tree::find_child;
using tree::find_children;

namespace {

// The element's text as the record keeps it: a copy, or absent.
std::optional<std::string> text_of(const Element* element) {
    const std::optional<std::string_view> text = tree::get_text(element);
    if (!text) return std::nullopt;
    return std::string(*text);
}

} // namespace

FrustumTexts frustum_texts(const Element& view) {
    FrustumTexts texts;
    const Element* frustum = find_child(&view, "ViewFrustum");
    if (frustum == nullptr) return texts;
    for (std::size_t i = 0; i < kFrustumElements.size(); ++i) {
        if (const Element* element = find_child(frustum, kFrustumElements[i])) {
            texts[i].element = true;
            texts[i].text = text_of(element);
        }
    }
    return texts;
}

void RunRecord::group_to_replace(const Element& old_group) {
    replaced = describe_replaced_group(old_group);
}

void RunRecord::group_chosen(const Element& root, const Element& chosen, bool update) {
    overwrite = update;
    group_known = true;
    if (const Element* set = find_child(&root, "ViewGroups.ViewGroupSet")) {
        for (const Element* other : find_children(set, "ViewGroup")) {
            if (other == &chosen) continue;
            const Element* name = find_child(other, "Name");
            if (name == nullptr) continue;
            if (auto text = text_of(name)) other_group_names.push_back(std::move(*text));
        }
    }
    if (!update) return;
    for (const Element* view : find_children(&chosen, "View")) {
        ViewBefore before;
        if (const Element* name = find_child(view, "Name")) {
            before.name = text_of(name);
        }
        before.texts = frustum_texts(*view);
        views_before.push_back(std::move(before));
    }
}

void RunRecord::data_folder_listed(unsigned long count) {
    csv_names = count;
}

void RunRecord::candidate_missing(const std::string& path) {
    if (missing.empty() || missing.back() != path) missing.push_back(path);
}

void RunRecord::frustum_file_read(const std::string& path, unsigned long index,
                                  const frustum::FrustumList& frustumList) {
    files.push_back({path, index, frustumList});
}

} // namespace frustum_sync::preview
