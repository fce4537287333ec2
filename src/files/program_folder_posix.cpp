#include "files/program_folder.h"

#include <system_error>

namespace frustum_sync::files {

// Linux names the running program's file in /proc; elsewhere that link is
// missing and the program's folder is not told.
std::optional<std::filesystem::path> running_program() {
    std::error_code error;
    std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return std::nullopt;
    return program;
}

} // namespace frustum_sync::files
