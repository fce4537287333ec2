// The copies of the view-group file that the guard keeps in backup/ of the
// working folder, one before each change it makes.
//
// A copy is named "ViewGroups #N YYYY-MM-DD HH-MM-SS.xml": N is 1 more than
// the highest N of a name of that form in backup/ (1 when there is none), in
// decimal without leading zeros, and the copies are ordered by N alone. The
// local time in the name is there for a person to read: a clock set back, a
// time-zone change or the repeated hour of daylight saving change nothing of
// the order. When the name is taken meanwhile, the copy takes the next N.
//
// Copies named in the earlier form "ViewGroups YYYY-MM-DD HH-MM-SS.xml" (and
// "..._NN.xml" for a later one of the same second) are the owner's: listed
// after every numbered copy, newest first by name, and never removed. The first
// copy ever made in the folder is also kept as ViewGroups.first.xml, which is
// made only when nothing has that name and is never replaced.
// ViewGroups.previous.xml is what earlier versions of the package kept; it is
// listed and left alone.
//
// The newest kKeptCopies numbered copies stay. Older ones are removed only
// after a change has succeeded, and only regular files whose names are
// exactly of the numbered form; the copy the run made and the copy it put back
// always stay.
//
// Every copy is made through files::make_new_file (files/new_file.h): under
// a name of its own, whole, or not at all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "files/presence.h"

namespace frustum_sync::guard {

inline constexpr const char* kBackupFolder = "backup";
inline constexpr const char* kFirstCopy = "ViewGroups.first.xml";
inline constexpr const char* kPreviousCopy = "ViewGroups.previous.xml";
inline constexpr std::size_t kKeptCopies = 20;

// The name of a copy in backup/: made, read and ordered here only.
class CopyName {
public:
    enum class Form {
        numbered, // "ViewGroups #N YYYY-MM-DD HH-MM-SS.xml", made by this version
        dated,    // "ViewGroups YYYY-MM-DD HH-MM-SS[_NN].xml", made by earlier ones
    };

    // `name` as a copy's name, when it is exactly of one of the forms, with a
    // date and time that can be; nothing otherwise.
    static std::optional<CopyName> read(std::string_view name);

    // The name of copy number `number` (from 1), made at local time `when`.
    static CopyName numbered(std::uint64_t number, const std::tm& when);

    // The highest number that a copy can have.
    static constexpr std::uint64_t kHighestNumber = 999'999'999'999'999'999;

    Form form() const { return form_; }
    std::uint64_t number() const { return number_; } // 0 for a dated copy
    const std::string& text() const { return text_; }
    // "YYYY-MM-DD HH:MM:SS", as the name says.
    std::string time() const;

    // Whether this copy was made after `other`: a numbered one after every
    // dated one; numbered ones by number; dated ones by name.
    bool newer_than(const CopyName& other) const;

private:
    CopyName(std::string text, Form form, std::uint64_t number)
        : text_(std::move(text)), form_(form), number_(number) {}

    std::string text_;
    Form form_;
    std::uint64_t number_;
};

// Whether the temporary name of a save's leftover in backup/ (the part that
// names its file, as files::remove_leftovers_in gives it) is a copy's.
bool names_a_copy(std::string_view name);

// Removes from backup/ the temporary files that killed copies left there.
void remove_copy_leftovers();

// Keeps `bytes` as a new numbered copy (and as ViewGroups.first.xml when
// nothing has that name), making backup/ when it is missing. Returns the
// copy's path, relative to the working folder. Throws Failure with the
// system's reason when a copy cannot be made, when backup/ cannot be listed,
// or when the system cannot tell whether backup/ is there; nothing of the
// copy is left then.
std::string keep_copy(std::string_view bytes);

// Removes the copy at `path`, made for a save that then left the file as it
// was. What cannot be removed stays.
void remove_copy(const std::string& path);

// Removes the numbered copies beyond the newest kKeptCopies, never one whose
// path is among `kept`. Throws nothing but std::bad_alloc: what it could not
// do is returned as a warning for the closing lines, in words (every copy is
// then left as it is); nothing when all went well.
std::optional<std::string> remove_old_copies(const std::vector<std::string>& kept);

// An entry of backup/ as the restore lists it.
struct ListedCopy {
    std::string name;
    std::string path;         // relative to the working folder
    files::EntryStatus entry; // what is there, a link not followed
};

// The copies in backup/: the numbered ones newest first, then the dated ones
// newest first, then the first copy and the previous copy when they are
// there; each whatever kind of entry it is. Empty when there is no backup/.
// Throws Failure when backup/ cannot be listed or an entry's kind cannot be
// told.
std::vector<ListedCopy> list_copies();

} // namespace frustum_sync::guard
