#include "files/input_file.h"

#include "files/windows_files.h"

#include "common/failure.h"

namespace frustum_sync::files {
namespace {

HANDLE handle_of(std::intptr_t handle) {
    return reinterpret_cast<HANDLE>(handle);
}

[[noreturn]] void fail_listing(const std::wstring& wide_folder, std::string_view description,
                               DWORD error) {
    // A folder name that names a file lists nothing, whatever the system's
    // error says: say what it is. (Asked without the closing separator, which
    // a file's name cannot have.)
    std::wstring name = wide_folder;
    while (name.size() > 1 && (name.back() == L'/' || name.back() == L'\\'))
        name.pop_back();
    const DWORD attributes = GetFileAttributesW(name.c_str());
    const std::string reason =
        attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0
            ? std::string("it is not a folder")
            : describe_system_error(error, Wanted::listing);
    throw Failure("cannot list " + std::string(description) + ": " + reason);
}

} // namespace

std::string describe_last_system_error() {
    return describe_system_error(GetLastError());
}

InputFile::InputFile(const std::string& path, Links links) : path_(path) {
    const std::wstring wide = wide_path(path);
    // Backup semantics let a folder open too, so that it is reported as a
    // folder rather than as a denied access. Opening a file never waits; a pipe
    // or a device is closed again before a byte is read. Other programs may go
    // on reading, writing, renaming or deleting the file meanwhile.
    Handle handle(CreateFileW(
        wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING,
        FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_SEQUENTIAL_SCAN | SECURITY_SQOS_PRESENT |
            SECURITY_IDENTIFICATION | (links == Links::refuse ? FILE_FLAG_OPEN_REPARSE_POINT : 0),
        nullptr));
    if (!handle.valid()) {
        const DWORD error = GetLastError();
        throw Failure(path + ": cannot open the file for reading: " +
                      describe_open_error(wide, error, Wanted::reading));
    }
    DWORD attributes = 0;
    if (const char* kind = not_a_regular_file(
            handle.get(), path, "cannot open the file for reading", Wanted::anything, attributes))
        throw Failure(path + ": cannot open the file for reading: " + kind);
    // Opened as itself, a link shows as a reparse point.
    if (links == Links::refuse && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
        throw Failure(path +
                      ": cannot open the file for reading: it is a link, not a regular file");
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(handle.get(), &size))
        throw Failure(path + ": cannot open the file for reading: " + describe_last_system_error());
    size_ = static_cast<std::uint64_t>(size.QuadPart);
    handle_ = reinterpret_cast<std::intptr_t>(handle.release());
}

InputFile::~InputFile() {
    CloseHandle(handle_of(handle_));
}

std::size_t InputFile::read(char* buffer, std::size_t size) {
    std::size_t total = 0;
    while (total < size) {
        const std::size_t left = size - total;
        const DWORD chunk = left < (DWORD(1) << 30) ? static_cast<DWORD>(left) : (DWORD(1) << 30);
        DWORD got = 0;
        if (!ReadFile(handle_of(handle_), buffer + total, chunk, &got, nullptr)) {
            const DWORD error = GetLastError();
            if (error == ERROR_HANDLE_EOF) break;
            throw Failure(
                path_ + ": cannot read the file: " + describe_system_error(error, Wanted::reading));
        }
        if (got == 0) break;
        total += got;
    }
    return total;
}

void for_each_name(const std::string& folder, std::string_view description,
                   const std::function<void(std::string_view name)>& each) {
    const std::wstring wide_folder = wide_path(folder);
    std::wstring pattern = wide_folder;
    if (!pattern.empty() && pattern.back() != L'/' && pattern.back() != L'\\') pattern += L'\\';
    pattern += L'*';

    WIN32_FIND_DATAW entry{};
    const HANDLE search =
        FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &entry, FindExSearchNameMatch, nullptr,
                         FIND_FIRST_EX_LARGE_FETCH);
    if (search == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        // Nothing matched: a folder without entries (the root of a drive has no
        // "." and ".."). Anything else that is not found is no folder at all.
        const DWORD attributes = GetFileAttributesW(wide_folder.c_str());
        if (error == ERROR_FILE_NOT_FOUND && attributes != INVALID_FILE_ATTRIBUTES &&
            (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
            return;
        fail_listing(wide_folder, description, error);
    }
    struct SearchClose {
        HANDLE search;
        ~SearchClose() { FindClose(search); }
    } closer{search};

    do {
        const std::wstring_view name(entry.cFileName);
        if (name == L"." || name == L"..") continue;
        each(utf8_text(name));
    } while (FindNextFileW(search, &entry));
    const DWORD error = GetLastError();
    if (error != ERROR_NO_MORE_FILES) fail_listing(wide_folder, description, error);
}

} // namespace frustum_sync::files
