/*
 * Copies what a run reports into plain strings and lists, so that the record can be read after the
 * run's elements are gone. The run calls the RunRecord methods as it goes. In update mode
 * group_chosen must come before any view is changed, since it takes the "before" texts from the
 * live elements.
 */
#include "preview/run_record.h"

#include "preview/recreate_warnings.h"
#include "viewgroups/managed_group.h"

namespace frustum_sync::preview {

using tree::Element;

namespace {

// The element's text as the record keeps it: a copy, or absent.
std::optional<std::string> text_of(const Element* element) {
    const std::optional<std::string_view> text = tree::get_text(element);
    if (!text) return std::nullopt;
    return std::string(*text);
}

} // namespace

ViewBefore view_before(const Element& view) {
    ViewBefore before;
    // The name stays absent both for a view without a Name and for a Name without text.
    if (const Element* name = viewgroups::name_of(&view)) before.name = text_of(name);
    before.texts = frustum_texts(view);
    return before;
}

FrustumTexts frustum_texts(const Element& view) {
    FrustumTexts texts;
    const Element* frustum = viewgroups::view_frustum(&view);
    if (frustum == nullptr) return texts;
    for (std::size_t i = 0; i < kFrustumElements.size(); ++i) {
        if (const Element* element = viewgroups::frustum_element(frustum, i)) {
            // Set apart from the text, so that an element without text differs from a missing one.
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
    other_group_names = viewgroups::other_group_names(root, chosen);
    // When starting over, views_before stays empty.
    if (!update) return;
    for (const Element* view : viewgroups::views_of(&chosen))
        views_before.push_back(view_before(*view));
}

void RunRecord::data_folder_listed(unsigned long count) {
    csv_names = count;
}

void RunRecord::candidate_missing(const std::string& path) {
    // Only a repeat right after its first report is dropped: a, a, b is kept as a, b.
    if (missing.empty() || missing.back() != path) missing.push_back(path);
}

void RunRecord::frustum_file_read(const std::string& path, unsigned long index,
                                  const frustum::FrustumList& frustumList) {
    files.push_back({path, index, frustumList});
}

std::string* RunRecord::view_group_bytes() {
    return keep_bytes ? &view_group_bytes_read : nullptr;
}

std::string* RunRecord::frustum_bytes(const std::string& path) {
    if (!keep_bytes) return nullptr;
    frustum_bytes_read.emplace_back(path, std::string());
    // The pointer leads into the vector, so it holds only until the next call adds an entry.
    return &frustum_bytes_read.back().second;
}

} // namespace frustum_sync::preview
