#include "console/console.h"

#include "common/windows_api.h"

namespace frustum_sync::console {
namespace {

HANDLE handle_of(NativeStream stream) {
    return reinterpret_cast<HANDLE>(stream);
}

// UTF-16 units handed to WriteConsoleW at a time: small enough for the stack
// and for the consoles of older Windows, which refuse very long writes.
constexpr std::size_t kPieceUnits = 1024;

bool write_characters(HANDLE console, std::string_view utf8) {
    char16_t units[kPieceUnits];
    wchar_t wide[kPieceUnits];
    while (!utf8.empty()) {
        std::size_t count = 0;
        utf8.remove_prefix(utf8_to_utf16(utf8, units, kPieceUnits, count));
        for (std::size_t i = 0; i < count; ++i)
            wide[i] = static_cast<wchar_t>(units[i]);
        for (std::size_t done = 0; done < count;) {
            DWORD written = 0;
            if (!WriteConsoleW(console, wide + done, static_cast<DWORD>(count - done), &written,
                               nullptr) ||
                written == 0)
                return false;
            done += written;
        }
    }
    return true;
}

bool write_bytes(HANDLE file, std::string_view bytes) {
    while (!bytes.empty()) {
        const DWORD chunk =
            bytes.size() < (1u << 30) ? static_cast<DWORD>(bytes.size()) : (1u << 30);
        DWORD written = 0;
        if (!WriteFile(file, bytes.data(), chunk, &written, nullptr) || written == 0) return false;
        bytes.remove_prefix(written);
    }
    return true;
}

} // namespace

NativeStream native_stream(Stream stream) noexcept {
    const HANDLE handle =
        GetStdHandle(stream == Stream::output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
    return reinterpret_cast<NativeStream>(handle);
}

// A console is a character device that answers GetConsoleMode. The NUL device
// and serial ports are character devices too, but no consoles: they get bytes.
Way way_for(NativeStream stream) noexcept {
    const HANDLE handle = handle_of(stream);
    DWORD mode = 0;
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE &&
        GetFileType(handle) == FILE_TYPE_CHAR && GetConsoleMode(handle, &mode))
        return Way::characters;
    return Way::bytes;
}

bool is_screen(NativeStream stream) noexcept {
    return way_for(stream) == Way::characters;
}

bool write(NativeStream stream, std::string_view utf8) noexcept {
    const HANDLE handle = handle_of(stream);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return false;
    return way_for(stream) == Way::characters ? write_characters(handle, utf8)
                                              : write_bytes(handle, utf8);
}

std::string_view line_end() noexcept {
    return "\r\n";
}

} // namespace frustum_sync::console
