// The change lock on POSIX: flock() on the file's folder, opened for reading.
// The folder is there before and after every save (the save replaces the file
// by a rename within it), so its lock stays one lock while files come and go,
// and nothing new is made for it.
#include "files/change_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "common/failure.h"
#include "files/presence.h"

namespace frustum_sync::files {
namespace {

constexpr long kPollMilliseconds = 50;

// The folder part of `file`: everything before its last "/", "/" for a file
// at the root, "." for a bare name.
std::string folder_of(const std::string& file) {
    const std::size_t slash = file.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return file.substr(0, slash);
}

} // namespace

ChangeLock::ChangeLock(const std::string& file) : handle_(-1) {
    const std::string folder = folder_of(file);
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        // No folder: no file to change and nothing to lock. Nothing of this
        // package makes the folder, and a file cannot be written into a folder
        // that is not there, so the change that follows fails on its own
        // before any other guard could get in its way.
        if (error_means_absent(static_cast<StatusError>(error))) {
            held_ = true;
            return;
        }
        throw Failure(folder + ": cannot open the folder to take the lock for changing " + file +
                      ": " + std::strerror(error));
    }
    handle_ = fd;
    // A wait counted in polls, not on a clock: each poll that finds the lock
    // taken sleeps 50 ms, so the polls together wait kWaitSeconds. A sleep cut
    // short by a signal ends that poll's wait early; the wait stays bounded.
    for (long poll = 0; poll <= kWaitSeconds * 1000L / kPollMilliseconds; ++poll) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            held_ = true;
            return;
        }
        const int error = errno;
        if (error == EINTR) continue;
        if (error != EWOULDBLOCK) {
            ::close(fd);
            handle_ = -1;
            throw Failure(folder + ": cannot take the lock for changing " + file + ": " +
                          std::strerror(error));
        }
        const timespec pause{0, kPollMilliseconds * 1000L * 1000L};
        ::nanosleep(&pause, nullptr);
    }
}

ChangeLock::~ChangeLock() {
    // Closing the folder's only descriptor lets go of the lock.
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

ChangeLock::ChangeLock(ChangeLock&& other) noexcept : handle_(other.handle_), held_(other.held_) {
    other.handle_ = -1;
    other.held_ = false;
}

} // namespace frustum_sync::files
