#include "guard/backups.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "common/failure.h"
#include "files/input_file.h"
#include "guard/whole_file.h"

namespace frustum_sync::guard {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kDatedStart = "ViewGroups ";
constexpr std::string_view kDatedEnd = ".xml";
// "YYYY-MM-DD HH-MM-SS": digits, except at these places.
constexpr std::string_view kStampShape = "0000-00-00 00-00-00";

std::string in_backup(const std::string& name) {
    return std::string(kBackupFolder) + "/" + name;
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Every name in backup/; none when it is not a folder.
std::vector<std::string> backup_names() {
    std::vector<std::string> names;
    std::error_code error;
    if (!fs::is_directory(utf8_path(kBackupFolder), error)) return names;
    files::for_each_name(kBackupFolder, "the folder " + shown_path(kBackupFolder),
                         [&](std::string_view name) { names.emplace_back(name); });
    return names;
}

std::vector<std::string> dated_copies_oldest_first(const std::vector<std::string>& names) {
    std::vector<std::string> dated;
    for (const std::string& name : names)
        if (is_dated_copy_name(name)) dated.push_back(name);
    std::sort(dated.begin(), dated.end());
    return dated;
}

// Makes backup/ unless it is there.
void make_backup_folder() {
    const fs::path folder = utf8_path(kBackupFolder);
    std::error_code error;
    if (fs::is_directory(folder, error)) return;
    if (fs::exists(folder, error))
        throw Failure("cannot keep a copy of the view-group file: " + shown_path(kBackupFolder) +
                      " is a file, not a folder; move it away or rename it");
    if (!fs::create_directory(folder, error) && error)
        throw Failure("cannot make the folder " + shown_path(kBackupFolder) + ": " +
                      error.message());
}

// A file being written as a copy: removed when the copy is not finished.
class CopyInProgress {
public:
    explicit CopyInProgress(std::string path) : path_(std::move(path)) {}
    ~CopyInProgress() {
        if (!done_) remove_copy(path_);
    }
    CopyInProgress(const CopyInProgress&) = delete;
    CopyInProgress& operator=(const CopyInProgress&) = delete;

    void write(std::string_view bytes) { write_whole_file(shown_path(path_), bytes); }
    void finish() { done_ = true; }

private:
    std::string path_;
    bool done_ = false;
};

} // namespace

bool is_dated_copy_name(std::string_view name) {
    if (!name.starts_with(kDatedStart) || !name.ends_with(kDatedEnd)) return false;
    name.remove_prefix(kDatedStart.size());
    name.remove_suffix(kDatedEnd.size());
    if (name.size() < kStampShape.size()) return false;
    for (std::size_t i = 0; i < kStampShape.size(); ++i)
        if (kStampShape[i] == '0' ? !is_digit(name[i]) : name[i] != kStampShape[i]) return false;
    name.remove_prefix(kStampShape.size());
    // Then "_NN" any number of times.
    while (!name.empty()) {
        if (name.size() < 3 || name[0] != '_' || !is_digit(name[1]) || !is_digit(name[2]))
            return false;
        name.remove_prefix(3);
    }
    return true;
}

std::string dated_copy_name(const std::tm& when, const std::vector<std::string>& names_there) {
    char stamp[32] = {};
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H-%M-%S", &when);
    const std::string base = std::string(kDatedStart) + stamp;
    // The newest copy of the same second, if any.
    std::string latest;
    for (const std::string& name : names_there)
        if (name.starts_with(base) && is_dated_copy_name(name)) latest = std::max(latest, name);
    // The names of one second in their text order: base.xml, base_02.xml, ...,
    // base_99.xml, base_99_02.xml, ...; the first one after the newest.
    std::string stem = base;
    std::string candidate = stem + std::string(kDatedEnd);
    int number = 1;
    while (!latest.empty() && candidate <= latest) {
        if (++number > 99) {
            stem += "_99";
            number = 2;
        }
        candidate =
            stem + "_" + char('0' + number / 10) + char('0' + number % 10) + std::string(kDatedEnd);
    }
    return candidate;
}

std::string keep_copy(std::string_view bytes) {
    make_backup_folder();
    const std::vector<std::string> names = backup_names();
    const std::time_t now = std::time(nullptr);
    const std::tm* local = std::localtime(&now);
    if (local == nullptr) throw Failure("cannot tell the local time to name a copy");
    const std::string dated = in_backup(dated_copy_name(*local, names));
    CopyInProgress copy(dated);
    copy.write(bytes);
    const bool first = std::find(names.begin(), names.end(), kFirstCopy) == names.end();
    if (first) {
        CopyInProgress first_copy(in_backup(kFirstCopy));
        first_copy.write(bytes);
        first_copy.finish();
    }
    copy.finish();
    return dated;
}

void remove_copy(const std::string& path) {
    std::error_code error;
    fs::remove(utf8_path(path), error);
}

void remove_old_copies() {
    const std::vector<std::string> dated = dated_copies_oldest_first(backup_names());
    if (dated.size() <= kKeptCopies) return;
    for (std::size_t i = 0; i + kKeptCopies < dated.size(); ++i) {
        remove_copy(in_backup(dated[i]));
    }
}

std::vector<ListedCopy> list_copies() {
    const std::vector<std::string> names = backup_names();
    std::vector<std::string> dated = dated_copies_oldest_first(names);
    std::reverse(dated.begin(), dated.end());
    std::vector<ListedCopy> copies;
    for (const std::string& name : dated)
        copies.push_back({name, in_backup(name)});
    for (const char* kept : {kFirstCopy, kPreviousCopy})
        if (std::find(names.begin(), names.end(), kept) != names.end())
            copies.push_back({kept, in_backup(kept)});
    return copies;
}

} // namespace frustum_sync::guard
