// A helper program for the end-to-end tests: holds a file open, as another
// program on the machine would, until it is told to let go.
//
// Standard input gives two lines: which sharing the file is opened with (any
// of the letters r, w and d: others may read, write, delete; none at all for
// an empty line) and the file's path in UTF-8. The file is opened for reading,
// then "ready" goes to standard output and the program waits until its
// standard input ends. If the file cannot be opened, it writes "error <code>"
// instead and ends with status 2.
#include "common/windows_api.h"

#include <string>

namespace {

HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);

// One line of standard input, without its end; false at the end of the input.
bool read_line(std::string& line) {
    line.clear();
    char c;
    DWORD got = 0;
    while (ReadFile(input, &c, 1, &got, nullptr) && got == 1) {
        if (c == '\n') return true;
        if (c != '\r') line += c;
    }
    return !line.empty();
}

void say(const std::string& text) {
    DWORD written = 0;
    WriteFile(output, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

std::wstring wide(const std::string& utf8) {
    std::wstring result(utf8.size(), L'\0');
    const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()),
                                           result.data(), static_cast<int>(result.size()));
    result.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
    return result;
}

} // namespace

int main() {
    std::string sharing, path;
    if (!read_line(sharing) || !read_line(path)) {
        say("error: expected the sharing and the path on standard input\n");
        return 2;
    }
    DWORD share = 0;
    if (sharing.find('r') != std::string::npos) share |= FILE_SHARE_READ;
    if (sharing.find('w') != std::string::npos) share |= FILE_SHARE_WRITE;
    if (sharing.find('d') != std::string::npos) share |= FILE_SHARE_DELETE;
    const HANDLE file = CreateFileW(wide(path).c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        say("error " + std::to_string(GetLastError()) + "\n");
        return 2;
    }
    say("ready\n");
    std::string ignored;
    while (read_line(ignored)) {
    }
    CloseHandle(file);
    return 0;
}
