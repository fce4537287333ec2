#include "files/replaceable_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "common/failure.h"

namespace frustum_sync::files {
namespace {

// A descriptor that only names a folder, for the *at calls.
#ifdef O_PATH
constexpr int kFolderOnly = O_PATH;
#else
constexpr int kFolderOnly = O_RDONLY;
#endif

// A refusal for lack of permission, or any other failure, with the system's
// reason.
StepError system_error(int error) {
    return {error == EACCES || error == EPERM ? StepError::Kind::permission
                                              : StepError::Kind::other,
            std::strerror(error)};
}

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

// Writes all of `piece` at the descriptor's offset. Allocates nothing unless a
// write fails.
StepError write_all(int fd, std::string_view piece) {
    while (!piece.empty()) {
        const std::size_t chunk = piece.size() < (1u << 30) ? piece.size() : (1u << 30);
        const ssize_t written = ::write(fd, piece.data(), chunk);
        if (written < 0) {
            if (errno == EINTR) continue;
            return system_error(errno);
        }
        piece.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

// The signals held while a HeldInterruptions holds: every signal that can be
// held, except those that report a fault of the program itself (SIGSEGV,
// SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGABRT). A signal that arrives
// meanwhile (Ctrl+C, Ctrl+\\, a service manager's SIGTERM, a closed terminal's
// SIGHUP, SIGUSR1 of a program that was not asked to handle it) is delivered
// afterwards and then ends the run as it would have, only after the step it
// would have cut short. SIGKILL and SIGSTOP cannot be held. No handler is
// installed. The mask before holding, for one save at a time.
sigset_t mask_before_holding;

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

// The names of this tool's temporary files for `target_name`: the prefix,
// eight letters or digits of the save's own, then ".tmp". A name that a person
// would not type, so that the leftover sweep takes nothing of theirs.
constexpr std::size_t kTemporaryLetters = 8;
constexpr std::string_view kTemporarySuffix = ".tmp";

std::string temporary_prefix(const std::string& target_name) {
    return "." + target_name + ".frustum-sync-";
}

bool is_temporary_name(std::string_view name, std::string_view prefix) {
    if (name.size() != prefix.size() + kTemporaryLetters + kTemporarySuffix.size() ||
        name.substr(0, prefix.size()) != prefix || !name.ends_with(kTemporarySuffix))
        return false;
    for (const char c : name.substr(prefix.size(), kTemporaryLetters))
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'))) return false;
    return true;
}

// Whether the user who runs the save is in `group`, as the file's group or one
// of the others; not when the system cannot tell.
bool user_is_in_group(gid_t group) {
    if (::getegid() == group) return true;
    const int count = ::getgroups(0, nullptr);
    if (count <= 0) return false;
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    const int listed = ::getgroups(count, groups.data());
    return listed > 0 && std::find(groups.begin(), groups.begin() + listed, group) !=
                             groups.begin() + listed;
}

} // namespace

HeldInterruptions::~HeldInterruptions() {
    if (holding_) ::sigprocmask(SIG_SETMASK, &mask_before_holding, nullptr);
}

void HeldInterruptions::hold() {
    if (holding_) return;
    sigset_t held;
    sigfillset(&held);
    for (const int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGABRT})
        sigdelset(&held, fault);
    ::sigprocmask(SIG_BLOCK, &held, &mask_before_holding);
    holding_ = true;
}

StepError file_size_limit_refusal(std::uint64_t size) {
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        size > static_cast<std::uint64_t>(limit.rlim_cur))
        return system_error(EFBIG);
    return {};
}

// ---- The file whose content is replaced ---------------------------------------

struct ReplaceableFile::Platform {
    std::string path; // as the save was given it, for the diagnostics
    std::string folder_path;
    std::string name;
    Descriptor folder;
    Descriptor file;
    struct stat status {};
};

ReplaceableFile::ReplaceableFile() : platform_(std::make_unique<Platform>()) {}
ReplaceableFile::~ReplaceableFile() = default;

StepError ReplaceableFile::open(const std::string& path, Opening opening) {
    Platform& p = *platform_;
    p.path = path;
    const std::string target = resolve_links(path);
    p.folder_path = folder_of(target);
    p.name = name_of(target);
    p.folder.reset(::open(p.folder_path.c_str(), kFolderOnly | O_DIRECTORY | O_CLOEXEC));
    if (p.folder.get() < 0) return system_error(errno);
    // Non-blocking, so that a FIFO does not wait for a reader. A read-only or
    // append-only file fails here.
    const int create = opening == Opening::create_if_missing ? O_CREAT : 0;
    p.file.reset(::openat(p.folder.get(), p.name.c_str(),
                          O_WRONLY | create | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666));
    if (p.file.get() < 0) {
        const int error = errno;
        StepError refused = system_error(error);
        if (error == EACCES || error == EPERM || error == EROFS)
            refused.reason += "; the file must be writable for the user who runs frustum-sync";
        return refused;
    }
    if (::fstat(p.file.get(), &p.status) != 0) return system_error(errno);
    return {};
}

const char* ReplaceableFile::not_a_regular_file() const {
    return S_ISREG(platform_->status.st_mode) ? nullptr : "it is not a regular file";
}

bool ReplaceableFile::read_only() const {
    return false;
}

std::uint64_t ReplaceableFile::names() const {
    return static_cast<std::uint64_t>(platform_->status.st_nlink);
}

bool ReplaceableFile::owner_or_group_is_not_the_users() const {
    // Root may give a file to anyone; only trying tells whether the system
    // lets it.
    const uid_t user = ::geteuid();
    if (user == 0) return false;
    return platform_->status.st_uid != user || !user_is_in_group(platform_->status.st_gid);
}

void ReplaceableFile::prepare_replacement() {}

StepError ReplaceableFile::forecast_new_file() const {
    // The folder must let this user add a file.
    if (::faccessat(platform_->folder.get(), ".", W_OK | X_OK, AT_EACCESS) == 0) return {};
    return system_error(errno);
}

StepError ReplaceableFile::forecast_replacement() const {
    const Platform& p = *platform_;
    // A file that is the root of a mount (a bind-mounted file) cannot be
    // renamed over.
#if defined(STATX_ATTR_MOUNT_ROOT)
    struct statx extended {};
    if (::statx(p.folder.get(), p.name.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS,
                &extended) == 0 &&
        (extended.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0 &&
        (extended.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0)
        return system_error(EBUSY);
#endif
    // A sticky folder lets only the file's owner, the folder's owner and a
    // privileged user replace the file.
    struct stat folder_status {};
    if (::fstat(p.folder.get(), &folder_status) != 0 || (folder_status.st_mode & S_ISVTX) == 0)
        return {};
    const uid_t user = ::geteuid();
    if (user == 0 || user == p.status.st_uid || user == folder_status.st_uid) return {};
    return {StepError::Kind::permission, "its folder is sticky and lets only the file's owner "
                                         "replace it"};
}

StepError ReplaceableFile::known_replacement_refusal() const {
    return {};
}

void ReplaceableFile::let_go_before_replacing() {}

StepError ReplaceableFile::reserve(std::uint64_t size) {
    if (size == 0) return {};
    const Platform& p = *platform_;
    const std::uint64_t allocated = static_cast<std::uint64_t>(p.status.st_blocks) * 512u;
#ifdef __linux__
    // Reserve the room without changing the file's length: a failure later
    // leaves no zeros behind.
    if (::fallocate(p.file.get(), FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)) != 0) {
        const int error = errno;
        // A file system that cannot reserve still has room for what the file
        // already holds.
        if ((error != EOPNOTSUPP && error != ENOSYS) || size > allocated)
            return system_error(error);
    }
#else
    if (size > allocated) return system_error(EOPNOTSUPP);
#endif
    return {};
}

StepError ReplaceableFile::rewind() {
    if (::lseek(platform_->file.get(), 0, SEEK_SET) != 0) return system_error(errno);
    return {};
}

StepError ReplaceableFile::write(std::string_view piece) {
    return write_all(platform_->file.get(), piece);
}

StepError ReplaceableFile::cut(std::uint64_t size) {
    if (::ftruncate(platform_->file.get(), static_cast<off_t>(size)) != 0)
        return system_error(errno);
    return {};
}

StepError ReplaceableFile::flush() {
    if (::fsync(platform_->file.get()) != 0) return system_error(errno);
    return {};
}

void ReplaceableFile::close() {
    platform_->file.close();
}

// ---- The temporary file --------------------------------------------------------

// The file is named later through /proc where it is made without a name
// (O_TMPFILE); the lock lives on a second descriptor of the same open file,
// so that closing the first one (to see its errors) keeps it.
struct TemporaryFile::Platform {
    Platform(int folder_fd, const std::string& target_name, HeldInterruptions& held_interruptions)
        : folder(folder_fd), prefix(temporary_prefix(target_name)), held(held_interruptions) {
        name.reserve(prefix.size() + 16);
    }

    // A new file that no one else has open: the lock is free. Without it (no
    // handle left, a file system without locks) a later run sees the file as
    // a leftover only after this run has ended.
    void lock_it() {
        lock.reset(::fcntl(fd.get(), F_DUPFD_CLOEXEC, 0));
        if (lock.get() >= 0) ::flock(lock.get(), LOCK_EX | LOCK_NB);
    }

    void next_name() {
        static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
        unsigned long long seed = static_cast<unsigned long long>(::getpid()) * 1000003u ^
                                  static_cast<unsigned long long>(std::time(nullptr)) ^
                                  (counter++ * 0x9E3779B97F4A7C15ull) ^
                                  reinterpret_cast<unsigned long long>(this);
        name = prefix;
        for (std::size_t i = 0; i < kTemporaryLetters; ++i) {
            name += digits[seed % 36];
            seed /= 36;
        }
        name += kTemporarySuffix;
    }

    void discard() {
        fd.reset(-1);
        if (named) ::unlinkat(folder, name.c_str(), 0);
        named = false;
        lock.reset(-1);
    }

    int folder;
    std::string prefix;
    HeldInterruptions& held;
    std::string name;
    Descriptor fd;
    Descriptor lock;
    bool named = false;
    unsigned long long counter = 0;
};

TemporaryFile::TemporaryFile() = default;

TemporaryFile::~TemporaryFile() {
    discard();
}

// A leftover is removed only when it is certainly a killed run's own: its
// name has exactly the form of this tool's temporary files, it is a regular
// file, it belongs to the user who runs the save, and no live run holds it.
// Each run holds an exclusive lock on its named temporary file for as long as
// it lives, so a file whose lock can be taken at once belongs to no live run. (Two runs saving in the same folder at the same
// moment are not guarded against: one could take the other's file in the
// instant between its creation and its lock, and that run then fails with the
// file unchanged.)
void TemporaryFile::remove_leftovers(const ReplaceableFile& target) {
    const int folder = target.platform_->folder.get();
    const std::string prefix = temporary_prefix(target.platform_->name);
    const uid_t user = ::geteuid();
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
        if (leftover.get() < 0 || ::fstat(leftover.get(), &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_uid != user)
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

StepError TemporaryFile::make(const ReplaceableFile& target, HeldInterruptions& held) {
    platform_ =
        std::make_unique<Platform>(target.platform_->folder.get(), target.platform_->name, held);
    Platform& p = *platform_;
#ifdef O_TMPFILE
    // Naming the file later goes through /proc; without it, use a name now.
    if (::access("/proc/self/fd", X_OK) == 0) {
        p.fd.reset(::openat(p.folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
        if (p.fd.get() >= 0) {
            p.lock_it();
            return {};
        }
        const int error = errno;
        // Only a file system that cannot make unnamed files gets a named one;
        // any other reason (no space, no handle, no permission) stands.
        if (error != EOPNOTSUPP && error != EISDIR && error != EINVAL) return system_error(error);
    }
#endif
    p.held.hold();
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
    return system_error(error);
}

StepError TemporaryFile::write(std::string_view piece) {
    return write_all(platform_->fd.get(), piece);
}

StepError TemporaryFile::take_owner_and_group_of(const ReplaceableFile& target) {
    const struct stat& status = target.platform_->status;
    if (::fchown(platform_->fd.get(), status.st_uid, status.st_gid) != 0)
        return system_error(errno);
    return {};
}

// The ACL and the other extended attributes first, and the permission bits
// last, setuid, setgid and sticky included (the owner and group came before:
// changing them clears the setuid and setgid bits).
StepError TemporaryFile::keep_access_of(const ReplaceableFile& target) {
    const int from = target.platform_->file.get();
    const int to = platform_->fd.get();
    const struct stat& status = target.platform_->status;
    keep_extended_attributes(target.platform_->path, from, to);
    if (::fchmod(to, status.st_mode & 07777) != 0) return system_error(errno);
    return {};
}

StepError TemporaryFile::flush() {
    if (::fsync(platform_->fd.get()) != 0) return system_error(errno);
    return {};
}

StepError TemporaryFile::name() {
    Platform& p = *platform_;
    if (p.named) return {};
    p.held.hold();
    const std::string proc_path = "/proc/self/fd/" + std::to_string(p.fd.get());
    for (int attempt = 0; attempt < 100; ++attempt) {
        p.next_name();
        if (::linkat(AT_FDCWD, proc_path.c_str(), p.folder, p.name.c_str(), AT_SYMLINK_FOLLOW) ==
            0) {
            p.named = true;
            return {};
        }
        if (errno != EEXIST) return system_error(errno);
    }
    return system_error(EEXIST);
}

StepError TemporaryFile::ready_for_replacing() {
    // The lock stays on its own descriptor.
    if (platform_->fd.close() != 0) return system_error(errno);
    return {};
}

StepError TemporaryFile::replace(const ReplaceableFile& target) {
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
