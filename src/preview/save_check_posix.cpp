#include "preview/save_check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace frustum_sync::preview {
namespace {

namespace fs = std::filesystem;

SaveCheck refused(const std::string& path, const std::string& why) {
    return {SaveCheck::Way::refused, path + ": " + why, ""};
}

// Whether the effective user may do `mode` at `path`; errno tells why not.
bool allowed(const std::string& path, int mode) {
    return ::faccessat(AT_FDCWD, path.c_str(), mode, AT_EACCESS) == 0;
}

} // namespace

SaveCheck check_save(const std::string& path) {
    // A save writes through symbolic links to the file at their end, and makes
    // its temporary file in that file's folder.
    std::error_code error;
    const fs::path target = fs::canonical(fs::path(path), error);
    if (error) return refused(path, "cannot work out where the file is: " + error.message());
    struct stat status {};
    if (::stat(target.c_str(), &status) != 0)
        return refused(path, std::string("cannot look at the file: ") + std::strerror(errno));
    if (!S_ISREG(status.st_mode)) return refused(path, "it is not a regular file");
    if (!allowed(target.string(), W_OK))
        return refused(path, std::string("the file is not writable for this user (") +
                                 std::strerror(errno) + ")");
    // A new file in the folder needs writing and searching it.
    if (allowed(target.parent_path().string(), W_OK | X_OK))
        return {SaveCheck::Way::replace, "",
                "the view-group file can be written and its folder takes a new file"};
    return {SaveCheck::Way::rewrite_in_place, "",
            "the view-group file can be written, but its folder does not take a new file"};
}

} // namespace frustum_sync::preview
