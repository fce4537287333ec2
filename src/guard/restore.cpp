#include "guard/restore.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "common/failure.h"
#include "console/console_input.h"
#include "files/input_file.h"
#include "guard/backups.h"
#include "guard/change_with_copy.h"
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

// Copies larger than this are not read for the list: one such copy alone
// could take the memory that the list needs. Chosen, it is read alone.
constexpr std::uint64_t kLargestListedCopy = 256ull * 1024 * 1024;

// When the copy was made: a copy's name says it; for the others, the time the
// file was last written.
std::string copy_time(const ListedCopy& copy) {
    if (const std::optional<CopyName> name = CopyName::read(copy.name)) return name->time();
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

// The bytes of the copy at `path`, a regular file: a link is not followed.
// Throws Failure when it cannot be read, std::bad_alloc without the memory.
std::string read_copy(const std::string& path) {
    files::InputFile file(path, files::InputFile::Links::refuse);
    return whole_content(file);
}

// How many views the managed group in `bytes` holds, in a few words, so that
// a row of the list fits a console: "no group" when it has none.
std::string views_in(const std::string& bytes, const std::string& path) {
    // A copy that is no view-group file is listed as such: it may still be the
    // one the owner wants back, and the list must go on.
    try {
        const viewgroups::ViewGroupDocument document =
            viewgroups::parse_view_group_document(bytes, path);
        const tree::Element* group = viewgroups::find_managed_group(document.root());
        if (group == nullptr) return "no group";
        const std::size_t views = viewgroups::views_of(group).size();
        return std::to_string(views) + (views == 1 ? " view" : " views");
    } catch (const Failure&) {
        return "does not load";
    }
}

// A listed copy's size in a few words: megabytes, rounded up.
std::string size_words(std::uint64_t size) {
    return "unread, " + std::to_string(size / 1000000 + (size % 1000000 != 0 ? 1 : 0)) + " MB";
}

// What the row of a copy says in place of its views, read one copy at a time
// and kept no longer than its row takes; and whether it can be chosen.
struct CopyRow {
    std::string views;
    bool choosable = true;
};

CopyRow row_of(const ListedCopy& copy) {
    using Kind = files::EntryStatus::Kind;
    switch (copy.entry.kind) {
    case Kind::regular_file:
        break;
    case Kind::link:
        return {"a link", false};
    case Kind::folder:
        return {"a folder", false};
    case Kind::absent:
        return {"gone", false};
    default:
        return {"not a file", false};
    }
    if (copy.entry.size > kLargestListedCopy) return {size_words(copy.entry.size), true};
    try {
        const std::string bytes = read_copy(copy.path);
        return {views_in(bytes, copy.path), true};
    } catch (const std::bad_alloc&) {
        // Too large for the memory left: it may still be read alone.
        return {size_words(copy.entry.size), true};
    } catch (const Failure&) {
        return {"not readable", true};
    }
}

} // namespace

int run_restore(GuardProgress& progress) {
    show("Putting a kept copy of ViewGroups.xml back.\n"
         "Close the simulator first: it may write the file again when it ends.\n\n");
    const std::vector<ListedCopy> copies = list_copies();
    if (copies.empty())
        throw Failure("there is no copy in " + shown_path(kBackupFolder) + " to put back");
    // What the file holds while the list is on screen: the change is made only
    // when it still holds that.
    const std::string view_groups = view_groups_file_path();
    const std::optional<std::string> shown_before = read_whole_file(view_groups);

    show("The copies in\n  \"" + shown_path(kBackupFolder) +
         "\"\nnewest first, with the views of the group \"" + std::string(viewgroups::kGroupName) +
         "\" in each:\n");
    std::vector<CopyRow> rows;
    std::size_t views_width = 0;
    for (const ListedCopy& copy : copies) {
        rows.push_back(row_of(copy));
        views_width = std::max(views_width, preview::shown_width(rows.back().views));
    }
    for (std::size_t i = 0; i < copies.size(); ++i)
        show("  " + preview::padded(std::to_string(i + 1), 3) + copy_time(copies[i]) + "  " +
             preview::padded(rows[i].views, views_width) + "  " + copies[i].name + "\n");
    show("\nWhich copy do you want back? Type its number (an empty line: 1): ");
    const std::optional<std::string> answer = console::read_line();
    if (!answer || !console::input_is_console()) show("\n");
    std::size_t chosen = 0;
    if (answer && answer->empty()) chosen = 1;
    if (answer && !answer->empty() && answer->size() < 6 &&
        answer->find_first_not_of("0123456789") == std::string::npos)
        chosen = std::stoul(*answer);
    if (chosen < 1 || chosen > copies.size()) {
        write_output("Nothing chosen. " + std::string(kNotChanged));
        return kDeclined;
    }
    const ListedCopy& copy = copies[chosen - 1];
    if (!rows[chosen - 1].choosable) {
        write_output(preview::wrapped(copy.name + " is not a file and cannot be put back.") + "\n" +
                     std::string(kNotChanged));
        return kDeclined;
    }
    // Read alone, and not through a link put there since the list was shown.
    const std::string bytes = read_copy(copy.path);

    change_with_copy(progress,
                     {[&] {
                          if (read_whole_file(view_groups) != shown_before)
                              throw Failure(shown_path(view_groups) +
                                            " changed while the list was on screen; "
                                            "nothing was written: run it again");
                      },
                      shown_before, [&] { write_whole_file(view_groups, bytes); }, copy.path});
    tell_changed("ViewGroups.xml now holds the copy\n  \"" + shown_path(copy.path) + "\"\n" +
                 (progress.copy.empty() ? std::string() : kept_in(progress.copy)) +
                 preview::wrapped("The next guarded run applies data\\ again: fix or move "
                                  "data\\ first if its values were the trouble.") +
                 "\n");
    return kDone;
}

} // namespace frustum_sync::guard
