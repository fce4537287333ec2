/*
 * Judges from file attributes alone whether a save could go ahead, and writes nothing. The checks
 * run from the file to its folder, and the first that fails throws through refused, so a returned
 * SaveCheck means that all of them passed.
 */
#include "preview/save_check.h"

#include "common/failure.h"
#include "common/windows_api.h"
#include "files/windows_files.h"

namespace frustum_sync::preview {
namespace {

[[noreturn]] void refused(const std::string& path, const std::string& why) {
    throw Failure(path + ": " + why);
}

std::string folder_of(const std::string& path) {
    const std::size_t slash = path.find_last_of("/\\");
    // The separator is kept: "C:\a.xml" gives the root "C:\", while "C:" alone would mean the
    // current folder of that drive. A bare "a.xml" gives ".".
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
}

} // namespace

SaveCheck check_save(const std::string& path, std::uint64_t) {
    const std::wstring wide = files::wide_path(path);
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        refused(path, "cannot look at the file: " + files::describe_system_error(GetLastError()));
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) refused(path, "it is a folder");
    if ((attributes & FILE_ATTRIBUTE_READONLY) != 0)
        refused(path, "the file is read-only (clear its read-only attribute)");
    // The read-only attribute of a folder does not stop new files in it; only
    // its access rights could, and those are not evaluated here.
    const DWORD folder = GetFileAttributesW(files::wide_path(folder_of(path)).c_str());
    if (folder == INVALID_FILE_ATTRIBUTES)
        refused(path, "cannot look at the file's folder: " +
                          files::describe_system_error(GetLastError()));
    if ((folder & FILE_ATTRIBUTE_DIRECTORY) == 0)
        refused(path, "what holds the file is not a folder");
    // The false and the 1 are fixed answers: no step here looks at replacing or at hard links.
    return {false, "the view-group file is not read-only (its access rights are not checked here)",
            1};
}

} // namespace frustum_sync::preview
