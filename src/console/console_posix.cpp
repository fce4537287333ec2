#include "console/console.h"

#include <unistd.h>

#include <cerrno>

namespace frustum_sync::console {

NativeStream native_stream(Stream stream) noexcept {
    return stream == Stream::output ? STDOUT_FILENO : STDERR_FILENO;
}

// A terminal on POSIX takes the bytes of the user's character set, which for
// this tool's text is UTF-8: every stream gets bytes.
Way way_for(NativeStream) noexcept {
    return Way::bytes;
}

bool write(NativeStream stream, std::string_view utf8) noexcept {
    const int fd = static_cast<int>(stream);
    while (!utf8.empty()) {
        const ssize_t done = ::write(fd, utf8.data(), utf8.size());
        if (done < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        utf8.remove_prefix(static_cast<std::size_t>(done));
    }
    return true;
}

bool is_screen(NativeStream stream) noexcept {
    return isatty(static_cast<int>(stream)) == 1;
}

std::string_view line_end() noexcept {
    return "\n";
}

} // namespace frustum_sync::console
