// The temporary file that takes the old file's place: made without a name
// where the file system allows it, written, named, and renamed over the old
// file, or removed.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>

#include "files/save_pieces_posix.h"

namespace frustum_sync::files {

TemporaryFile::Platform::Platform(int folder_fd, const std::string& target_name)
    : folder(folder_fd), prefix(temporary_prefix(target_name)) {
    name.reserve(prefix.size() + 16);
}

void TemporaryFile::Platform::lock_it() {
    lock.reset(::fcntl(fd.get(), F_DUPFD_CLOEXEC, 0));
    if (lock.get() >= 0) ::flock(lock.get(), LOCK_EX | LOCK_NB);
}

void TemporaryFile::Platform::discard() {
    fd.reset(-1);
    if (named) ::unlinkat(folder, name.c_str(), 0);
    named = false;
    lock.reset(-1);
}

TemporaryFile::TemporaryFile() = default;

TemporaryFile::~TemporaryFile() {
    discard();
}

StepError TemporaryFile::make(const ReplaceableFile& target, Naming naming) {
    platform_ = std::make_unique<Platform>(target.platform_->folder.get(), target.platform_->name);
    Platform& p = *platform_;
    if (naming == Naming::without_name) {
#ifdef O_TMPFILE
        // Naming the file later goes through /proc.
        if (::access("/proc/self/fd", X_OK) == 0) {
            p.fd.reset(::openat(p.folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
            if (p.fd.get() >= 0) {
                p.lock_it();
                return {};
            }
            const int error = errno;
            // Only a file system that cannot make unnamed files says so; any
            // other reason (no space, no handle, no permission) stands.
            if (error != EOPNOTSUPP && error != EISDIR && error != EINVAL) {
                StepError refused = system_error(error);
                if (refused.kind == StepError::Kind::unsupported)
                    refused.kind = StepError::Kind::other;
                return refused;
            }
        }
#endif
        return {StepError::Kind::unsupported, StepError::Part::step, {}, {}};
    }
    int error = EEXIST;
    for (int attempt = 0; attempt < 100; ++attempt) {
        p.next_name();
        p.fd.reset(
            ::openat(p.folder, p.name.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600));
        if (p.fd.get() >= 0) {
            p.named = true;
            p.lock_it();
            return {};
        }
        error = errno;
        if (error != EEXIST) break;
    }
    StepError refused = system_error(error);
    if (refused.kind == StepError::Kind::unsupported) refused.kind = StepError::Kind::other;
    return refused;
}

StepError TemporaryFile::write(std::string_view piece) {
    return write_all(platform_->fd.get(), piece);
}

StepError TemporaryFile::flush() {
    if (::fsync(platform_->fd.get()) != 0) return system_error(errno);
    return {};
}

StepError TemporaryFile::ready_for_replacing() {
    Platform& p = *platform_;
    if (!p.named) {
        const std::string proc_path = "/proc/self/fd/" + std::to_string(p.fd.get());
        int error = EEXIST;
        for (int attempt = 0; attempt < 100 && !p.named; ++attempt) {
            p.next_name();
            if (::linkat(AT_FDCWD, proc_path.c_str(), p.folder, p.name.c_str(),
                         AT_SYMLINK_FOLLOW) == 0)
                p.named = true;
            else if ((error = errno) != EEXIST)
                break;
        }
        if (!p.named) return system_error(error, StepError::Part::naming);
    }
    // Closing shows a delayed write error; the lock stays on its own
    // descriptor.
    if (p.fd.close() != 0) return system_error(errno);
    return {};
}

StepError TemporaryFile::replace(ReplaceableFile& target) {
    Platform& p = *platform_;
    if (::renameat(p.folder, p.name.c_str(), p.folder, target.platform_->name.c_str()) != 0)
        return system_error(errno);
    // The file now stands under the target's name: nothing to remove.
    p.named = false;
    return {};
}

void TemporaryFile::make_durable(const ReplaceableFile& target) {
    // Makes the rename itself durable; a folder that cannot be synced is no
    // failure.
    const Descriptor synced(
        ::open(target.platform_->folder_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (synced.get() >= 0) ::fsync(synced.get());
}

void TemporaryFile::discard() {
    if (platform_) platform_->discard();
}

} // namespace frustum_sync::files
