/*
 * Two functions each make one status query, stat through links or lstat on the entry itself, and
 * both let error_means_absent sort a failure's errno into absent or unanswerable.
 */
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
    // Copied at once, because building the message below may overwrite errno.
    const int error = errno;
    if (error_means_absent(static_cast<StatusError>(error))) return false;
    throw Failure(path + ": cannot find out whether the file is there: " + std::strerror(error));
}

EntryStatus entry_status(const std::string& path) {
    struct stat status {};
    // A link whose target is missing succeeds here and comes back as link, while is_present
    // returns false for it.
    if (::lstat(path.c_str(), &status) != 0) {
        const int error = errno;
        if (error_means_absent(static_cast<StatusError>(error)))
            return {EntryStatus::Kind::absent, 0, {}};
        return {EntryStatus::Kind::unknown, 0, std::strerror(error)};
    }
    if (S_ISREG(status.st_mode))
        return {EntryStatus::Kind::regular_file, static_cast<std::uint64_t>(status.st_size), {}};
    if (S_ISDIR(status.st_mode)) return {EntryStatus::Kind::folder, 0, {}};
    if (S_ISLNK(status.st_mode)) return {EntryStatus::Kind::link, 0, {}};
    // What remains is a FIFO, a socket or a device.
    return {EntryStatus::Kind::other, 0, {}};
}

bool finds_entry(std::string_view listed, std::string_view wanted) {
    // Compared byte for byte: "A.txt" does not find "a.txt".
    return listed == wanted;
}

} // namespace frustum_sync::files
