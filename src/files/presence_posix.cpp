#include "files/presence.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "common/failure.h"

namespace frustum_sync::files {

bool error_means_absent(StatusError error) {
    return error == ENOENT || error == ENOTDIR;
}

bool is_present(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) == 0) return true;
    const int error = errno;
    if (error_means_absent(static_cast<StatusError>(error))) return false;
    throw Failure(path + ": cannot find out whether the file is there: " + std::strerror(error));
}

bool finds_entry(std::string_view listed, std::string_view wanted) {
    return listed == wanted;
}

} // namespace frustum_sync::files
