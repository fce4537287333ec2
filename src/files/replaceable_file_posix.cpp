// The file whose content the save replaces: found through its symbolic links,
// opened for writing, asked what replacing it would meet, and rewritten in
// place when it must be.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "files/save_pieces_posix.h"

namespace frustum_sync::files {
namespace {

// A descriptor that only names a folder, for the *at calls.
#ifdef O_PATH
constexpr int kFolderOnly = O_PATH;
#else
constexpr int kFolderOnly = O_RDONLY;
#endif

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

// The file that really gets the content, into `found`: the end of a chain of
// symbolic links, each read and taken relative to its own folder, so that no
// path length limit applies to the working folder. A path where nothing is
// yet is the file to create. If the chain cannot be followed, nothing is
// touched.
StepError resolve_links(const std::string& path, std::string& found) {
    constexpr int kMaxLinks = 40;
    found = path;
    for (int links = 0;; ++links) {
        struct stat status {};
        if (::lstat(found.c_str(), &status) != 0) {
            if (errno == ENOENT) return {};
            return system_error(errno, StepError::Part::finding_the_file);
        }
        if (!S_ISLNK(status.st_mode)) return {};
        if (links == kMaxLinks) return system_error(ELOOP, StepError::Part::following_a_link);
        std::string target(static_cast<std::size_t>(status.st_size) + 1, '\0');
        for (;;) {
            const ssize_t length = ::readlink(found.c_str(), target.data(), target.size());
            if (length < 0) return system_error(errno, StepError::Part::following_a_link);
            if (static_cast<std::size_t>(length) < target.size()) {
                target.resize(static_cast<std::size_t>(length));
                break;
            }
            target.resize(target.size() * 2); // the link grew meanwhile
        }
        if (target.empty()) return system_error(ENOENT, StepError::Part::following_a_link);
        found = target[0] == '/' ? target : folder_of(found) + "/" + target;
    }
}

// Whether the user who runs the save is in `group`, as the file's group or one
// of the others; not when the system cannot tell.
bool user_is_in_group(gid_t group) {
    if (::getegid() == group) return true;
    const int count = ::getgroups(0, nullptr);
    if (count <= 0) return false;
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    const int listed = ::getgroups(count, groups.data());
    return listed > 0 &&
           std::find(groups.begin(), groups.begin() + listed, group) != groups.begin() + listed;
}

} // namespace

void Descriptor::reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
}

int Descriptor::close() {
    const int result = ::close(fd_);
    fd_ = -1;
    return result;
}

StepError system_error(int error, StepError::Part part) {
    StepError::Kind kind = StepError::Kind::other;
    if (error == EACCES || error == EPERM) kind = StepError::Kind::permission;
    if (error == EOPNOTSUPP || error == ENOSYS) kind = StepError::Kind::unsupported;
    return {kind, part, std::strerror(error), {}};
}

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

StepError file_size_limit_refusal(std::uint64_t size) {
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        size > static_cast<std::uint64_t>(limit.rlim_cur))
        return system_error(EFBIG);
    return {};
}

ReplaceableFile::ReplaceableFile() : platform_(std::make_unique<Platform>()) {}
ReplaceableFile::~ReplaceableFile() = default;

StepError ReplaceableFile::open(const std::string& path, Opening opening) {
    Platform& p = *platform_;
    std::string target;
    if (StepError error = resolve_links(path, target)) return error;
    p.folder_path = folder_of(target);
    p.name = name_of(target);
    p.folder.reset(::open(p.folder_path.c_str(), kFolderOnly | O_DIRECTORY | O_CLOEXEC));
    if (p.folder.get() < 0) return system_error(errno);
    // Non-blocking, so that a FIFO does not wait for a reader. A read-only or
    // append-only file, or one on a read-only file system, is refused here
    // for lack of permission.
    const int create = opening == Opening::create_if_missing ? O_CREAT : 0;
    p.file.reset(::openat(p.folder.get(), p.name.c_str(),
                          O_WRONLY | create | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666));
    if (p.file.get() < 0) {
        const int error = errno;
        StepError refused = system_error(error);
        if (error == EROFS) refused.kind = StepError::Kind::permission;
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
    return {StepError::Kind::permission, StepError::Part::sticky_folder, {}, {}};
}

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

} // namespace frustum_sync::files
