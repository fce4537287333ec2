// What a run tells a watcher as it goes.
//
// build_new_document and do_views take an optional RunObserver and tell it
// each step they take: the mode chosen, the count of ".csv" names in the data
// folder, each candidate frustum file that is missing, and each frustum file
// read with its view index. The calls come at the moment of the step, from the
// same code that takes it, so a watcher learns exactly what the run did. A
// watcher only looks: it gets the elements as const and changes nothing, and a
// run without one (the tool itself) takes the same steps.
#pragma once

#include <string>

#include "frustum/frustum_reader.h"
#include "tree/element.h"

namespace frustum_sync {

class RunObserver {
public:
    // Where the load puts the view-group file's bytes as it reads them, or
    // nullptr (the default) for nowhere. Asked once, before the load.
    virtual std::string* view_group_bytes() { return nullptr; }

    // Where the frustum file at `path` puts its bytes as it is read, or
    // nullptr (the default); asked just before the file is read. The place
    // must stay until the next call.
    virtual std::string* frustum_bytes(const std::string& /*path*/) { return nullptr; }

    // Starting over: the managed group `group` was found and is about to be
    // replaced; it stays readable (out of the tree) while the document lives.
    virtual void group_to_replace(const tree::Element& /*group*/) {}

    // The managed group is chosen: found (update mode, `overwrite` true) or just
    // created (add mode, also when it replaces the old one). Nothing of the
    // frustum files has been read yet.
    virtual void group_chosen(const tree::Element& /*root*/, const tree::Element& /*group*/,
                              bool /*overwrite*/) {}

    // The data folder was listed: `csv_names` names end in ".csv".
    virtual void data_folder_listed(unsigned long /*csv_names*/) {}

    // Nothing is present at the candidate `path`; the sequence stays at its number.
    virtual void candidate_missing(const std::string& /*path*/) {}

    // The frustum file at `path` was read and goes to the view of `index`
    // next (add_view or set_view).
    virtual void frustum_file_read(const std::string& /*path*/, unsigned long /*index*/,
                                   const frustum::FrustumList& /*frustumList*/) {}

protected:
    ~RunObserver() = default;
};

} // namespace frustum_sync
