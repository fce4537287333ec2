// The copies of the view-group file that the guard keeps in backup/ of the
// working folder, one before each change it makes.
//
// A dated copy is named "ViewGroups YYYY-MM-DD HH-MM-SS.xml" after the local
// time it was made. The names sort by time as plain text; a second copy made
// within the same second gets "_02" before ".xml", a third "_03", ..., and
// after "_99" the suffix goes on as "_99_02", so that every later copy still
// sorts after every earlier one. The first copy ever made in the folder is
// also kept as ViewGroups.first.xml, which is never replaced. The newest
// kKeptCopies dated copies stay; older ones are removed only after a change
// has succeeded, and only names that the guard makes. ViewGroups.previous.xml
// is what earlier versions of the package kept; it is listed and left alone.
//
// Every copy is written whole through write_whole_file (whole_file.h).
#pragma once

#include <cstddef>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace frustum_sync::guard {

inline constexpr const char* kBackupFolder = "backup";
inline constexpr const char* kFirstCopy = "ViewGroups.first.xml";
inline constexpr const char* kPreviousCopy = "ViewGroups.previous.xml";
inline constexpr std::size_t kKeptCopies = 20;

// Whether `name` is one the guard gives a dated copy.
bool is_dated_copy_name(std::string_view name);

// The name of a dated copy made at local time `when`, given the names that
// backup/ holds: after every dated copy of the same second.
std::string dated_copy_name(const std::tm& when, const std::vector<std::string>& names_there);

// Keeps `bytes` as a new dated copy, made now (and as the first copy when
// there is none), making backup/ when it is missing. Returns the dated copy's
// path, relative to the working folder. Throws Failure with the system's
// reason when a copy cannot be made; nothing of it is left then.
std::string keep_copy(std::string_view bytes);

// Removes the copy at `path`, made for a save that then left the file as it
// was. What cannot be removed stays.
void remove_copy(const std::string& path);

// Removes the oldest dated copies beyond kKeptCopies. What cannot be removed
// stays, without a word: the change it follows has succeeded.
void remove_old_copies();

// A copy in backup/, as the restore lists it.
struct ListedCopy {
    std::string name;
    std::string path; // relative to the working folder
};

// The copies in backup/: the dated ones, newest first, then the first copy
// and the previous copy when they are there. Empty when there is no backup/.
// Throws Failure when backup/ cannot be listed.
std::vector<ListedCopy> list_copies();

} // namespace frustum_sync::guard
