#include "viewgroups/file_replace.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/failure.h"

namespace frustum_sync::viewgroups {
namespace {

[[noreturn]] void fail(const std::string& path, const std::string& what, int error) {
    throw Failure(path + ": " + what + ": " + std::strerror(error));
}

// Closes a descriptor and, unless released, removes the temporary file it names.
class TemporaryFile {
public:
    TemporaryFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile() {
        if (fd_ >= 0) ::close(fd_);
        if (!path_.empty()) ::unlink(path_.c_str());
    }
    int fd() const { return fd_; }
    const std::string& path() const { return path_; }
    int close() {
        const int result = ::close(fd_);
        fd_ = -1;
        return result;
    }
    void release() { path_.clear(); }

private:
    int fd_;
    std::string path_;
};

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    int close() {
        const int result = ::close(fd_);
        fd_ = -1;
        return result;
    }

private:
    int fd_;
};

bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const std::size_t chunk = bytes.size() < (1u << 30) ? bytes.size() : (1u << 30);
        const ssize_t written = ::write(fd, bytes.data(), chunk);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// The file that really gets the content: the end of a chain of symbolic links.
std::string resolve_links(const std::string& path) {
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) != nullptr) return resolved;
    return path; // missing: the file is created at the path itself
}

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

// Writes every piece of `content` to `fd`; a failed write fails the whole.
void write_content(const std::string& path, int fd, const ContentWriter& content) {
    content([&](std::string_view piece) {
        if (!write_all(fd, piece)) fail(path, "cannot write the file", errno);
    });
}

void rewrite_in_place(const std::string& path, int fd, const ContentWriter& content) {
    if (::ftruncate(fd, 0) != 0) fail(path, "cannot write the file", errno);
    write_content(path, fd, content);
    if (::fsync(fd) != 0) fail(path, "cannot write the file", errno);
}

} // namespace

void replace_file_content(const std::string& path, std::string_view bytes) {
    replace_file_content(path, [bytes](const ContentPieceWriter& write) { write(bytes); });
}

void replace_file_content(const std::string& path, const ContentWriter& content) {
    // A file-size limit must end in a write error and a clean diagnostic, not
    // in a signal that would leave the temporary file behind.
    ::signal(SIGXFSZ, SIG_IGN);

    const std::string target = resolve_links(path);
    // Opening for writing first: a read-only or locked file fails here, before
    // anything is written anywhere.
    Descriptor existing(::open(target.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666));
    if (existing.get() < 0) fail(path, "cannot open the file for writing", errno);
    struct stat status {};
    if (::fstat(existing.get(), &status) != 0)
        fail(path, "cannot open the file for writing", errno);

    std::string pattern = folder_of(target) + "/." + name_of(target) + ".frustum-sync-XXXXXX";
    const int temporary_fd = ::mkstemp(pattern.data());
    if (temporary_fd < 0) {
        // No room for a temporary file in this folder: rewrite the file itself.
        rewrite_in_place(path, existing.get(), content);
        if (existing.close() != 0) fail(path, "cannot write the file", errno);
        return;
    }
    TemporaryFile temporary(temporary_fd, pattern);
    write_content(path, temporary.fd(), content);
    // Keep the owner where allowed, and the permission bits.
    if (::fchown(temporary.fd(), status.st_uid, status.st_gid) != 0) {
        // Not permitted for an ordinary user on someone else's file; the file
        // then belongs to the user who ran the tool, as a new file would.
    }
    if (::fchmod(temporary.fd(), status.st_mode & 07777) != 0)
        fail(path, "cannot write the file", errno);
    if (::fsync(temporary.fd()) != 0) fail(path, "cannot write the file", errno);
    if (temporary.close() != 0) fail(path, "cannot write the file", errno);
    if (::rename(temporary.path().c_str(), target.c_str()) != 0)
        fail(path, "cannot replace the file", errno);
    temporary.release();

    // Make the rename itself durable; a folder that cannot be synced is no failure.
    Descriptor folder(::open(folder_of(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() >= 0) ::fsync(folder.get());
}

} // namespace frustum_sync::viewgroups
