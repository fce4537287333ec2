#include "guard/backups.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>

#include "common/failure.h"
#include "files/input_file.h"
#include "files/new_file.h"
#include "guard/whole_file.h"

namespace frustum_sync::guard {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kStart = "ViewGroups ";
constexpr std::string_view kEnd = ".xml";
// "YYYY-MM-DD HH-MM-SS": digits, except at these places.
constexpr std::string_view kStampShape = "0000-00-00 00-00-00";

std::string in_backup(const std::string& name) {
    return std::string(kBackupFolder) + "/" + name;
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

unsigned number_at(std::string_view text, std::size_t at, std::size_t digits) {
    unsigned value = 0;
    for (std::size_t i = at; i < at + digits; ++i)
        value = value * 10 + static_cast<unsigned>(text[i] - '0');
    return value;
}

// Whether `stamp` is a date and time of the stamp's shape that can be: a month
// of the year, a day of that month, an hour of the day (a leap second too).
bool is_stamp(std::string_view stamp) {
    if (stamp.size() != kStampShape.size()) return false;
    for (std::size_t i = 0; i < kStampShape.size(); ++i)
        if (kStampShape[i] == '0' ? !is_digit(stamp[i]) : stamp[i] != kStampShape[i]) return false;
    const unsigned year = number_at(stamp, 0, 4), month = number_at(stamp, 5, 2),
                   day = number_at(stamp, 8, 2);
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12 || day < 1 ||
        day > kDays[month - 1] + (month == 2 && leap ? 1u : 0u))
        return false;
    return number_at(stamp, 11, 2) <= 23 && number_at(stamp, 14, 2) <= 59 &&
           number_at(stamp, 17, 2) <= 60;
}

// A failure to make the copy `name`, with what to fix when backup/ refuses it.
[[noreturn]] void fail_copy(const std::string& name, const files::NewFileResult& result) {
    std::string message = shown_path(in_backup(name)) +
                          ": cannot keep a copy of the view-group file: " + result.reason;
    if (result.for_permission)
        message += "; the folder " + shown_path(kBackupFolder) +
                   " must be writable for the user who runs frustum-sync-guard";
    throw Failure(message);
}

// Makes backup/ unless it is there. A system that cannot tell whether it is
// there fails the run: taking that for "not there" could leave copies aside.
void make_backup_folder() {
    const std::string folder = kBackupFolder;
    if (files::is_present(folder)) {
        std::error_code error;
        const bool is_folder = fs::is_directory(utf8_path(folder), error);
        if (error)
            throw Failure(shown_path(folder) +
                          ": cannot find out whether it is a folder: " + error.message());
        if (!is_folder)
            throw Failure("cannot keep a copy of the view-group file: " + shown_path(folder) +
                          " is a file, not a folder; move it away or rename it");
        return;
    }
    std::error_code error;
    if (!fs::create_directory(utf8_path(folder), error) && error) {
        std::string message =
            "cannot make the folder " + shown_path(folder) + ": " + error.message();
        if (error == std::errc::permission_denied || error == std::errc::operation_not_permitted)
            message += "; the folder " + shown_path(".") +
                       " must be writable for the user who runs frustum-sync-guard";
        throw Failure(message);
    }
}

// The status of the copy at `path`; a system that cannot tell fails the run.
files::EntryStatus status_of(const std::string& path) {
    files::EntryStatus status = files::entry_status(path);
    if (status.kind == files::EntryStatus::Kind::unknown)
        throw Failure(shown_path(path) +
                      ": cannot find out whether the file is there: " + status.reason);
    return status;
}

std::vector<std::string> backup_names() {
    std::vector<std::string> names;
    files::for_each_name(kBackupFolder, "the folder " + shown_path(kBackupFolder),
                         [&](std::string_view name) { names.emplace_back(name); });
    return names;
}

} // namespace

std::optional<CopyName> CopyName::read(std::string_view name) {
    if (!name.starts_with(kStart) || !name.ends_with(kEnd)) return std::nullopt;
    std::string_view rest = name.substr(kStart.size(), name.size() - kStart.size() - kEnd.size());
    if (rest.starts_with('#')) {
        // "#N YYYY-MM-DD HH-MM-SS": N without leading zeros.
        const std::size_t space = rest.find(' ');
        if (space == std::string_view::npos || space < 2 || space > 19 || rest[1] == '0')
            return std::nullopt;
        std::uint64_t number = 0;
        for (const char c : rest.substr(1, space - 1)) {
            if (!is_digit(c)) return std::nullopt;
            number = number * 10 + static_cast<std::uint64_t>(c - '0');
        }
        if (!is_stamp(rest.substr(space + 1))) return std::nullopt;
        return CopyName(std::string(name), Form::numbered, number);
    }
    // "YYYY-MM-DD HH-MM-SS", then "_02" to "_99" for a later copy of one second.
    if (rest.size() == kStampShape.size() + 3) {
        const std::string_view suffix = rest.substr(kStampShape.size());
        if (suffix[0] != '_' || !is_digit(suffix[1]) || !is_digit(suffix[2]) ||
            number_at(suffix, 1, 2) < 2)
            return std::nullopt;
        rest.remove_suffix(3);
    }
    if (!is_stamp(rest)) return std::nullopt;
    return CopyName(std::string(name), Form::dated, 0);
}

CopyName CopyName::numbered(std::uint64_t number, const std::tm& when) {
    char stamp[64] = {};
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H-%M-%S", &when);
    return CopyName(std::string(kStart) + "#" + std::to_string(number) + " " + stamp +
                        std::string(kEnd),
                    Form::numbered, number);
}

std::string CopyName::time() const {
    // The stamp ends the name, before ".xml" (and a dated copy's "_NN").
    const std::size_t at =
        form_ == Form::numbered ? text_.find(' ', kStart.size()) + 1 : kStart.size();
    std::string stamp = text_.substr(at, kStampShape.size());
    stamp[13] = ':';
    stamp[16] = ':';
    return stamp;
}

bool CopyName::newer_than(const CopyName& other) const {
    if (form_ != other.form_) return form_ == Form::numbered;
    if (form_ == Form::numbered) return number_ > other.number_;
    return text_ > other.text_;
}

bool names_a_copy(std::string_view name) {
    // On Windows the temporary name keeps the name without its extension.
    const std::string with_extension = std::string(name) + std::string(kEnd);
    for (const std::string_view candidate : {name, std::string_view(with_extension)})
        if (CopyName::read(candidate) || candidate == kFirstCopy) return true;
    return false;
}

void remove_copy_leftovers() {
    files::remove_leftovers_in(kBackupFolder, names_a_copy);
}

std::string keep_copy(std::string_view bytes) {
    make_backup_folder();
    remove_copy_leftovers();
    // Every question that could fail is asked before anything is written.
    const bool first = status_of(in_backup(kFirstCopy)).kind == files::EntryStatus::Kind::absent;
    std::uint64_t highest = 0;
    for (const std::string& name : backup_names())
        if (const std::optional<CopyName> copy = CopyName::read(name);
            copy && copy->form() == CopyName::Form::numbered)
            highest = std::max(highest, copy->number());
    const std::time_t now = std::time(nullptr);
    const std::tm* local = std::localtime(&now);
    if (local == nullptr) throw Failure("cannot tell the local time to name a copy");
    const std::tm when = *local;

    std::string made;
    // A name taken meanwhile (another guard's copy) sends the copy to the next
    // number; only so many times, so that a run never goes on for ever.
    for (std::uint64_t number = highest + 1; made.empty(); ++number) {
        if (number > CopyName::kHighestNumber || number > highest + 100)
            throw Failure("cannot keep a copy of the view-group file: no free number for it in " +
                          shown_path(kBackupFolder));
        const CopyName name = CopyName::numbered(number, when);
        const files::NewFileResult result = files::make_new_file(kBackupFolder, name.text(), bytes);
        if (result.outcome == files::NewFileResult::Outcome::made) made = in_backup(name.text());
        if (result.outcome == files::NewFileResult::Outcome::failed) fail_copy(name.text(), result);
    }
    if (first) {
        // A first copy made meanwhile stays as it is.
        const files::NewFileResult result = files::make_new_file(kBackupFolder, kFirstCopy, bytes);
        if (result.outcome == files::NewFileResult::Outcome::failed) {
            remove_copy(made);
            fail_copy(kFirstCopy, result);
        }
    }
    return made;
}

void remove_copy(const std::string& path) {
    std::error_code error;
    fs::remove(utf8_path(path), error);
}

std::optional<std::string> remove_old_copies(const std::vector<std::string>& kept) {
    const std::string folder = shown_path(kBackupFolder);
    auto left = [&](const std::string& reason) {
        return "warning: the old copies in " + folder +
               " were left as they are: cannot tell which of them to remove: " + reason;
    };
    std::vector<std::pair<std::uint64_t, std::string>> numbered;
    // The listing of files/ (readdir): std::filesystem's directory iterator
    // ends the process when memory runs out while it advances, whereas
    // std::bad_alloc must reach the program entry. A listing that fails is
    // said in the warning, after the change it follows has succeeded.
    std::vector<std::string> names;
    try {
        names = backup_names();
    } catch (const Failure& failure) {
        return left(failure.what());
    }
    for (const std::string& name : names) {
        const std::optional<CopyName> copy = CopyName::read(name);
        if (!copy || copy->form() != CopyName::Form::numbered) continue;
        const files::EntryStatus status = files::entry_status(in_backup(name));
        if (status.kind == files::EntryStatus::Kind::unknown)
            return left(shown_path(in_backup(name)) + ": " + status.reason);
        // Only a regular file is a copy this guard made: a link or a folder
        // of that name is someone else's.
        if (status.kind == files::EntryStatus::Kind::regular_file)
            numbered.emplace_back(copy->number(), in_backup(name));
    }
    std::error_code error;
    if (numbered.size() <= kKeptCopies) return std::nullopt;
    std::sort(numbered.begin(), numbered.end(), std::greater<>());
    for (std::size_t i = kKeptCopies; i < numbered.size(); ++i) {
        const std::string& path = numbered[i].second;
        if (std::find(kept.begin(), kept.end(), path) != kept.end()) continue;
        if (!fs::remove(utf8_path(path), error) && error)
            return "warning: cannot remove the old copy " + shown_path(path) + ": " +
                   error.message() + "; it stays";
    }
    return std::nullopt;
}

std::vector<ListedCopy> list_copies() {
    if (!files::is_present(kBackupFolder)) return {};
    std::vector<CopyName> named;
    std::vector<std::string> others;
    for (std::string& name : backup_names()) {
        if (std::optional<CopyName> copy = CopyName::read(name))
            named.push_back(std::move(*copy));
        else if (name == kFirstCopy || name == kPreviousCopy)
            others.push_back(std::move(name));
    }
    std::sort(named.begin(), named.end(),
              [](const CopyName& a, const CopyName& b) { return a.newer_than(b); });
    // The first copy before the previous one.
    std::sort(others.begin(), others.end(), [](const std::string& a, const std::string& b) {
        return a == kFirstCopy && b != kFirstCopy;
    });
    std::vector<ListedCopy> copies;
    for (const CopyName& copy : named)
        copies.push_back({copy.text(), in_backup(copy.text()), status_of(in_backup(copy.text()))});
    for (const std::string& name : others)
        copies.push_back({name, in_backup(name), status_of(in_backup(name))});
    return copies;
}

} // namespace frustum_sync::guard
