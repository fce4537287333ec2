/*
 * Changes the current directory of the whole process, against which relative paths resolve.
 */
#include "files/working_folder.h"

#include <filesystem>
#include <system_error>

#include "common/failure.h"

namespace frustum_sync::files {

void enter_folder(const std::string& folder) {
    std::error_code error;
    // The char8_t string makes path read the bytes as UTF-8, not in the Windows code page.
    std::filesystem::current_path(
        std::filesystem::path(std::u8string(folder.begin(), folder.end())), error);
    if (error) throw Failure("cannot work in the folder " + folder + ": " + error.message());
}

} // namespace frustum_sync::files
