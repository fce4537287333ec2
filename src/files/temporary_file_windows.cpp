// The temporary file that takes the old file's place: made with a hidden name
// and marked for deletion, written, unmarked, and renamed over the old file
// through its handle, or removed.
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "files/save_pieces_windows.h"

namespace frustum_sync::files {
namespace {

// The rename through a handle that takes flags (Windows 10 version 1607 and
// later). Named here because the compiler's headers declare it only for newer
// targets than the one they build for.
constexpr auto kFileRenameInfoWithFlags = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);

// Puts the file open as `file` in the place of `target` (a full path) in one
// step. Returns NO_ERROR or the system's error.
DWORD replace_through_handle(HANDLE file, const std::wstring& target) {
    // The request is the fixed part followed by the name and a terminating null.
    const std::size_t bytes =
        offsetof(FILE_RENAME_INFO, FileName) + (target.size() + 1) * sizeof(wchar_t);
    std::vector<FILE_RENAME_INFO> request(bytes / sizeof(FILE_RENAME_INFO) + 1);
    FILE_RENAME_INFO& rename = request.front();
    rename.RootDirectory = nullptr;
    rename.FileNameLength = static_cast<DWORD>(target.size() * sizeof(wchar_t));
    std::memcpy(rename.FileName, target.c_str(), (target.size() + 1) * sizeof(wchar_t));

    // POSIX semantics also replace a file that another program holds open
    // while letting it be deleted; that program keeps reading the old content.
    rename.Flags = FILE_RENAME_FLAG_REPLACE_IF_EXISTS | FILE_RENAME_FLAG_POSIX_SEMANTICS;
    if (SetFileInformationByHandle(file, kFileRenameInfoWithFlags, &rename,
                                   static_cast<DWORD>(bytes)))
        return NO_ERROR;
    const DWORD error = GetLastError();
    if (!unsupported(error)) return error;
    // A system or file system without that rename (Windows before 10 version
    // 1809, FAT, Wine) replaces the file in one step as well, only not while
    // another program holds it open.
    rename.Flags = 0;
    rename.ReplaceIfExists = TRUE;
    if (SetFileInformationByHandle(file, FileRenameInfo, &rename, static_cast<DWORD>(bytes)))
        return NO_ERROR;
    return GetLastError();
}

} // namespace

bool TemporaryFile::Platform::mark_for_deletion(bool mark) {
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = mark ? TRUE : FALSE;
    if (!SetFileInformationByHandle(file.get(), FileDispositionInfo, &disposition,
                                    sizeof disposition))
        return false;
    marked = mark;
    return true;
}

void TemporaryFile::Platform::remove_by_name() const {
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileW(path.c_str());
}

bool TemporaryFile::Platform::name_is_taken() const {
    if (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
    const DWORD error = GetLastError();
    return error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND;
}

void TemporaryFile::Platform::discard() {
    if (placed || !file.valid()) return;
    if (!marked) mark_for_deletion(true);
    // Closing comes first: a file cannot be deleted by name while the tool's
    // own unshared handle is open.
    file.close();
    if (!marked) remove_by_name();
}

TemporaryFile::TemporaryFile() = default;

TemporaryFile::~TemporaryFile() {
    discard();
}

// Marked for deletion as soon as it exists, so that the system removes it when
// its handle closes, however the run ends (a failure, Ctrl+C, the process
// being killed): it behaves as a file without a name, which is the only
// naming made here.
StepError TemporaryFile::make(const ReplaceableFile& target, Naming naming) {
    if (naming == Naming::with_name) return failure(ERROR_NOT_SUPPORTED);
    platform_ = std::make_unique<Platform>();
    Platform& p = *platform_;
    ReplaceableFile::Platform& t = *target.platform_;
    SECURITY_ATTRIBUTES security{sizeof(SECURITY_ATTRIBUTES), t.permissions.data(), FALSE};
    DWORD error = NO_ERROR;
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        p.path = temporary_path(t.folder, t.name, attempt);
        p.file.reset(CreateFileW(p.path.c_str(), GENERIC_WRITE | DELETE, 0,
                                 t.permissions.empty() ? nullptr : &security, CREATE_NEW,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
        if (p.file.valid()) break;
        error = GetLastError();
        if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) continue;
        // A name held by a file that is being deleted, or by something this
        // user may not see, is denied too: only a free name that is denied
        // means that the folder refuses new files.
        if (error == ERROR_ACCESS_DENIED && p.name_is_taken()) continue;
        return error == ERROR_ACCESS_DENIED ? system_error(error) : failure(error);
    }
    if (!p.file.valid()) return failure(error);
    if (p.mark_for_deletion(true)) return {};
    error = GetLastError();
    // A file system that cannot mark a file through its handle still gets the
    // file removed by name on every way out but a kill; any other reason
    // stands.
    if (unsupported(error)) return {};
    p.file.close();
    p.remove_by_name();
    return failure(error);
}

StepError TemporaryFile::write(std::string_view piece) {
    return write_all(platform_->file.get(), piece);
}

StepError TemporaryFile::flush() {
    if (!FlushFileBuffers(platform_->file.get())) return system_error(GetLastError());
    return {};
}

StepError TemporaryFile::ready_for_replacing() {
    Platform& p = *platform_;
    if (p.marked && !p.mark_for_deletion(false)) return system_error(GetLastError());
    return {};
}

StepError TemporaryFile::replace(ReplaceableFile& target) {
    Platform& p = *platform_;
    // The tool's own handle of the old file would stop the replacement.
    target.platform_->file.close();
    const DWORD error = replace_through_handle(p.file.get(), target.platform_->target);
    if (error == NO_ERROR) {
        // The file now stands under the target's name: nothing to remove.
        p.placed = true;
        return {};
    }
    p.mark_for_deletion(true);
    // The file may be deleted and no program holds it without letting it be
    // deleted (both checked before), so a refusal here comes from a program
    // that holds it open, which only a rename with POSIX semantics can
    // replace. No refusal here sends the save in place.
    return failure(error == ERROR_ACCESS_DENIED ? ERROR_SHARING_VIOLATION : error);
}

void TemporaryFile::make_durable(const ReplaceableFile&) {
    // Makes the new content and its name durable; the file is in place
    // already, so a file system that cannot flush is no failure.
    FlushFileBuffers(platform_->file.get());
}

void TemporaryFile::discard() {
    if (platform_) platform_->discard();
}

} // namespace frustum_sync::files
