#include "files/program_folder.h"

#include <system_error>

namespace frustum_sync::files {

bool working_in_program_folder() {
    const std::optional<std::filesystem::path> program = running_program();
    if (!program) return false;
    std::error_code error;
    // The same folder by identity, not by spelling: a link, a short name or
    // another letter case names it too.
    return std::filesystem::equivalent(program->parent_path(), ".", error) && !error;
}

} // namespace frustum_sync::files
