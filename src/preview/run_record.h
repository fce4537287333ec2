// What a run does, recorded as it goes: the preview's watcher of the run
// (run/run_observer.h).
//
// RunRecord keeps the mode, the names of the other view groups, the managed
// group's views as they were before the frustum files reached them (update
// mode), the count of ".csv" names, each missing candidate and each frustum
// file read, in order; when starting over, what the replaced group held. It
// keeps copies and no pointer into the run's document, so what it holds stays
// good after a failed run has thrown that document away.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "frustum/frustum_mapping.h"
#include "frustum/frustum_reader.h"
#include "run/run_observer.h"
#include "tree/element.h"

namespace frustum_sync::preview {

// A report shows a view's three frustum elements in the order a run fills them.
using frustum::kFrustumElements;

struct FrustumText {
    bool element = false;            // the view's ViewFrustum has this element
    std::optional<std::string> text; // its text, if it has one
};
using FrustumTexts = std::array<FrustumText, 3>;

// A view's frustum texts, as set_view finds them: the first ViewFrustum's
// first child of each tag.
FrustumTexts frustum_texts(const tree::Element& view);

struct ViewBefore {
    std::optional<std::string> name; // its text
    FrustumTexts texts;
};

struct FrustumFileRead {
    std::string path;
    unsigned long index = 0;
    frustum::FrustumList values;
};

// What starting over drops from the managed group it replaces, as warning
// lines (recreate_warnings.h).
struct ReplacedGroup {
    std::vector<std::string> group_warnings; // about the group itself
    // For each of its views, in order: the warnings about that view, and the
    // view as a warning names it.
    std::vector<std::vector<std::string>> view_warnings;
    std::vector<std::string> view_names;
};

class RunRecord final : public RunObserver {
public:
    void group_to_replace(const tree::Element& old_group) override;
    void group_chosen(const tree::Element& root, const tree::Element& group,
                      bool overwrite) override;
    void data_folder_listed(unsigned long csv_names) override;
    void candidate_missing(const std::string& path) override;
    void frustum_file_read(const std::string& path, unsigned long index,
                           const frustum::FrustumList& frustumList) override;

    bool overwrite = false;
    bool group_known = false; // the run found or made its group and chose its mode
    // Starting over: what the managed group that the new one replaces holds
    // beyond what a new group holds; absent otherwise.
    std::optional<ReplacedGroup> replaced;
    // The Name texts of the set's other ViewGroup children, in document order
    // (those without a Name or without a text are left out).
    std::vector<std::string> other_group_names;
    // Update mode: the group's View children before the run touched them, in
    // document order; the same elements, in the same order, are there after.
    std::vector<ViewBefore> views_before;
    std::optional<unsigned long> csv_names;
    std::vector<std::string> missing; // candidates found missing, each once
    std::vector<FrustumFileRead> files;
};

} // namespace frustum_sync::preview
