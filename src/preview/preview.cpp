#include "preview/preview.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "console/console.h"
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

// The working folder, where a run finds data/.
std::string working_folder() {
    std::error_code error;
    const std::u8string folder = fs::current_path(error).u8string();
    return error ? std::string(".") : std::string(folder.begin(), folder.end());
}

std::string mode_section(const RunRecord& record) {
    if (!record.group_known) return ""; // the run ended before it chose its mode
    if (record.replaced)
        return "Mode: start over. The view group \"" + kGroup +
               "\" is there: a run of frustum-sync-recreate replaces it, where it stands, by a "
               "new group with one view per frustum file read, made as a first run makes "
               "it.\n\n";
    if (record.overwrite)
        return "Mode: update. The view group \"" + kGroup + "\" is there: a run rewrites " +
               std::string(kFrustumElements[0]) + ", " + std::string(kFrustumElements[1]) +
               " and " + std::string(kFrustumElements[2]) + " of its views named \"" +
               viewgroups::view_name(1) + "\", \"" + viewgroups::view_name(2) +
               "\", ... and adds no view.\n\n";
    return "Mode: add. The view-group file has no view group \"" + kGroup +
           "\": a run creates it and adds one view per frustum file read.\n\n";
}

std::string files_section(const RunRecord& record) {
    std::string out = "Read, in order:\n  " + view_groups_file_path() + "\n";
    if (record.csv_names)
        out += "  " + std::string(dataPath) + " (listed: " + std::to_string(*record.csv_names) +
               (*record.csv_names == 1 ? " name ends" : " names end") + " in \".csv\")\n";
    for (const FrustumFileRead& file : record.files)
        out += "  " + file.path + " -> view " + std::to_string(file.index) + "\n";
    // Once a candidate is missing the sequence stays at its number: it is the
    // only one, and the last.
    for (const std::string& missing : record.missing)
        out += "  " + missing + ": missing, so the numbering stops here\n";
    return out + "\n";
}

// A view's name as the table shows it: in quotes when spaces at its ends would
// not show otherwise.
std::string shown_view_name(const std::string& name) {
    const bool spaced = name.empty() || name.front() == ' ' || name.back() == ' ';
    return spaced ? in_quotes(name) : escaped(name);
}

std::string cell(const FrustumText& text) {
    if (!text.element) return "(no element)";
    if (!text.text) return "(empty)";
    return escaped(*text.text);
}

// Each view's three frustum texts before and after, one row per text.
std::string views_section(const RunRecord& record, const tree::Element& group) {
    struct Row {
        std::string view, element, before, after;
    };
    std::vector<Row> rows;
    const std::vector<tree::Element*> views = viewgroups::views_of(&group);
    for (std::size_t v = 0; v < views.size(); ++v) {
        const ViewBefore* before =
            record.overwrite && v < record.views_before.size() ? &record.views_before[v] : nullptr;
        const tree::Element* name = viewgroups::name_of(views[v]);
        const std::optional<std::string_view> name_text =
            name == nullptr ? std::nullopt : tree::get_text(name);
        const std::string shown_name =
            name == nullptr ? "(no " + std::string(viewgroups::kNameTag) + ")"
            : name_text     ? shown_view_name(std::string(*name_text))
                            : "(empty " + std::string(viewgroups::kNameTag) + ")";
        const FrustumTexts after = frustum_texts(*views[v]);
        for (std::size_t e = 0; e < kFrustumElements.size(); ++e) {
            Row row{e == 0 ? shown_name : "", std::string(kFrustumElements[e]), "-",
                    cell(after[e])};
            if (before != nullptr) {
                row.before = cell(before->texts[e]);
                if (before->texts[e].element == after[e].element &&
                    before->texts[e].text == after[e].text)
                    row.after = "unchanged";
            }
            rows.push_back(std::move(row));
        }
    }
    std::string out = "Views of \"" + kGroup + "\":";
    if (rows.empty()) return out + " none\n\n";
    const Row heading{"view", "element", "before", "after"};
    std::size_t widths[3] = {shown_width(heading.view), shown_width(heading.element),
                             shown_width(heading.before)};
    for (const Row& row : rows) {
        widths[0] = std::max(widths[0], shown_width(row.view));
        widths[1] = std::max(widths[1], shown_width(row.element));
        widths[2] = std::max(widths[2], shown_width(row.before));
    }
    out += "\n";
    auto line = [&](const Row& row) {
        out += "  " + padded(row.view, widths[0]) + "  " + padded(row.element, widths[1]) + "  " +
               padded(row.before, widths[2]) + "  " + row.after + "\n";
    };
    line(heading);
    for (const Row& row : rows)
        line(row);
    return out + "\n";
}

std::string warnings_section(const std::vector<std::string>& warnings) {
    if (warnings.empty()) return "No warnings.\n\n";
    std::string out;
    for (const std::string& warning : warnings)
        out += warning + "\n";
    return out + "\n";
}

std::string save_section(const files::SaveForecast& check) {
    if (check.in_place)
        return "Save: the view-group file can be written, but " + check.said +
               ": a run rewrites the file in place.\n";
    return "Save: the view-group file can be written and " + check.said +
           ": a run writes a temporary file beside it, which then takes its place.\n";
}

// The view-group file's bytes as they are now, read again for the comparison;
// nothing when that read fails (the file went away since the load): the
// report then says that it cannot compare, and the run's outcome stands.
std::optional<std::string> current_bytes() {
    const std::string path = view_groups_file_path();
    std::ifstream file(fs::path(std::u8string(path.begin(), path.end())), std::ios::binary);
    if (!file.is_open()) return std::nullopt;
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

std::string heading(const PreviewOptions& options) {
    return std::string("frustum-sync-preview: what a run of ") +
           (options.recreate ? "frustum-sync-recreate" : "frustum-sync") + " in " +
           working_folder() + " would do; nothing is written.\n\n";
}

std::string diff_section(const std::optional<std::string>& now, const std::string& after) {
    std::string out = "Changes to the view-group file (lines compared without their line ends):\n";
    if (!now) return out + "the file cannot be read again to compare it\n";
    const LinedText before_text = decode_view_group_text(*now);
    const LinedText after_text = decode_view_group_text(after);
    out += describe_form_change(before_text.form, after_text.form) + "\n";
    const std::string diff =
        unified_diff(before_text.lines, after_text.lines, view_groups_file_path() + " (now)",
                     view_groups_file_path() + " (after a run)");
    return out + (diff.empty() ? "no line changes\n" : diff);
}

// Whether the report holds a "warning: " line, whichever part of it gave one.
bool has_warning_line(const std::string& report) {
    return report.rfind("warning: ", 0) == 0 || report.find("\nwarning: ") != std::string::npos;
}

} // namespace

int Preview::run() {
    const NewDocument built = build_new_document(
        &record_, options_.recreate ? ExistingGroup::recreate : ExistingGroup::update);
    const std::string bytes = viewgroups::serialize_view_group_document(built.document);

    const std::string head = heading(options_) + mode_section(record_) + files_section(record_) +
                             views_section(record_, *built.group);
    std::vector<std::string> warnings = find_traps(record_, list_data_folder());
    for (std::string& dropped : recreate_warnings(record_))
        warnings.push_back(std::move(dropped));
    if (const std::optional<std::string> dropped = dropped_markup_warning(built.dropped))
        warnings.push_back(*dropped);
    const std::optional<std::string> now = current_bytes();
    if (options_.diff) diff_ = "\n" + diff_section(now, bytes);
    before_save_ = head + warnings_section(warnings);
    at_save_ = true;
    const files::SaveForecast check =
        files::forecast_file_replacement(view_groups_file_path(), bytes.size());
    at_save_ = false;
    if (!check.in_place && check.names > 1)
        warnings.push_back("warning: the view-group file has " + std::to_string(check.names) +
                           " names (hard links): a run gives this name a new file, and the "
                           "other names keep the old content; to keep them together, make the "
                           "other names symbolic links to this one");
    std::string out = head + warnings_section(warnings) + save_section(check) +
                      "A run would succeed and write " + std::to_string(bytes.size()) +
                      " bytes to the view-group file" +
                      (now == bytes ? " (the same bytes it holds now)" : "") + ".\n" + diff_;
    same_bytes_ = now == bytes;
    warned_ = has_warning_line(out);
    write_output(out);
    return 0;
}

std::string Preview::failed_report(const std::string& message) const {
    if (at_save_) return before_save_ + "Save: a run would fail: " + message + "\n" + diff_;
    return heading(options_) + mode_section(record_) + files_section(record_) +
           "A run would fail (the error below) and leave the view-group file as it is.\n";
}

} // namespace frustum_sync::preview
