/*
 * Converts text between UTF-8 and UTF-16 and puts failed Windows calls into words. A failed open
 * goes to describe_open_error, which looks at the path's attributes for a closer reason and
 * otherwise falls back on describe_system_error, whose last resort is the system's own text.
 * not_a_regular_file examines a handle that did open and throws with the same wording. Nothing is
 * shared between calls, but an error code must be fetched from GetLastError before another API
 * call replaces it.
 */
#include "files/windows_files.h"

#include <climits>

#include "common/failure.h"

namespace frustum_sync::files {
namespace {

// The system's own message for `error`, on one line, without the closing full
// stop, so that it ends the diagnostic like any other reason.
std::string system_message(DWORD error) {
    wchar_t* buffer = nullptr;
    // With ALLOCATE_BUFFER the system allocates the text and stores its address in buffer, hence
    // the cast and the LocalFree below. IGNORE_INSERTS leaves placeholders such as %1 alone, as no
    // arguments are passed.
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                           FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_MAX_WIDTH_MASK,
                       nullptr, error, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string text;
    if (length > 0 && buffer != nullptr) text = utf8_text(std::wstring_view(buffer, length));
    if (buffer != nullptr) LocalFree(buffer);
    while (!text.empty() &&
           (text.back() == ' ' || text.back() == '\r' || text.back() == '\n' || text.back() == '.'))
        text.pop_back();
    // Keeps the reason from being blank: a code 99999 without a message reads "system error
    // 99999".
    if (text.empty()) text = "system error " + std::to_string(error);
    return text;
}

} // namespace

std::wstring wide_path(const std::string& path) {
    if (path.empty()) return {};
    // The API counts in int, so the cast below could not hold a longer size; the message quotes
    // only the first 100 bytes.
    if (path.size() > static_cast<std::size_t>(INT_MAX))
        throw Failure(path.substr(0, 100) + "...: the path is too long");
    const int size = static_cast<int>(path.size());
    // This call only measures. As the size is passed explicitly, no terminating null is counted:
    // "é.txt" is 6 bytes and gives 5 units.
    const int length =
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(), size, nullptr, 0);
    if (length <= 0) throw Failure(path + ": the path is not valid UTF-8");
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(), size, wide.data(), length);
    return wide;
}

std::string utf8_text(std::wstring_view text) {
    // Gives empty text instead of throwing, on which system_message falls back to the error's
    // number.
    if (text.empty() || text.size() > static_cast<std::size_t>(INT_MAX)) return {};
    const int size = static_cast<int>(text.size());
    const int length =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    if (length <= 0) return {};
    std::string utf8(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), size, utf8.data(), length, nullptr, nullptr);
    return utf8;
}

std::string describe_system_error(DWORD error, Wanted wanted) {
    switch (error) {
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return "the file is open in another program";
    case ERROR_ACCESS_DENIED:
        switch (wanted) {
        case Wanted::reading:
            return "access is denied: the file must be readable for the user who runs the "
                   "program";
        case Wanted::writing:
            return "access is denied: the file and its folder must be writable for the user who "
                   "runs the program";
        case Wanted::listing:
            return "access is denied: the folder must be readable for the user who runs the "
                   "program";
        case Wanted::anything:
            break;
        }
        return "access is denied";
    default:
        return system_message(error);
    }
}

std::string describe_open_error(const std::wstring& path, DWORD error, Wanted wanted) {
    if (error == ERROR_ACCESS_DENIED) {
        const DWORD attributes = GetFileAttributesW(path.c_str());
        // When the attributes cannot be read either, the general wording at the end applies.
        if (attributes != INVALID_FILE_ATTRIBUTES) {
            if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return "it is a folder";
            if (wanted == Wanted::writing && (attributes & FILE_ATTRIBUTE_READONLY) != 0)
                return "access is denied: the file is marked read-only";
        }
    }
    return describe_system_error(error, wanted);
}

const char* not_a_regular_file(HANDLE handle, const std::string& path, std::string_view action,
                               Wanted wanted, DWORD& attributes) {
    auto fail = [&](DWORD error) {
        throw Failure(path + ": " + std::string(action) + ": " +
                      describe_system_error(error, wanted));
    };
    const DWORD type = GetFileType(handle);
    // FILE_TYPE_UNKNOWN can also be a valid answer; only the last error tells it from a failed
    // call.
    if (type == FILE_TYPE_UNKNOWN && GetLastError() != NO_ERROR) fail(GetLastError());
    if (type == FILE_TYPE_PIPE) return "it is a pipe, not a regular file";
    if (type == FILE_TYPE_CHAR) return "it is a device, not a regular file";
    if (type != FILE_TYPE_DISK) return "it is not a regular file";
    BY_HANDLE_FILE_INFORMATION information{};
    if (!GetFileInformationByHandle(handle, &information)) fail(GetLastError());
    if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return "it is a folder";
    // Reached only for a regular file; with any other result the caller's variable keeps its
    // value.
    attributes = information.dwFileAttributes;
    return nullptr;
}

} // namespace frustum_sync::files
