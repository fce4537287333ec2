#include "viewgroups/file_replace.h"

#include "common/windows_api.h"

#include <string>

#include "common/failure.h"

namespace frustum_sync::viewgroups {
namespace {

std::wstring widen(const std::string& utf8) {
    if (utf8.empty()) return {};
    const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(),
                                           static_cast<int>(utf8.size()), nullptr, 0);
    if (length <= 0) throw Failure(utf8 + ": the path is not valid UTF-8");
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()),
                        wide.data(), length);
    return wide;
}

std::string describe(DWORD error) {
    wchar_t* buffer = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string text;
    if (length > 0 && buffer != nullptr) {
        const int size = WideCharToMultiByte(CP_UTF8, 0, buffer, static_cast<int>(length), nullptr,
                                             0, nullptr, nullptr);
        text.resize(static_cast<std::size_t>(size));
        WideCharToMultiByte(CP_UTF8, 0, buffer, static_cast<int>(length), text.data(), size,
                            nullptr, nullptr);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == '.'))
            text.pop_back();
    }
    if (buffer != nullptr) LocalFree(buffer);
    if (text.empty()) text = "system error " + std::to_string(error);
    return text;
}

[[noreturn]] void fail(const std::string& path, const std::string& what, DWORD error) {
    throw Failure(path + ": " + what + ": " + describe(error));
}

class Handle {
public:
    explicit Handle(HANDLE handle) : handle_(handle) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() {
        if (valid()) CloseHandle(handle_);
    }
    bool valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
    HANDLE get() const { return handle_; }
    bool close() {
        const bool ok = CloseHandle(handle_) != 0;
        handle_ = INVALID_HANDLE_VALUE;
        return ok;
    }

private:
    HANDLE handle_;
};

bool write_all(HANDLE file, std::string_view bytes) {
    while (!bytes.empty()) {
        const DWORD chunk =
            bytes.size() < (1u << 30) ? static_cast<DWORD>(bytes.size()) : (1u << 30);
        DWORD written = 0;
        if (!WriteFile(file, bytes.data(), chunk, &written, nullptr)) return false;
        bytes.remove_prefix(written);
    }
    return true;
}

// Writes every piece of `content` to `file`; a failed write fails the whole.
void write_content(const std::string& path, HANDLE file, const ContentWriter& content) {
    content([&](std::string_view piece) {
        if (!write_all(file, piece)) fail(path, "cannot write the file", GetLastError());
    });
}

// The file that really gets the content: the target of a symbolic link.
std::wstring final_path(HANDLE file, const std::wstring& fallback) {
    const DWORD length = GetFinalPathNameByHandleW(file, nullptr, 0, FILE_NAME_NORMALIZED);
    if (length == 0) return fallback;
    std::wstring path(length, L'\0');
    const DWORD written =
        GetFinalPathNameByHandleW(file, path.data(), length, FILE_NAME_NORMALIZED);
    if (written == 0 || written >= length) return fallback;
    path.resize(written);
    return path;
}

std::wstring folder_of(const std::wstring& path) {
    const std::size_t slash = path.find_last_of(L"/\\");
    return slash == std::wstring::npos ? std::wstring(L".") : path.substr(0, slash);
}

} // namespace

void replace_file_content(const std::string& path, std::string_view bytes) {
    replace_file_content(path, [bytes](const ContentPieceWriter& write) { write(bytes); });
}

void replace_file_content(const std::string& path, const ContentWriter& content) {
    const std::wstring wide_path = widen(path);
    // Opening for writing first: a read-only file, or one that another program
    // holds, fails here before anything is written anywhere.
    Handle existing(CreateFileW(wide_path.c_str(), GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!existing.valid()) fail(path, "cannot open the file for writing", GetLastError());
    const std::wstring target = final_path(existing.get(), wide_path);

    const std::wstring folder = folder_of(target);
    std::wstring temporary_path;
    HANDLE temporary_handle = INVALID_HANDLE_VALUE;
    for (unsigned attempt = 0; attempt < 100 && temporary_handle == INVALID_HANDLE_VALUE;
         ++attempt) {
        temporary_path = folder + L"\\~ViewGroups.frustum-sync-" +
                         std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(attempt) +
                         L".tmp";
        temporary_handle = CreateFileW(temporary_path.c_str(), GENERIC_WRITE, 0, nullptr,
                                       CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (temporary_handle == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) break;
    }
    if (temporary_handle == INVALID_HANDLE_VALUE) {
        // No room for a temporary file in this folder: rewrite the file itself.
        if (SetFilePointer(existing.get(), 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER ||
            !SetEndOfFile(existing.get()))
            fail(path, "cannot write the file", GetLastError());
        write_content(path, existing.get(), content);
        if (!FlushFileBuffers(existing.get())) fail(path, "cannot write the file", GetLastError());
        if (!existing.close()) fail(path, "cannot write the file", GetLastError());
        return;
    }

    Handle temporary(temporary_handle);
    bool placed = false;
    struct Cleanup {
        const std::wstring& file;
        bool& placed;
        ~Cleanup() {
            if (!placed) DeleteFileW(file.c_str());
        }
    } cleanup{temporary_path, placed};

    write_content(path, temporary.get(), content);
    if (!FlushFileBuffers(temporary.get())) fail(path, "cannot write the file", GetLastError());
    if (!temporary.close()) fail(path, "cannot write the file", GetLastError());
    existing.close();

    // ReplaceFileW keeps the old file's attributes and security settings;
    // where it cannot be used, a plain replacing move does the same job.
    if (!ReplaceFileW(target.c_str(), temporary_path.c_str(), nullptr,
                      REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr) &&
        !MoveFileExW(temporary_path.c_str(), target.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        fail(path, "cannot replace the file", GetLastError());
    placed = true;
}

} // namespace frustum_sync::viewgroups
