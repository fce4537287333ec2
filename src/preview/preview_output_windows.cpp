#include "preview/preview_output.h"

#include "common/windows_api.h"

#include <cstdio>
#include <string>

namespace frustum_sync::preview {
namespace {

// Writes to the console behind `handle` as UTF-16; false when the handle is no
// console (a file, a pipe) or the text is not UTF-8, so that the caller writes
// the bytes instead.
bool write_console(HANDLE handle, std::string_view utf8) {
    DWORD mode = 0;
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE || !GetConsoleMode(handle, &mode))
        return false;
    if (utf8.empty()) return true;
    const int length = static_cast<int>(utf8.size());
    const int count =
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), length, nullptr, 0);
    if (count <= 0) return false;
    std::wstring wide(static_cast<std::size_t>(count), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), length, wide.data(), count);
    const wchar_t* rest = wide.data();
    DWORD left = static_cast<DWORD>(wide.size());
    while (left > 0) {
        // Consoles take limited pieces at a time.
        const DWORD piece = left < 8192 ? left : 8192;
        DWORD written = 0;
        if (!WriteConsoleW(handle, rest, piece, &written, nullptr) || written == 0) return true;
        rest += written;
        left -= written;
    }
    return true;
}

void write_to(std::FILE* stream, DWORD which, std::string_view utf8) {
    std::fflush(stream);
    if (write_console(GetStdHandle(which), utf8)) return;
    // A file or a pipe: the C library's text mode writes CR LF for LF, as it
    // does for frustum-sync's diagnostic.
    std::fwrite(utf8.data(), 1, utf8.size(), stream);
    std::fflush(stream);
}

} // namespace

void write_output(std::string_view utf8) {
    write_to(stdout, STD_OUTPUT_HANDLE, utf8);
}

void write_error(std::string_view utf8) {
    write_to(stderr, STD_ERROR_HANDLE, utf8);
}

} // namespace frustum_sync::preview
