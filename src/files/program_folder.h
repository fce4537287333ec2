// The folder that holds the running program, which is no place to work in:
// the package keeps its programs in programs\, beside the launchers and data\.
#pragma once

#include <filesystem>
#include <optional>

namespace frustum_sync::files {

// The running program's own file; nothing when the system does not say.
std::optional<std::filesystem::path> running_program();

// Whether the working folder is the folder that holds the running program.
// False when either cannot be told: the check only keeps a person from
// working in the wrong folder, and a run there fails or warns anyway.
bool working_in_program_folder();

} // namespace frustum_sync::files
