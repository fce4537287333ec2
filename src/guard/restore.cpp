#include "guard/restore.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "common/failure.h"
#include "console/console_input.h"
#include "guard/backups.h"
#include "guard/whole_file.h"
#include "preview/preview_output.h"
#include "preview/report_text.h"
#include "run/update_run.h"
#include "viewgroups/managed_group.h"
#include "viewgroups/view_group_file.h"

namespace frustum_sync::guard {
namespace {

namespace fs = std::filesystem;
using preview::write_output;

// When the copy was made: a dated copy's name says it; for the others, the
// time the file was last written.
std::string copy_time(const ListedCopy& copy) {
    if (is_dated_copy_name(copy.name)) {
        // "ViewGroups YYYY-MM-DD HH-MM-SS...": the time with colons.
        std::string stamp = copy.name.substr(11, 19);
        stamp[13] = ':';
        stamp[16] = ':';
        return stamp;
    }
    std::error_code error;
    const fs::file_time_type written = fs::last_write_time(utf8_path(copy.path), error);
    if (error) return "(time unknown)";
    const std::time_t seconds = std::chrono::system_clock::to_time_t(
        std::chrono::time_point_cast<std::chrono::system_clock::duration>(
            std::chrono::file_clock::to_sys(written)));
    const std::tm* local = std::localtime(&seconds);
    if (local == nullptr) return "(time unknown)";
    char text[32] = {};
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", local);
    return text;
}

// How many views the copy's managed group holds, in a few words, so that a
// row of the list fits a console: "no group" when it has none.
std::string copy_views(const std::optional<std::string>& bytes, const std::string& path) {
    if (!bytes) return "cannot be read";
    // A copy that is no view-group file is listed as such: it may still be the
    // one the owner wants back, and the list must go on.
    try {
        const viewgroups::ViewGroupDocument document =
            viewgroups::parse_view_group_document(*bytes, path);
        const tree::Element* group = viewgroups::find_managed_group(document.root());
        if (group == nullptr) return "no group";
        const std::size_t views = viewgroups::views_of(group).size();
        return std::to_string(views) + (views == 1 ? " view" : " views");
    } catch (const Failure&) {
        return "does not load";
    }
}

} // namespace

int run_restore(GuardProgress& progress) {
    show("frustum-sync-guard: putting a kept copy of ViewGroups.xml back.\n"
         "Close the simulator first: it may write the file again when it ends.\n\n");
    const std::vector<ListedCopy> copies = list_copies();
    if (copies.empty())
        throw Failure("there is no copy in " + shown_path(kBackupFolder) + " to put back");

    show("The copies in\n  \"" + shown_path(kBackupFolder) +
         "\"\nnewest first, with the views of the group \"" + std::string(viewgroups::kGroupName) +
         "\" in each:\n");
    std::vector<std::optional<std::string>> contents;
    std::vector<std::string> views;
    std::size_t views_width = 0;
    for (const ListedCopy& copy : copies) {
        contents.push_back(bytes_if_readable(copy.path));
        views.push_back(copy_views(contents.back(), copy.path));
        views_width = std::max(views_width, preview::shown_width(views.back()));
    }
    for (std::size_t i = 0; i < copies.size(); ++i)
        show("  " + preview::padded(std::to_string(i + 1), 3) + copy_time(copies[i]) + "  " +
             preview::padded(views[i], views_width) + "  " + copies[i].name + "\n");
    show("\nWhich copy do you want back? Type its number (an empty line: 1): ");
    const std::optional<std::string> answer = console::read_line();
    if (!answer || !console::input_is_console()) show("\n");
    std::size_t chosen = 0;
    if (answer && answer->empty()) chosen = 1;
    if (answer && !answer->empty() && answer->size() < 6 &&
        answer->find_first_not_of("0123456789") == std::string::npos)
        chosen = std::stoul(*answer);
    if (chosen < 1 || chosen > copies.size() || !contents[chosen - 1]) {
        write_output("Nothing chosen. " + std::string(kNotChanged));
        return kDeclined;
    }

    const std::string view_groups = view_groups_file_path();
    // From the read of the file to the pruning, no other guard changes it.
    take_change_lock(progress);
    progress.before = read_whole_file(view_groups);
    if (progress.before) progress.copy = keep_copy(*progress.before);
    progress.saving = true;
    write_whole_file(view_groups, *contents[chosen - 1]);
    progress.saving = false;
    progress.saved = true;
    remove_old_copies();
    progress.lock.reset();
    tell_changed("ViewGroups.xml now holds the copy\n  \"" + shown_path(copies[chosen - 1].path) +
                 "\"\n" + (progress.copy.empty() ? std::string() : kept_in(progress.copy)) +
                 preview::wrapped("The next guarded run applies data\\ again: fix or move "
                                  "data\\ first if its values were the trouble.") +
                 "\n");
    return kDone;
}

} // namespace frustum_sync::guard
