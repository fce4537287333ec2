// The preview: what a run of frustum-sync in the working folder would change,
// found by running the very same run up to the bytes it would save, and saving
// nothing.
//
// run_preview builds the new document with build_new_document (watching the
// run through a RunRecord), forms the bytes with serialize_view_group_document
// (the serializer of the save), and reports on standard output: the mode, the
// files read in order, each view's frustum texts before and after, warnings
// for the outcomes that pass silently (traps.h), whether the file could be
// saved (files::forecast_file_replacement, the save's own check mode)
// and, with `diff`, the changes as a unified diff (text_diff.h). It takes no
// lock and writes nothing; the save check opens the view-group file for
// writing without creating or truncating it.
//
// A run that would fail throws as the run does, so that the program entry can
// print frustum-sync's own diagnostic after the report of what the run did; a
// save that would fail throws the save's own Failure from the save check.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "preview/run_record.h"
#include "run/update_run.h"

namespace frustum_sync::preview {

// The preview's own failure when the report cannot be written, before the
// system's reason.
inline constexpr const char* kReportNotWritten = "cannot write the report to standard output";

struct PreviewOptions {
    bool diff = false;
    bool recreate = false; // what frustum-sync-recreate would do, not frustum-sync
    // For frustum-sync-guard, which asks and then saves what was shown: the
    // heading names the guard, and the record keeps the bytes of every file
    // read.
    bool guarded = false;
    // The caller keeps a copy of the view-group file before any change: the
    // report does not advise keeping one.
    bool caller_keeps_copy = false;
    // With `diff`: the diff for a person, its long lines cut to what changed.
    bool short_diff = false;
};

class Preview {
public:
    explicit Preview(const PreviewOptions& options) : options_(options) {}

    // Runs the preview and prints its report; returns 0. Throws what the run
    // throws, with frustum-sync's own message, when a run would fail; nothing
    // is printed then.
    int run();

    // Whether the failure that run() threw is the save's (the save check),
    // or the preview's own (the file read again, the report written), not
    // the run's.
    bool failed_at_save() const { return stage_ == Stage::save; }
    bool failed_itself() const { return stage_ == Stage::own; }

    // For a run that failed: the report of what it did up to the failure;
    // for a failure at the save, everything up to the save, then `message`.
    std::string failed_report(const std::string& message) const;

    // After run() found that a run would succeed: whether it would write
    // exactly the bytes the file holds now, and whether the report holds a
    // warning line.
    bool same_bytes() const { return same_bytes_; }
    bool warned() const { return warned_; }

    // After run() found that a run would succeed: the new document that the
    // report shows, what the run recorded, and the names data/ held.
    const NewDocument& built() const { return *built_; }
    const RunRecord& record() const { return record_; }
    const std::vector<std::string>& data_names() const { return data_names_; }

private:
    PreviewOptions options_;
    RunRecord record_;
    std::optional<NewDocument> built_;
    std::vector<std::string> data_names_;
    enum class Stage { run, save, own };
    Stage stage_ = Stage::run;
    std::string before_save_; // the report up to the save, once the save is checked
    std::string diff_;        // the diff section, with `diff`
    bool same_bytes_ = false;
    bool warned_ = false;
};

} // namespace frustum_sync::preview
