// A new file made under a temporary name, marked for deletion while it is
// written, flushed, and then renamed to its name through its handle by a
// rename that never replaces anything.
#include "files/new_file.h"

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "files/save_pieces_windows.h"

namespace frustum_sync::files {
namespace {

using Outcome = NewFileResult::Outcome;

NewFileResult failed(const StepError& error) {
    return {Outcome::failed, error.for_permission(), error.reason};
}

// Gives the file open as `file` the full path `target`, unless something has
// that path: the rename through the handle without ReplaceIfExists, the one
// that a file held open without sharing can take. (MoveFileExW without
// MOVEFILE_REPLACE_EXISTING refuses an existing name the same way, but needs
// the file closed, which would let another program in between.) Returns
// NO_ERROR or the system's error.
DWORD rename_without_replacing(HANDLE file, const std::wstring& target) {
    const std::size_t bytes =
        offsetof(FILE_RENAME_INFO, FileName) + (target.size() + 1) * sizeof(wchar_t);
    std::vector<FILE_RENAME_INFO> request(bytes / sizeof(FILE_RENAME_INFO) + 1);
    FILE_RENAME_INFO& rename = request.front();
    rename.ReplaceIfExists = FALSE;
    rename.RootDirectory = nullptr;
    rename.FileNameLength = static_cast<DWORD>(target.size() * sizeof(wchar_t));
    std::memcpy(rename.FileName, target.c_str(), (target.size() + 1) * sizeof(wchar_t));
    if (SetFileInformationByHandle(file, FileRenameInfo, &rename, static_cast<DWORD>(bytes)))
        return NO_ERROR;
    return GetLastError();
}

} // namespace

NewFileResult make_new_file(const std::string& folder, const std::string& name,
                            std::string_view bytes) {
    const std::wstring wide_folder = wide_path(folder);
    const std::wstring wide_name = wide_path(name);
    TemporaryFile::Platform p;
    DWORD error = NO_ERROR;
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        p.path = temporary_path(wide_folder, wide_name, attempt);
        // Unshared, so that the sweep of another run cannot delete it while
        // this run lives.
        p.file.reset(CreateFileW(p.path.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
        if (p.file.valid()) break;
        error = GetLastError();
        if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) continue;
        if (error == ERROR_ACCESS_DENIED && p.name_is_taken()) continue;
        return failed(system_error(error));
    }
    if (!p.file.valid()) return failed(failure(error));
    // Marked for deletion until it is whole, so that a kill meanwhile leaves
    // nothing; a file system that cannot mark a file through its handle gets
    // it removed by name on every way out but a kill, and the sweep removes
    // what a kill left.
    if (!p.mark_for_deletion(true) && !unsupported(GetLastError())) {
        const StepError refused = failure(GetLastError());
        p.discard();
        return failed(refused);
    }
    if (const StepError refused = write_all(p.file.get(), bytes)) {
        p.discard();
        return failed(refused);
    }
    if (!FlushFileBuffers(p.file.get()) || (p.marked && !p.mark_for_deletion(false))) {
        const StepError refused = system_error(GetLastError());
        p.discard();
        return failed(refused);
    }
    // The rename takes a full path.
    std::wstring full(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetFullPathNameW(wide_folder.c_str(), static_cast<DWORD>(full.size()),
                                              full.data(), nullptr);
        if (length == 0) {
            const StepError refused = failure(GetLastError());
            p.discard();
            return failed(refused);
        }
        const bool fits = length < full.size();
        full.resize(length); // too small: `length` counts the terminating null
        if (fits) break;
    }
    const DWORD renamed = rename_without_replacing(p.file.get(), full + L"\\" + wide_name);
    if (renamed == NO_ERROR) {
        // The file stands under its name: nothing to remove.
        p.placed = true;
        p.file.close();
        return {Outcome::made, false, {}};
    }
    p.discard();
    if (renamed == ERROR_ALREADY_EXISTS || renamed == ERROR_FILE_EXISTS)
        return {Outcome::name_taken, false, {}};
    return failed(system_error(renamed));
}

} // namespace frustum_sync::files
