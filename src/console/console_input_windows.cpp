/*
 * Takes arguments and console input as UTF-16 and turns them into UTF-8 through to_utf8.
 * input_is_console picks the way: read_line reads characters from a console and plain bytes from a
 * file or pipe, and wait_for_key does nothing without a console.
 */
#include "console/console_input.h"

#include "common/windows_api.h"

#include <shellapi.h>

namespace frustum_sync::console {
namespace {

std::string to_utf8(const wchar_t* wide, int units) {
    if (units <= 0) return {};
    // The first call only measures. The length is given explicitly, so no terminating null is
    // counted or written.
    const int size = WideCharToMultiByte(CP_UTF8, 0, wide, units, nullptr, 0, nullptr, nullptr);
    if (size <= 0) return {};
    std::string utf8(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, units, utf8.data(), size, nullptr, nullptr);
    return utf8;
}

HANDLE input() {
    return GetStdHandle(STD_INPUT_HANDLE);
}

} // namespace

std::vector<std::string> program_arguments(int argc, char** argv) {
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> arguments;
    if (wide == nullptr) {
        for (int i = 1; i < argc; ++i)
            arguments.emplace_back(argv[i]);
        return arguments;
    }
    for (int i = 1; i < count; ++i)
        arguments.push_back(to_utf8(wide[i], lstrlenW(wide[i])));
    // The pointers and their strings share one block, so a single LocalFree releases them, after
    // the copies are made.
    LocalFree(wide);
    return arguments;
}

bool input_is_console() noexcept {
    const HANDLE handle = input();
    DWORD mode = 0;
    return handle != nullptr && handle != INVALID_HANDLE_VALUE &&
           GetFileType(handle) == FILE_TYPE_CHAR && GetConsoleMode(handle, &mode);
}

std::optional<std::string> read_line() {
    const HANDLE handle = input();
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return std::nullopt;
    std::string line;
    // Tells an empty line, where a line end was read, from the end of the input, where nothing
    // was.
    bool any = false;
    if (input_is_console()) {
        // Characters, one at a time up to the line end.
        std::wstring wide;
        for (;;) {
            wchar_t c = 0;
            DWORD got = 0;
            if (!ReadConsoleW(handle, &c, 1, &got, nullptr) || got == 0) break;
            any = true;
            if (c == L'\n') break;
            wide += c;
        }
        // Converted only once the line is whole: each read gives one UTF-16 unit, and half a
        // surrogate pair cannot be converted alone.
        line = to_utf8(wide.data(), static_cast<int>(wide.size()));
    } else {
        for (;;) {
            char c = 0;
            DWORD got = 0;
            if (!ReadFile(handle, &c, 1, &got, nullptr) || got == 0) break;
            any = true;
            if (c == '\n') break;
            line += c;
        }
    }
    if (!any) return std::nullopt;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

// A console that a launcher (cmd.exe) or a shell opened lists that process
// too; one opened for a double-clicked .exe lists this process alone.
bool alone_on_console() noexcept {
    // Two slots are enough to tell one process from several: the call returns the full count even
    // when the list does not fit, and 0 when it fails.
    DWORD processes[2] = {};
    return GetConsoleProcessList(processes, 2) == 1;
}

void wait_for_key() noexcept {
    if (!input_is_console()) return;
    const HANDLE handle = input();
    // Drops keys pressed earlier, which would otherwise end the wait at once.
    FlushConsoleInputBuffer(handle);
    for (;;) {
        INPUT_RECORD record{};
        DWORD got = 0;
        if (!ReadConsoleInputW(handle, &record, 1, &got) || got == 0) return;
        // Key releases and mouse, focus or resize events arrive here too and are passed over.
        if (record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown) return;
    }
}

} // namespace frustum_sync::console
