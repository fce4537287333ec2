// Where a program works: the folder that holds data/ (and the guard's
// backup/), chosen on the command line.
#pragma once

#include <string>

namespace frustum_sync::files {

// Makes `folder` (UTF-8) the working folder. Throws Failure naming it, with
// the system's reason, when it cannot.
void enter_folder(const std::string& folder);

} // namespace frustum_sync::files
