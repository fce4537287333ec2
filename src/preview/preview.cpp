#include "preview/preview.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "preview/preview_output.h"
#include "preview/report_text.h"
#include "preview/run_record.h"
#include "preview/save_check.h"
#include "preview/text_diff.h"
#include "preview/traps.h"
#include "run/update_run.h"
#include "viewgroups/managed_group.h"

namespace frustum_sync::preview {
namespace {

namespace fs = std::filesystem;

const std::string kGroup = viewgroups::kGroupName;

// The working folder, where a run finds data/.
std::string working_folder() {
    std::error_code error;
    const std::u8string folder = fs::current_path(error).u8string();
    return error ? std::string(".") : std::string(folder.begin(), folder.end());
}

std::string mode_section(const RunRecord& record) {
    if (record.group == nullptr) return ""; // the run ended before it chose its mode
    if (record.overwrite)
        return "Mode: update. The view group \"" + kGroup +
               "\" is there: a run rewrites SideAngles, OffsetPBH and OffsetXYZ of its views "
               "named \"view 1\", \"view 2\", ... and adds no view.\n\n";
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
std::string views_section(const RunRecord& record) {
    struct Row {
        std::string view, element, before, after;
    };
    std::vector<Row> rows;
    const std::vector<tree::Element*> views = tree::find_children(record.group, "View");
    for (std::size_t v = 0; v < views.size(); ++v) {
        const ViewBefore* before =
            record.overwrite && v < record.views_before.size() ? &record.views_before[v] : nullptr;
        const tree::Element* name = tree::find_child(views[v], "Name");
        const std::optional<std::string_view> name_text =
            name == nullptr ? std::nullopt : tree::get_text(name);
        const std::string shown_name = name == nullptr ? "(no Name)"
                                       : name_text     ? shown_view_name(std::string(*name_text))
                                                       : "(empty Name)";
        const FrustumTexts after = frustum_texts(*views[v]);
        for (std::size_t e = 0; e < kFrustumElements.size(); ++e) {
            Row row{e == 0 ? shown_name : "", kFrustumElements[e], "-", cell(after[e])};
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

std::string save_section(const SaveCheck& check) {
    switch (check.way) {
    case SaveCheck::Way::replace:
        return "Save: " + check.said +
               ": a run writes a temporary file beside it, which then takes its place.\n";
    case SaveCheck::Way::rewrite_in_place:
        return "Save: " + check.said + ": a run rewrites the file in place.\n";
    case SaveCheck::Way::refused:
        break;
    }
    return "Save: a run would fail: " + check.reason + "\n";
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

std::string heading() {
    return "frustum-sync-preview: what a run of frustum-sync in " + working_folder() +
           " would do; nothing is written.\n\n";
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

} // namespace

int Preview::run() {
    const NewDocument built = build_new_document(&record_);
    const std::string bytes = viewgroups::serialize_view_group_document(built.document);

    std::vector<std::string> warnings = find_traps(record_, list_data_folder());
    if (const std::optional<std::string> dropped = dropped_markup_warning(built.dropped))
        warnings.push_back(*dropped);
    std::string out = heading() + mode_section(record_) + files_section(record_) +
                      views_section(record_) + warnings_section(warnings);
    const SaveCheck check = check_save(view_groups_file_path());
    out += save_section(check);
    const std::optional<std::string> now = current_bytes();
    if (check.way != SaveCheck::Way::refused)
        out += "A run would succeed and write " + std::to_string(bytes.size()) +
               " bytes to the view-group file" +
               (now == bytes ? " (the same bytes it holds now)" : "") + ".\n";
    if (options_.diff) out += "\n" + diff_section(now, bytes);
    write_output(out);
    if (check.way != SaveCheck::Way::refused) return 0;
    write_error("frustum-sync-preview: error: a run would fail at the save: " + check.reason +
                "\n");
    return 1;
}

std::string Preview::failed_report() const {
    return heading() + mode_section(record_) + files_section(record_) +
           "A run would fail (the error below) and leave the view-group file as it is.\n";
}

} // namespace frustum_sync::preview
