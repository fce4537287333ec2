#include "viewgroups/file_replace.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>

#include "common/failure.h"

namespace frustum_sync::viewgroups {
namespace {

// A descriptor that only names a folder, for the *at calls.
#ifdef O_PATH
constexpr int kFolderOnly = O_PATH;
#else
constexpr int kFolderOnly = O_RDONLY;
#endif

[[noreturn]] void fail(const std::string& path, const std::string& what, int error) {
    throw Failure(path + ": " + what + ": " + std::strerror(error));
}

class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    void reset(int fd) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }
    int close() {
        const int result = ::close(fd_);
        fd_ = -1;
        return result;
    }

private:
    int fd_;
};

// Holds off the signals that end a run from a terminal or a service manager
// (SIGINT, SIGTERM, SIGHUP) while it lives: they are delivered afterwards. No
// handler is installed; a signal that arrives meanwhile still ends the run,
// only after the step it would have cut short.
class HeldSignals {
public:
    HeldSignals() {
        sigset_t held;
        sigemptyset(&held);
        sigaddset(&held, SIGINT);
        sigaddset(&held, SIGTERM);
        sigaddset(&held, SIGHUP);
        ::sigprocmask(SIG_BLOCK, &held, &previous_);
    }
    ~HeldSignals() { ::sigprocmask(SIG_SETMASK, &previous_, nullptr); }
    HeldSignals(const HeldSignals&) = delete;
    HeldSignals& operator=(const HeldSignals&) = delete;

private:
    sigset_t previous_;
};

std::string folder_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string name_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file that really gets the content: the end of a chain of symbolic links,
// each read and taken relative to its own folder, so that no path length limit
// applies to the working folder. A path where nothing is yet is the file to
// create. If the chain cannot be followed, this fails and nothing is touched.
std::string resolve_links(const std::string& path) {
    constexpr int kMaxLinks = 40;
    std::string current = path;
    for (int links = 0;; ++links) {
        struct stat status {};
        if (::lstat(current.c_str(), &status) != 0) {
            if (errno == ENOENT) return current;
            fail(path, "cannot work out where the file is", errno);
        }
        if (!S_ISLNK(status.st_mode)) return current;
        if (links == kMaxLinks) fail(path, "cannot work out where the symbolic link points", ELOOP);
        std::string target(static_cast<std::size_t>(status.st_size) + 1, '\0');
        for (;;) {
            const ssize_t length = ::readlink(current.c_str(), target.data(), target.size());
            if (length < 0) fail(path, "cannot work out where the symbolic link points", errno);
            if (static_cast<std::size_t>(length) < target.size()) {
                target.resize(static_cast<std::size_t>(length));
                break;
            }
            target.resize(target.size() * 2); // the link grew meanwhile
        }
        if (target.empty()) fail(path, "cannot work out where the symbolic link points", ENOENT);
        current = target[0] == '/' ? target : folder_of(current) + "/" + target;
    }
}

// Writes each piece at the descriptor's offset; a failed write throws with
// `what` and the system's reason. Nothing is allocated unless a write fails.
class DescriptorSink final : public ByteSink {
public:
    DescriptorSink(int fd, const std::string& path, const char* what)
        : fd_(fd), path_(path), what_(what) {}

    void write(std::string_view piece) override {
        while (!piece.empty()) {
            const std::size_t chunk = piece.size() < (1u << 30) ? piece.size() : (1u << 30);
            const ssize_t written = ::write(fd_, piece.data(), chunk);
            if (written < 0) {
                if (errno == EINTR) continue;
                fail(path_, what_, errno);
            }
            piece.remove_prefix(static_cast<std::size_t>(written));
        }
    }

private:
    int fd_;
    const std::string& path_;
    const char* what_;
};

// A temporary file in the target's folder. Where the file system allows it,
// the file has no name (O_TMPFILE): a run that ends at any point leaves
// nothing behind, and the name comes only in name_for_replacing, just before
// it takes the old file's place. Elsewhere it has a hidden name from the start,
// and only a kill can leave it behind.
class TemporaryFile {
public:
    // Creates the file; on failure `fd()` is negative and `error()` says why.
    TemporaryFile(int folder, const std::string& target_name)
        : folder_(folder), prefix_("." + target_name + ".frustum-sync-") {
        name_.reserve(prefix_.size() + 16);
#ifdef O_TMPFILE
        // Naming the file later goes through /proc; without it, use a name now.
        if (::access("/proc/self/fd", X_OK) == 0) {
            fd_.reset(::openat(folder_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
            if (fd_.get() >= 0) return;
            error_ = errno;
            // Only a file system that cannot make unnamed files gets a named one;
            // any other reason (no space, no handle, no permission) stands.
            if (error_ != EOPNOTSUPP && error_ != EISDIR && error_ != EINVAL) return;
        }
#endif
        for (int attempt = 0; attempt < 100; ++attempt) {
            next_name();
            fd_.reset(
                ::openat(folder_, name_.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600));
            if (fd_.get() >= 0) {
                named_ = true;
                return;
            }
            error_ = errno;
            if (error_ != EEXIST) return;
        }
    }

    ~TemporaryFile() {
        fd_.reset(-1);
        if (named_) ::unlinkat(folder_, name_.c_str(), 0);
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    int fd() const {
        return fd_.get();
    }
    int error() const {
        return error_;
    }

    // Gives the file a name in the folder (if it has none yet) and returns it.
    // Returns nullptr with errno set when that fails.
    const char* name_for_replacing() {
        if (named_) return name_.c_str();
        const std::string proc_path = "/proc/self/fd/" + std::to_string(fd_.get());
        for (int attempt = 0; attempt < 100; ++attempt) {
            next_name();
            if (::linkat(AT_FDCWD, proc_path.c_str(), folder_, name_.c_str(), AT_SYMLINK_FOLLOW) ==
                0) {
                named_ = true;
                return name_.c_str();
            }
            if (errno != EEXIST) return nullptr;
        }
        return nullptr;
    }

    // The file now stands under the target's name: nothing to remove.
    void placed() {
        named_ = false;
    }

    int close() {
        return fd_.close();
    }

private:
    void next_name() {
        static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
        unsigned long long seed = static_cast<unsigned long long>(::getpid()) * 1000003u ^
                                  static_cast<unsigned long long>(std::time(nullptr)) ^
                                  (counter_++ * 0x9E3779B97F4A7C15ull) ^
                                  reinterpret_cast<unsigned long long>(this);
        name_ = prefix_;
        for (int i = 0; i < 6; ++i) {
            name_ += digits[seed % 36];
            seed /= 36;
        }
    }

    int folder_;
    std::string prefix_;
    std::string name_;
    Descriptor fd_;
    int error_ = 0;
    bool named_ = false;
    unsigned long long counter_ = 0;
};

// The folder refuses a new file, but the file itself is writable: rewrite it
// in place. This is the only reason for taking this path, and it keeps the
// promise as far as the platform lets it: the new size is known and its room
// reserved before the first byte is overwritten, the writing allocates
// nothing, and interruption signals wait until the file is whole again.
void rewrite_in_place(const std::string& path, int fd, const struct stat& status,
                      const FileContent& content) {
    const std::uint64_t size = content.size();
    const std::uint64_t allocated = static_cast<std::uint64_t>(status.st_blocks) * 512u;
    if (size > 0) {
#ifdef __linux__
        // Reserve the room without changing the file's length: a failure later
        // leaves no zeros behind.
        if (::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)) != 0) {
            const int error = errno;
            // A file system that cannot reserve still has room for what the file
            // already holds.
            if ((error != EOPNOTSUPP && error != ENOSYS) || size > allocated)
                fail(path, "cannot reserve room for the new content (the file is unchanged)",
                     error);
        }
#else
        if (size > allocated)
            fail(path, "cannot reserve room for the new content (the file is unchanged)",
                 EOPNOTSUPP);
#endif
    }
    const HeldSignals held;
    if (::lseek(fd, 0, SEEK_SET) != 0) fail(path, "cannot write the file", errno);
    const char* what = "cannot write the file, which was being rewritten in place and is now "
                       "incomplete";
    DescriptorSink sink(fd, path, what);
    content.write(sink);
    if (::ftruncate(fd, static_cast<off_t>(size)) != 0) fail(path, what, errno);
    if (::fsync(fd) != 0) fail(path, what, errno);
}

} // namespace

void replace_file_content(const std::string& path, const FileContent& content) {
    const std::string target = resolve_links(path);
    const std::string folder_path = folder_of(target);
    const std::string name = name_of(target);
    Descriptor folder(::open(folder_path.c_str(), kFolderOnly | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() < 0) fail(path, "cannot open the file for writing", errno);

    // Opening for writing first: a read-only file, or anything but a regular
    // file, fails here before anything is written anywhere. Non-blocking, so
    // that a FIFO does not wait for a reader.
    Descriptor existing(::openat(folder.get(), name.c_str(),
                                 O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666));
    if (existing.get() < 0) {
        const int error = errno;
        if (error == EACCES || error == EPERM || error == EROFS)
            throw Failure(path + ": cannot open the file for writing: " + std::strerror(error) +
                          "; the file must be writable for the user who runs frustum-sync");
        fail(path, "cannot open the file for writing", error);
    }
    struct stat status {};
    if (::fstat(existing.get(), &status) != 0)
        fail(path, "cannot open the file for writing", errno);
    if (!S_ISREG(status.st_mode))
        throw Failure(path + ": cannot open the file for writing: it is not a regular file");

    TemporaryFile temporary(folder.get(), name);
    if (temporary.fd() < 0) {
        const int error = temporary.error();
        if (error == EACCES || error == EPERM) {
            rewrite_in_place(path, existing.get(), status, content);
            if (existing.close() != 0) fail(path, "cannot write the file", errno);
            return;
        }
        fail(path, "cannot make a temporary file beside it (the file is unchanged)", error);
    }

    DescriptorSink sink(temporary.fd(), path, "cannot write the file (it is unchanged)");
    content.write(sink);
    // Keep the owner where allowed, and the permission bits.
    if (::fchown(temporary.fd(), status.st_uid, status.st_gid) != 0) {
        // Not permitted for an ordinary user on someone else's file; the file
        // then belongs to the user who ran the tool, as a new file would.
    }
    if (::fchmod(temporary.fd(), status.st_mode & 07777) != 0)
        fail(path, "cannot write the file (it is unchanged)", errno);
    if (::fsync(temporary.fd()) != 0) fail(path, "cannot write the file (it is unchanged)", errno);
    existing.close();

    {
        // The name and the replacement go together: a signal waits for both.
        const HeldSignals held;
        const char* temporary_name = temporary.name_for_replacing();
        if (temporary_name == nullptr)
            fail(path, "cannot name the temporary file (the file is unchanged)", errno);
        if (temporary.close() != 0) fail(path, "cannot write the file (it is unchanged)", errno);
        if (::renameat(folder.get(), temporary_name, folder.get(), name.c_str()) != 0)
            fail(path, "cannot replace the file (it is unchanged)", errno);
        temporary.placed();
    }

    // Make the rename itself durable; a folder that cannot be synced is no failure.
    Descriptor synced(::open(folder_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (synced.get() >= 0) ::fsync(synced.get());
}

} // namespace frustum_sync::viewgroups
