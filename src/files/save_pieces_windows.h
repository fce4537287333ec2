// What the Windows pieces of the save share: the system's errors as step
// results, the sharing and flags of the handles, and what the two files hold.
#pragma once

#include "files/windows_files.h"

#include <string>
#include <string_view>
#include <vector>

#include "files/replaceable_file.h"

namespace frustum_sync::files {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// A refusal for lack of permission, or any other failure, with the system's
// reason in the words for a file that is to be written.
StepError system_error(DWORD error, StepError::Part part = StepError::Part::step);

// A failure that the save cannot get around, whatever the error.
StepError failure(DWORD error);

// The errors by which a system or a file system says that it does not know an
// operation at all.
bool unsupported(DWORD error);

// Writes all of `piece` at the handle's file position. Allocates nothing unless
// a write fails.
StepError write_all(HANDLE file, std::string_view piece);

// The permissions of `file` (its discretionary access list) as a security
// descriptor for a new file, into `descriptor`; left empty where the file
// system keeps no permissions (access_carry_windows.cpp).
StepError read_permissions(HANDLE file, std::vector<SECURITY_DESCRIPTOR>& descriptor);

struct ReplaceableFile::Platform {
    Handle file;
    DWORD attributes = 0;
    const char* not_regular = nullptr;
    std::wstring target; // the full path of the file that gets the content
    std::wstring folder;
    std::wstring name;
    bool deletable = false;
    std::vector<SECURITY_DESCRIPTOR> permissions;
};

struct TemporaryFile::Platform {
    // Sets or clears the mark; false (with the system's error) if that fails.
    bool mark_for_deletion(bool mark);
    // A temporary file that came out read-only (its permissions taken from a
    // read-only file) is deleted only once that attribute is cleared.
    void remove_by_name() const;
    bool name_is_taken() const;
    void discard();

    std::wstring path;
    Handle file;
    bool marked = false;
    bool placed = false;
};

// The full path of this tool's temporary file number `attempt` beside the file
// `name` in `folder` (temporary_names_windows.cpp).
std::wstring temporary_path(const std::wstring& folder, const std::wstring& name, unsigned attempt);

} // namespace frustum_sync::files
