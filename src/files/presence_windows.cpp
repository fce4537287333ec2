#include "files/presence.h"

#include "common/failure.h"
#include "files/windows_files.h"
#include "text/characters.h"

namespace frustum_sync::files {

bool error_means_absent(StatusError error) {
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

bool is_present(const std::string& path) {
    const std::wstring wide = wide_path(path);
    // Opened without any access rights, only to learn whether it can be: that
    // follows symbolic links and junctions to their target, and backup
    // semantics let a folder open too. Sharing everything, the open disturbs
    // no other program, and the handle is closed at once.
    Handle handle(CreateFileW(wide.c_str(), 0,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (handle.valid()) return true;
    const DWORD error = GetLastError();
    if (error_means_absent(error)) return false;
    throw Failure(path +
                  ": cannot find out whether the file is there: " + describe_system_error(error));
}

EntryStatus entry_status(const std::string& path) {
    const std::wstring wide = wide_path(path);
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &data)) {
        const DWORD error = GetLastError();
        if (error_means_absent(error)) return {EntryStatus::Kind::absent, 0, {}};
        return {EntryStatus::Kind::unknown, 0, describe_system_error(error)};
    }
    // A symbolic link or a junction is a reparse point: not followed.
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
        return {EntryStatus::Kind::link, 0, {}};
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return {EntryStatus::Kind::folder, 0, {}};
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) != 0)
        return {EntryStatus::Kind::other, 0, {}};
    const std::uint64_t size =
        (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    return {EntryStatus::Kind::regular_file, size, {}};
}

// The file system compares names without letter case.
bool finds_entry(std::string_view listed, std::string_view wanted) {
    return text::equal_ignoring_ascii_case(listed, wanted);
}

} // namespace frustum_sync::files
