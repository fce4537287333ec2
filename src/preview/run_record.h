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
#include <utility>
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

// A copy of the view's Name text and frustum texts.
ViewBefore view_before(const tree::Element& view);

struct FrustumFileRead {
    std::string path;
    unsigned long index = 0;
    frustum::FrustumList values;
};

// One thing of the old managed group that starting over drops: a text that
// is not white space, an attribute, or an element that a new group does not
// hold, with where it is ("in the view "view 1"").
struct Dropped {
    enum class Kind { text, attribute, element };
    Kind kind = Kind::text;
    std::string holder; // attribute: the name of the element that has it
    std::string shown;  // the example as a warning shows it
    std::string place;
};

// What starting over drops from the managed group it replaces
// (recreate_warnings.h).
struct ReplacedGroup {
    std::vector<Dropped> group_dropped; // outside its views
    // For each of its views, in order: what it drops when a new view takes
    // its place, a warning about its DisplayID, and the view as a warning
    // names it.
    std::vector<std::vector<Dropped>> view_dropped;
    std::vector<std::string> display_id_warnings; // empty where there is none
    std::vector<std::string> view_names;
    // Its views as they were, in order, for the report's "before" column.
    std::vector<ViewBefore> views;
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
    std::string* view_group_bytes() override;
    std::string* frustum_bytes(const std::string& path) override;

    // Whether the record keeps the bytes of every file the run reads.
    bool keep_bytes = false;
    // With keep_bytes: the view-group file's bytes as the load read them, and
    // each frustum file's path and bytes as read, in order.
    std::string view_group_bytes_read;
    std::vector<std::pair<std::string, std::string>> frustum_bytes_read;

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
