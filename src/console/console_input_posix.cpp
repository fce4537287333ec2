#include "console/console_input.h"

#include <termios.h>
#include <unistd.h>

#include <cerrno>

namespace frustum_sync::console {

std::vector<std::string> program_arguments(int argc, char** argv) {
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i)
        arguments.emplace_back(argv[i]);
    return arguments;
}

bool input_is_console() noexcept {
    return isatty(STDIN_FILENO) == 1;
}

std::optional<std::string> read_line() {
    std::string line;
    for (;;) {
        char c = 0;
        const ssize_t got = ::read(STDIN_FILENO, &c, 1);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            if (line.empty()) return std::nullopt;
            break; // a last line without a line end
        }
        if (c == '\n') break;
        line += c;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

// A terminal belongs to the shell that started the program and stays open
// after it ends.
bool alone_on_console() noexcept {
    return false;
}

void wait_for_key() noexcept {
    if (!input_is_console()) return;
    // One key, without waiting for a line end and without showing it.
    termios before{};
    const bool set = tcgetattr(STDIN_FILENO, &before) == 0;
    if (set) {
        termios one_key = before;
        one_key.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
        one_key.c_cc[VMIN] = 1;
        one_key.c_cc[VTIME] = 0;
        tcsetattr(STDIN_FILENO, TCSANOW, &one_key);
    }
    char c = 0;
    while (::read(STDIN_FILENO, &c, 1) < 0 && errno == EINTR) {
    }
    if (set) tcsetattr(STDIN_FILENO, TCSANOW, &before);
}

} // namespace frustum_sync::console
