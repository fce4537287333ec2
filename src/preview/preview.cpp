/*
 * Builds the document that a run would save, serializes it, and turns what was recorded on the way
 * into a report that goes out in one write at the end. Preview::run pairs the views of the new
 * group with the old ones as rows, which feed both the table and the list of changed elements. It
 * moves stage_ forward before the steps that can fail in another way, so that after an exception
 * the caller can tell the run's failure from the save's and the preview's own. The parts of the
 * report that failed_report needs are stored in members before the save check starts.
 */
#include "preview/preview.h"

#include <algorithm>
#include <filesystem>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "common/failure.h"
#include "console/console.h"
#include "files/input_file.h"
#include "files/save_policy.h"
#include "preview/preview_output.h"
#include "preview/recreate_warnings.h"
#include "preview/report_text.h"
#include "preview/run_record.h"
#include "preview/text_diff.h"
#include "preview/traps.h"
#include "run/update_run.h"
#include "viewgroups/managed_group.h"

namespace frustum_sync::preview {
namespace {

namespace fs = std::filesystem;

const std::string kGroup(viewgroups::kGroupName);

// The working folder, where a run finds data/. Running out of memory while
// asking for it is no answer.
std::string working_folder() {
    std::error_code error;
    const std::u8string folder = fs::current_path(error).u8string();
    if (error == std::errc::not_enough_memory) throw std::bad_alloc();
    // Any other error still lets the report go out, with "." standing for the folder.
    return error ? std::string(".") : escaped(std::string(folder.begin(), folder.end()));
}

// One message of the report as lines that a console shows whole.
std::string paragraph(const std::string& message) {
    return wrapped(message) + "\n";
}

std::string mode_section(const RunRecord& record) {
    if (!record.group_known) return ""; // the run ended before it chose its mode
    // The order of the tests decides the mode: replaced comes before overwrite, and with neither
    // set the group is reported as one to be created.
    if (record.replaced)
        return paragraph("Mode: start over. The view group \"" + kGroup +
                         "\" is there: a run of frustum-sync-recreate replaces it, where it "
                         "stands, by a new group with one view per frustum file read, made as a "
                         "first run makes it.") +
               "\n";
    if (record.overwrite)
        return paragraph("Mode: update. The view group \"" + kGroup +
                         "\" is there: a run rewrites " + std::string(kFrustumElements[0]) + ", " +
                         std::string(kFrustumElements[1]) + " and " +
                         std::string(kFrustumElements[2]) + " of its views named \"" +
                         viewgroups::view_name(1) + "\", \"" + viewgroups::view_name(2) +
                         "\", ... and adds no view.") +
               "\n";
    return paragraph("Mode: add. The view-group file has no view group \"" + kGroup +
                     "\": a run creates it and adds one view per frustum file read.") +
           "\n";
}

// This also has to work on a half-filled record, since failed_report calls it after a run that
// broke off: a count without a value leaves out the line for the data folder, and empty lists add
// nothing.
std::string files_section(const RunRecord& record) {
    std::string out = "Read, in order:\n  " + screen_path(view_groups_file_path()) + "\n";
    if (record.csv_names)
        out += "  " + screen_path(dataPath) + " (listed: " + std::to_string(*record.csv_names) +
               (*record.csv_names == 1 ? " name ends" : " names end") + " in \".csv\")\n";
    for (const FrustumFileRead& file : record.files)
        out += "  " + screen_path(file.path) + " -> view " + std::to_string(file.index) + "\n";
    // Once a candidate is missing the sequence stays at its number: it is the
    // only one, and the last.
    for (const std::string& missing : record.missing)
        out += "  " + screen_path(missing) + ": missing, so the numbering stops here\n";
    return out + "\n";
}

// A view's name as the table shows it: in quotes when spaces at its ends would
// not show otherwise.
std::string shown_view_name(const std::string& name) {
    // The test for an empty name comes first because front and back need at least one character.
    const bool spaced = name.empty() || name.front() == ' ' || name.back() == ' ';
    return spaced ? in_quotes(name) : escaped(name);
}

// Keeps three cases apart: no name element at all, a name element without text, and a name with
// text.
std::string shown_name(const std::optional<std::string>& name, bool has_name) {
    if (!has_name) return "(no " + std::string(viewgroups::kNameTag) + ")";
    if (!name) return "(empty " + std::string(viewgroups::kNameTag) + ")";
    return shown_view_name(*name);
}

std::string cell(const FrustumText& text) {
    if (!text.element) return "(no element)";
    if (!text.text) return "(empty)";
    return escaped(*text.text);
}

// Compares the recorded data and not the cells made from it, so an element that is missing and one
// that is there without text count as different.
bool same_text(const FrustumText& a, const FrustumText& b) {
    return a.element == b.element && a.text == b.text;
}

// One frustum element of one view, before and after a run.
struct Row {
    // The view name is filled in on a view's first row only and left empty on its other rows;
    // changed_elements relies on this when it carries the name forward.
    std::string view, element, before, after;
    // Stays true for a view with no counterpart, be it added or removed; view_rows clears it only
    // where the texts before and after are equal.
    bool changed = true;
};

// The views of the group a run leaves, each with the texts it had before: in
// update mode the same view's, when starting over the old group's view at the
// same place; then the old group's views that starting over removes.
std::vector<Row> view_rows(const RunRecord& record, const tree::Element& group) {
    std::vector<Row> rows;
    // Stays null when a run only adds the group, so that each row then shows "-" as its text
    // before.
    const std::vector<ViewBefore>* old_views = record.replaced    ? &record.replaced->views
                                               : record.overwrite ? &record.views_before
                                                                  : nullptr;
    const std::vector<tree::Element*> views = viewgroups::views_of(&group);
    for (std::size_t v = 0; v < views.size(); ++v) {
        // Views are paired by their place in the group and not by name. The new group can hold
        // more views than the old one, and those past its end have no text before.
        const ViewBefore* before =
            old_views != nullptr && v < old_views->size() ? &(*old_views)[v] : nullptr;
        const tree::Element* name = viewgroups::name_of(views[v]);
        const std::optional<std::string_view> name_text =
            name == nullptr ? std::nullopt : tree::get_text(name);
        const std::string view = shown_name(
            name_text ? std::optional<std::string>(std::string(*name_text)) : std::nullopt,
            name != nullptr);
        const FrustumTexts after = frustum_texts(*views[v]);
        for (std::size_t e = 0; e < kFrustumElements.size(); ++e) {
            // The "-" means that there was no such view before, which differs from the "(no
            // element)" that cell gives for a view that was there without this element.
            Row row{e == 0 ? view : "", std::string(kFrustumElements[e]), "-", cell(after[e])};
            if (before != nullptr) {
                row.before = cell(before->texts[e]);
                // The raw texts are compared here, and on a match the word "unchanged" takes the
                // place of the value, so the table does not print the same text twice.
                if (same_text(before->texts[e], after[e])) {
                    row.after = "unchanged";
                    row.changed = false;
                }
            }
            rows.push_back(std::move(row));
        }
    }
    if (record.replaced) {
        // Starts where the new views end. With 3 new views and 5 old ones, the old views at places
        // 3 and 4 are listed as removed; with 5 or more new ones the loop adds nothing.
        for (std::size_t v = views.size(); v < record.replaced->views.size(); ++v) {
            const ViewBefore& old = record.replaced->views[v];
            for (std::size_t e = 0; e < kFrustumElements.size(); ++e)
                rows.push_back({e == 0 ? shown_name(old.name, true) : "",
                                std::string(kFrustumElements[e]), cell(old.texts[e]), "(removed)"});
        }
    }
    return rows;
}

// Each view's three frustum texts before and after, one row per text, in
// columns. A row too wide for a console puts a value that does not fit on a
// line of its own.
std::string views_section(const std::vector<Row>& rows) {
    std::string out = "Views of \"" + kGroup + "\":";
    if (rows.empty()) return out + " none\n\n";
    const Row heading{"view", "element", "before", "after"};
    // A value too wide for its column on a console line does not widen it.
    constexpr std::size_t kWidestBefore = 30;
    // The headings set the least width of each column, so a table of short values still lines up
    // under them.
    std::size_t widths[3] = {shown_width(heading.view), shown_width(heading.element),
                             shown_width(heading.before)};
    for (const Row& row : rows) {
        widths[0] = std::max(widths[0], shown_width(row.view));
        widths[1] = std::max(widths[1], shown_width(row.element));
        // A text wider than 30 columns is left out of the measure, or one long value would push
        // the last column to the right in every row. The row that holds it is broken up below
        // instead.
        if (shown_width(row.before) <= kWidestBefore)
            widths[2] = std::max(widths[2], shown_width(row.before));
    }
    // An indent of 2 and gaps of 2 separate the columns. With widths 6, 9 and 10, the before
    // column starts at 2 + 6 + 2 + 9 + 2 = 21 and the after column at 21 + 10 + 2 = 33, counted
    // from 0.
    const std::size_t before_at = 2 + widths[0] + 2 + widths[1] + 2;
    const std::size_t after_at = before_at + widths[2] + 2;
    out += "\n";
    auto line = [&](const Row& row) {
        std::string text =
            "  " + padded(row.view, widths[0]) + "  " + padded(row.element, widths[1]);
        const std::size_t before = shown_width(row.before), after = shown_width(row.after);
        // One line is enough only when the before text keeps to its column and the after text ends
        // within the report's width; otherwise the after text goes on a line of its own.
        if (before <= widths[2] && after_at + after <= kReportWidth) {
            out += text + "  " + padded(row.before, widths[2]) + "  " + row.after + "\n";
            return;
        }
        // A before text wider than its column may still run on to the right, because nothing
        // follows it on this line. Only when it would pass the report's width does it move to the
        // next line, under the same column.
        if (before_at + before <= kReportWidth) {
            out += text + "  " + row.before + "\n";
        } else {
            out += text + "\n" + std::string(before_at, ' ') + row.before + "\n";
        }
        // The after text stays under its heading if it fits there and otherwise moves left to the
        // before column, which gives it more room. A text too wide even for that is printed whole,
        // not cut.
        const std::size_t at = after_at + after <= kReportWidth ? after_at : before_at;
        out += std::string(at, ' ') + row.after + "\n";
    };
    line(heading);
    for (const Row& row : rows)
        line(row);
    return out + "\n";
}

// --diff: one line per element that a run changes.
std::string changed_elements(const std::vector<Row>& rows) {
    std::string out = "Changed elements:";
    std::string view;
    std::string lines;
    std::size_t widths[2] = {0, 0};
    for (const Row& row : rows) {
        // The name must be taken before unchanged rows are skipped: a view's first element may be
        // unchanged while a later one changed, and that later row has no name of its own.
        if (!row.view.empty()) view = row.view;
        if (!row.changed) continue;
        // Only changed rows are measured, so a long name of a view that is not listed does not
        // widen the columns. This is why the rows are walked twice with the same test.
        widths[0] = std::max(widths[0], shown_width(view));
        widths[1] = std::max(widths[1], shown_width(row.element));
    }
    for (const Row& row : rows) {
        if (!row.view.empty()) view = row.view;
        if (!row.changed) continue;
        // The two leading spaces are added outside the wrapped text, so the width passed for
        // wrapping is smaller by 2.
        lines += "  " +
                 wrapped(padded(view, widths[0]) + "  " + padded(row.element, widths[1]) + "  " +
                             row.before + " -> " + row.after,
                         4, kReportWidth - 2) +
                 "\n";
    }
    return lines.empty() ? out + " none\n" : out + "\n" + lines;
}

std::string warnings_section(const std::vector<std::string>& warnings) {
    if (warnings.empty()) return "No warnings.\n\n";
    std::string out;
    for (const std::string& warning : warnings)
        out += paragraph(warning);
    return out + "\n";
}

std::string save_section(const files::SaveForecast& check, bool copy_kept) {
    // The reason in check.said is set in the middle of the sentence, after "because", and so has
    // to read as a clause without a closing period.
    if (check.in_place)
        return paragraph("Save: a run rewrites the view-group file in place, because " +
                         check.said +
                         "; the file keeps its owner and permissions, but a run cut short "
                         "meanwhile (a power cut) can leave it incomplete" +
                         (copy_kept ? "." : ": keep a copy."));
    return paragraph("Save: a run replaces the view-group file by a new file, with its owner "
                     "and permissions kept; until the new file is complete, the old one stays "
                     "as it is.");
}

// The view-group file's bytes as they are now, read again for the comparison.
// A file that can no longer be read fails the preview: it changed while the
// preview ran.
std::string current_bytes() {
    files::InputFile file(view_groups_file_path());
    std::string bytes;
    char piece[16384];
    for (std::size_t got; (got = file.read(piece, sizeof piece)) > 0;)
        bytes.append(piece, got);
    return bytes;
}

// The working folder stands on a line of its own: a long path is then one
// line a console wraps, and it never breaks the words around it.
std::string heading(const PreviewOptions& options) {
    // Both run() and failed_report begin with this heading, so it draws on the options and the
    // working folder alone and not on how far the run came.
    const std::string program = options.recreate ? "frustum-sync-recreate" : "frustum-sync";
    const std::string what =
        options.guarded
            ? "What " + program + " does; the question at the end decides whether it is written."
            : "frustum-sync-preview: what " + program + " would do; nothing is written.";
    return paragraph(what) + "The working folder, where a run finds " + screen_path(dataPath) +
           ":\n  " + working_folder() + "\n\n";
}

std::string diff_section(const std::vector<Row>& rows, const std::string& now,
                         const std::string& after, bool short_diff) {
    std::string out = changed_elements(rows) + "\n" +
                      (short_diff ? paragraph("Changes to the view-group file (lines compared "
                                              "without their line ends; a long line shows only "
                                              "what changed):")
                                  : "Changes to the view-group file (lines compared without "
                                    "their line ends):\n");
    const LinedText before_text = decode_view_group_text(now);
    const LinedText after_text = decode_view_group_text(after);
    // Line ends are left out of the comparison below, so a difference in the form of the text has
    // to be told in words here.
    out += paragraph(describe_form_change(before_text.form, after_text.form));
    const std::string before_name = view_groups_file_path() + " (now)";
    const std::string after_name = view_groups_file_path() + " (after a run)";
    const std::string diff =
        short_diff ? short_unified_diff(before_text.lines, after_text.lines, before_name,
                                        after_name, kReportWidth - 1)
                   : unified_diff(before_text.lines, after_text.lines, before_name, after_name);
    // An empty diff does not prove that the bytes are equal, since the form may still differ;
    // run() compares the bytes themselves for that.
    return out + (diff.empty() ? "no line changes\n" : diff);
}

// Whether the report holds a "warning: " line, whichever part of it gave one.
bool has_warning_line(const std::string& report) {
    // Only the start of a line counts, not the same words inside a sentence. The first test is for
    // the very start of the report, where no line break comes before.
    return report.rfind("warning: ", 0) == 0 || report.find("\nwarning: ") != std::string::npos;
}

} // namespace

int Preview::run() {
    // Must be set before the build, because the record is filled while the build reads the files.
    record_.keep_bytes = options_.guarded;
    // Kept in a member because built() hands it out after run() has returned. If the build throws,
    // stage_ is still at its first value and the failure counts as the run's.
    built_.emplace(build_new_document(&record_, options_.recreate ? ExistingGroup::recreate
                                                                  : ExistingGroup::update));
    const NewDocument& built = *built_;
    const std::string bytes = viewgroups::serialize_view_group_document(built.document);

    const std::vector<Row> rows = view_rows(record_, *built.group);
    const std::string head =
        heading(options_) + mode_section(record_) + files_section(record_) + views_section(rows);
    data_names_ = list_data_folder();
    std::vector<std::string> warnings = find_traps(record_, data_names_);
    for (std::string& dropped : recreate_warnings(record_))
        warnings.push_back(std::move(dropped));
    if (const std::optional<std::string> dropped =
            dropped_markup_warning(built.dropped, options_.caller_keeps_copy))
        warnings.push_back(*dropped);
    // The new document and its bytes exist by now, so a failure in reading the file again or in
    // making the diff is the preview's own.
    stage_ = Stage::own;
    const std::string now = current_bytes();
    if (options_.diff) diff_ = "\n" + diff_section(rows, now, bytes, options_.short_diff);
    // Stored, like diff_, before the save check, since failed_report prints both when that check
    // throws.
    before_save_ = head + warnings_section(warnings);
    // Only the forecast runs under this stage, so failed_at_save() is true for nothing but a
    // failure of the save check.
    stage_ = Stage::save;
    const files::SaveForecast check =
        files::forecast_file_replacement(view_groups_file_path(), bytes.size());
    stage_ = Stage::own;
    // Hard links matter only when a new file takes the old one's place: a rewrite in place changes
    // the one file that all the names share.
    if (!check.in_place && check.names > 1)
        warnings.push_back("warning: the view-group file has " + std::to_string(check.names) +
                           " names (hard links): a run gives this name a new file, and the "
                           "other names keep the old content; to keep them together, make the "
                           "other names symbolic links to this one");
    // The warnings are put together a second time because the one on hard links is known only
    // after the save check; before_save_ does not have it.
    std::string out = head + warnings_section(warnings) +
                      save_section(check, options_.caller_keeps_copy) +
                      paragraph("A run would succeed and write " + std::to_string(bytes.size()) +
                                " bytes to the view-group file" +
                                (now == bytes ? " (the same bytes it holds now)" : "") + ".") +
                      diff_;
    same_bytes_ = now == bytes;
    warned_ = has_warning_line(out);
    // Nothing has been printed before this point, so an earlier exception leaves standard output
    // without half a report. The system's reason is asked for right after the failed write, while
    // it is still the last error.
    if (!write_output(out))
        throw Failure(std::string(kReportNotWritten) + ": " + files::describe_last_system_error());
    return 0;
}

std::string Preview::failed_report(const std::string& message) const {
    // A save failure comes after the views and warnings were worked out, so the stored text is
    // used again. In the other case the report is rebuilt from what the record held when the run
    // stopped, without the table of views, as there may be no new group to show.
    if (stage_ == Stage::save)
        return before_save_ + paragraph("Save: a run would fail: " + message) + diff_;
    return heading(options_) + mode_section(record_) + files_section(record_) +
           paragraph("A run would fail (the error below) and leave the view-group file as it "
                     "is.");
}

} // namespace frustum_sync::preview
