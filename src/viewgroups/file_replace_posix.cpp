#include "viewgroups/file_replace.h"
#include "viewgroups/save_steps.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>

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

// Holds off every signal that can be held, except those that report a fault of
// the program itself (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS,
// SIGABRT), from hold() until it goes away: a signal that arrives meanwhile
// (Ctrl+C, Ctrl+\\, a service manager's SIGTERM, a closed terminal's SIGHUP,
// SIGUSR1 of a program that was not asked to handle it) is delivered
// afterwards and then ends the run as it would have, only after the step it
// would have cut short. SIGKILL and SIGSTOP cannot be held. No handler is
// installed.
class HeldSignals {
public:
    HeldSignals() = default;
    ~HeldSignals() {
        if (holding_) ::sigprocmask(SIG_SETMASK, &previous_, nullptr);
    }
    HeldSignals(const HeldSignals&) = delete;
    HeldSignals& operator=(const HeldSignals&) = delete;

    void hold() {
        if (holding_) return;
        sigset_t held;
        sigfillset(&held);
        for (const int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGABRT})
            sigdelset(&held, fault);
        ::sigprocmask(SIG_BLOCK, &held, &previous_);
        holding_ = true;
    }

private:
    sigset_t previous_{};
    bool holding_ = false;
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

// Which extended attributes of the old file the replacement carries over, and
// whether failing to carry one over fails the save. The ACL and the user's own
// attributes decide who may read the file or what it means to other programs:
// the replacement does not stand without them. The security label is kept
// where the system lets this user set it; elsewhere the folder's default label
// applies, as for any new file. Attributes that give privileges
// (security.capability) or belong to the system (trusted.*) are never copied.
enum class Carry { no, required, where_allowed };

Carry carry_of(std::string_view name) {
    if (name.substr(0, 5) == "user.") return Carry::required;
    if (name == "system.posix_acl_access") return Carry::required;
    if (name == "security.selinux") return Carry::where_allowed;
    return Carry::no;
}

// Gives the temporary file `to` the extended attributes of the old file `from`
// that carry_of keeps. A file system without extended attributes has none to
// keep.
void keep_extended_attributes(const std::string& path, int from, int to) {
    std::string names;
    for (;;) {
        const ssize_t size = ::flistxattr(from, nullptr, 0);
        if (size < 0) {
            if (errno == ENOTSUP) return;
            fail(path, "cannot read the file's extended attributes (the file is unchanged)", errno);
        }
        if (size == 0) return;
        names.resize(static_cast<std::size_t>(size));
        const ssize_t listed = ::flistxattr(from, names.data(), names.size());
        if (listed >= 0) {
            names.resize(static_cast<std::size_t>(listed));
            break;
        }
        if (errno != ERANGE) // ERANGE: the list grew meanwhile; ask again
            fail(path, "cannot read the file's extended attributes (the file is unchanged)", errno);
    }
    std::string value;
    for (std::size_t start = 0; start < names.size();) {
        const std::size_t end = names.find('\0', start);
        const std::string_view name(names.data() + start,
                                    (end == std::string::npos ? names.size() : end) - start);
        start = end == std::string::npos ? names.size() : end + 1;
        const Carry carry = carry_of(name);
        if (carry == Carry::no) continue;
        const std::string name_text(name);
        ssize_t got = 0;
        for (;;) {
            got = ::fgetxattr(from, name_text.c_str(), nullptr, 0);
            if (got < 0) break;
            value.resize(static_cast<std::size_t>(got));
            got = ::fgetxattr(from, name_text.c_str(), value.data(), value.size());
            if (got >= 0 || errno != ERANGE) break;
        }
        if (got < 0) {
            if (errno == ENODATA) continue; // removed meanwhile
            if (carry == Carry::where_allowed) continue;
            fail(path,
                 "cannot read the file's extended attribute " + name_text +
                     " (the file is unchanged)",
                 errno);
        }
        if (::fsetxattr(to, name_text.c_str(), value.data(), static_cast<std::size_t>(got), 0) !=
                0 &&
            carry == Carry::required)
            fail(path,
                 "cannot give the new file the extended attribute " + name_text +
                     " (the file is unchanged)",
                 errno);
    }
}

// Gives the temporary file who may read and change the old file, in the order
// that keeps each step: the owner and group first (changing them clears the
// setuid and setgid bits), then the ACL and the other extended attributes, and
// the permission bits last, setuid, setgid and sticky included.
void keep_owner_and_access(const std::string& path, int from, int to, const struct stat& status) {
    if (::fchown(to, status.st_uid, status.st_gid) != 0) {
        // Only a privileged user may give a file away. Everyone else keeps the
        // group where they may set it (a group they belong to), and the
        // replacement belongs to the user who ran the save, as a new file would.
        if (::fchown(to, static_cast<uid_t>(-1), status.st_gid) != 0) {
            // The group is then the folder's or the user's own; the permission
            // bits below still say what the group may do.
        }
    }
    keep_extended_attributes(path, from, to);
    if (::fchmod(to, status.st_mode & 07777) != 0)
        fail(path, "cannot write the file (it is unchanged)", errno);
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

// The names of this tool's temporary files for `target_name`: the prefix, then
// six letters or digits.
std::string temporary_prefix(const std::string& target_name) {
    return "." + target_name + ".frustum-sync-";
}

bool is_temporary_name(std::string_view name, std::string_view prefix) {
    if (name.size() != prefix.size() + 6 || name.substr(0, prefix.size()) != prefix) return false;
    for (const char c : name.substr(prefix.size()))
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'))) return false;
    return true;
}

// Removes what a run that was killed while its temporary file had a name left
// in the folder. Each run holds an exclusive lock on its named temporary file
// for as long as it lives, so a name of this tool's pattern whose lock can be
// taken at once belongs to no live run. (Two runs saving in the same folder at
// the same moment are not guarded against: one could take the other's file in
// the instant between its creation and its lock, and that run then fails with
// the file unchanged.) Nothing here fails the save: what cannot be listed or
// removed stays.
void remove_leftovers(int folder, const std::string& target_name) {
    const std::string prefix = temporary_prefix(target_name);
    const int listing_fd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing_fd < 0) return;
    DIR* const listing = ::fdopendir(listing_fd);
    if (listing == nullptr) {
        ::close(listing_fd);
        return;
    }
    while (const struct dirent* entry = ::readdir(listing)) {
        if (!is_temporary_name(entry->d_name, prefix)) continue;
        const Descriptor leftover(
            ::openat(folder, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat opened {};
        struct stat named {};
        if (leftover.get() < 0 || ::fstat(leftover.get(), &opened) != 0 || !S_ISREG(opened.st_mode))
            continue;
        if (::flock(leftover.get(), LOCK_EX | LOCK_NB) != 0) continue; // a live run's
        // Still the same file under that name, now that it is locked.
        if (::fstatat(folder, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) != 0 ||
            named.st_ino != opened.st_ino || named.st_dev != opened.st_dev)
            continue;
        ::unlinkat(folder, entry->d_name, 0);
    }
    ::closedir(listing);
}

// A temporary file in the target's folder. Where the file system allows it,
// the file has no name (O_TMPFILE): a run that ends at any point before
// name_for_replacing leaves nothing behind. Elsewhere it has a hidden name from
// the start. From the moment it has a name until it has taken the old file's
// place or been removed, `held` holds off the signals that could end the run
// (declared before this object, it goes away after it), and the file is under
// an exclusive lock, so that a later run can tell a leftover of a killed run
// from a live run's file.
class TemporaryFile {
public:
    // Creates the file; on failure `fd()` is negative and `error()` says why.
    TemporaryFile(int folder, const std::string& target_name, HeldSignals& held)
        : folder_(folder), prefix_(temporary_prefix(target_name)), held_(held) {
        name_.reserve(prefix_.size() + 16);
#ifdef O_TMPFILE
        // Naming the file later goes through /proc; without it, use a name now.
        if (::access("/proc/self/fd", X_OK) == 0) {
            fd_.reset(::openat(folder_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
            if (fd_.get() >= 0) {
                lock();
                return;
            }
            error_ = errno;
            // Only a file system that cannot make unnamed files gets a named one;
            // any other reason (no space, no handle, no permission) stands.
            if (error_ != EOPNOTSUPP && error_ != EISDIR && error_ != EINVAL) return;
        }
#endif
        held_.hold();
        for (int attempt = 0; attempt < 100; ++attempt) {
            next_name();
            fd_.reset(
                ::openat(folder_, name_.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600));
            if (fd_.get() >= 0) {
                named_ = true;
                lock();
                return;
            }
            error_ = errno;
            if (error_ != EEXIST) return;
        }
    }

    ~TemporaryFile() {
        discard();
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
        held_.hold();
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

    // Closes the file, keeping its lock; returns what close() returned, so that
    // a delayed write error (a network file system) shows before the file
    // takes the old one's place.
    int close() {
        return fd_.close();
    }

    // Removes the file now, named or not.
    void discard() {
        fd_.reset(-1);
        if (named_) ::unlinkat(folder_, name_.c_str(), 0);
        named_ = false;
        lock_.reset(-1);
    }

private:
    // The lock lives on a second descriptor of the same open file, so that
    // closing the first one (to see its errors) keeps it.
    void lock() {
        lock_.reset(::fcntl(fd_.get(), F_DUPFD_CLOEXEC, 0));
        // A new file that no one else has open: the lock is free. Without it
        // (no handle left, a file system without locks) a later run sees the
        // file as a leftover only after this run has ended.
        if (lock_.get() >= 0) ::flock(lock_.get(), LOCK_EX | LOCK_NB);
    }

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
    HeldSignals& held_;
    std::string name_;
    Descriptor fd_;
    Descriptor lock_;
    int error_ = 0;
    bool named_ = false;
    unsigned long long counter_ = 0;
};

// Whether `size` bytes exceed what this process may write to one file (its
// file-size limit, ulimit -f).
bool beyond_size_limit(std::uint64_t size) {
    struct rlimit limit {};
    return ::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
           size > static_cast<std::uint64_t>(limit.rlim_cur);
}

// The first step of an in-place rewrite, and the check's as well: a rewrite
// that the file-size limit would cut fails before the first byte.
void refuse_beyond_size_limit_in_place(const std::string& path, std::uint64_t size) {
    if (beyond_size_limit(size))
        throw Failure(path + ": cannot rewrite the file in place: the new content (" +
                      std::to_string(size) +
                      " bytes) is larger than this process may write to "
                      "a file (ulimit -f); the file is unchanged");
}

// The rules that predict the steps the check cannot try without writing.

// Making the temporary file: the folder must let this user add a file. The
// same refusals as the save's: lack of permission sends the save in place,
// anything else (a read-only file system) fails it.
bool folder_takes_new_file(const std::string& path, int folder) {
    if (::faccessat(folder, ".", W_OK | X_OK, AT_EACCESS) == 0) return true;
    const int error = errno;
    if (error == EACCES || error == EPERM) return false;
    fail(path, "cannot make a temporary file beside it (the file is unchanged)", error);
}

// Putting the temporary file in the file's place. A file that is the root of a
// mount (a bind-mounted file) cannot be renamed over: EBUSY fails the save. A
// sticky folder lets only the file's owner, the folder's owner and a
// privileged user replace the file: the save then rewrites in place.
bool folder_lets_file_be_replaced(const std::string& path, int folder, const std::string& name,
                                  const struct stat& status) {
#if defined(STATX_ATTR_MOUNT_ROOT)
    struct statx extended {};
    if (::statx(folder, name.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS, &extended) == 0 &&
        (extended.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0 &&
        (extended.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0)
        fail(path, "cannot replace the file (it is unchanged)", EBUSY);
#endif
    struct stat folder_status {};
    if (::fstat(folder, &folder_status) != 0 || (folder_status.st_mode & S_ISVTX) == 0) return true;
    const uid_t user = ::geteuid();
    return user == 0 || user == status.st_uid || user == folder_status.st_uid;
}

// The folder refuses a new file, but the file itself is writable: rewrite it
// in place. This is the only reason for taking this path, and it keeps the
// promise as far as the platform lets it: the new size is known, checked
// against the process's file-size limit and its room reserved before the first
// byte is overwritten, the writing allocates nothing, and signals that could
// end the run wait until the file is whole again.
void rewrite_in_place(const std::string& path, int fd, const struct stat& status,
                      const FileContent& content) {
    const std::uint64_t size = content.size();
    refuse_beyond_size_limit_in_place(path, size);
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
    HeldSignals held;
    held.hold();
    if (::lseek(fd, 0, SEEK_SET) != 0) fail(path, "cannot write the file", errno);
    const char* what = "cannot write the file, which was being rewritten in place and is now "
                       "incomplete";
    DescriptorSink sink(fd, path, what);
    content.write(sink);
    if (::ftruncate(fd, static_cast<off_t>(size)) != 0) fail(path, what, errno);
    if (::fsync(fd) != 0) fail(path, what, errno);
}

} // namespace

// The save's steps, in order. With `forecast`, the check: the same steps and
// calls up to the first one that would change the disk, and the rules beside
// the steps that follow; `content` is then only asked for its size.
void save_steps(const std::string& path, const FileContent& content, SaveForecast* forecast) {
    const std::string target = resolve_links(path);
    const std::string folder_path = folder_of(target);
    const std::string name = name_of(target);
    Descriptor folder(::open(folder_path.c_str(), kFolderOnly | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() < 0) fail(path, "cannot open the file for writing", errno);

    // Opening for writing first: a read-only or append-only file, or anything
    // but a regular file, fails here before anything is written anywhere.
    // Non-blocking, so that a FIFO does not wait for a reader. The check opens
    // an existing file the same way without creating it, which writes nothing.
    const int create = forecast != nullptr ? 0 : O_CREAT;
    Descriptor existing(::openat(folder.get(), name.c_str(),
                                 O_WRONLY | create | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666));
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

    if (forecast != nullptr) {
        forecast->names = static_cast<std::uint64_t>(status.st_nlink);
        const std::uint64_t size = content.size();
        const char* writable = "the view-group file can be written";
        if (!folder_takes_new_file(path, folder.get())) {
            refuse_beyond_size_limit_in_place(path, size);
            *forecast = {true, std::string(writable) + ", but its folder does not take a new file",
                         forecast->names};
            return;
        }
        if (beyond_size_limit(size)) fail(path, "cannot write the file (it is unchanged)", EFBIG);
        if (!folder_lets_file_be_replaced(path, folder.get(), name, status)) {
            refuse_beyond_size_limit_in_place(path, size);
            *forecast = {true,
                         std::string(writable) +
                             ", but its folder is sticky and lets only the file's owner replace it",
                         forecast->names};
            return;
        }
        *forecast = {false, std::string(writable) + " and its folder takes a new file",
                     forecast->names};
        return;
    }

    remove_leftovers(folder.get(), name);

    // Declared before the temporary file, so that signals stay held until that
    // file has taken the old one's place or been removed.
    HeldSignals held;
    TemporaryFile temporary(folder.get(), name, held);
    if (temporary.fd() < 0) {
        const int error = temporary.error();
        // A folder that takes no new file for lack of permission.
        if (error == EACCES || error == EPERM) {
            temporary.discard();
            rewrite_in_place(path, existing.get(), status, content);
            // The content is complete and fsync confirmed it is on disk: an
            // error that close() reports now concerns nothing the file still
            // lacks, so it fails nothing.
            existing.close();
            return;
        }
        fail(path, "cannot make a temporary file beside it (the file is unchanged)", error);
    }

    DescriptorSink sink(temporary.fd(), path, "cannot write the file (it is unchanged)");
    content.write(sink);
    keep_owner_and_access(path, existing.get(), temporary.fd(), status);
    if (::fsync(temporary.fd()) != 0) fail(path, "cannot write the file (it is unchanged)", errno);

    const char* temporary_name = temporary.name_for_replacing();
    if (temporary_name == nullptr)
        fail(path, "cannot name the temporary file (the file is unchanged)", errno);
    if (temporary.close() != 0) fail(path, "cannot write the file (it is unchanged)", errno);
    if (::renameat(folder.get(), temporary_name, folder.get(), name.c_str()) != 0) {
        const int error = errno;
        // A sticky folder (such as /tmp) takes new files from everyone but lets
        // only a file's owner replace it: a refusal for lack of permission, as
        // when the folder takes no new file at all.
        if (error == EPERM || error == EACCES) {
            temporary.discard();
            rewrite_in_place(path, existing.get(), status, content);
            existing.close(); // see above: a failing close() after fsync fails nothing
            return;
        }
        fail(path, "cannot replace the file (it is unchanged)", error);
    }
    temporary.placed();
    existing.close();

    // Make the rename itself durable; a folder that cannot be synced is no failure.
    Descriptor synced(::open(folder_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (synced.get() >= 0) ::fsync(synced.get());
}

} // namespace frustum_sync::viewgroups
