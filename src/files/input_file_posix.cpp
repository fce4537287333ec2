/*
 * Opens regular files for reading and walks folders with the POSIX calls, turning failed calls
 * into exceptions. The InputFile constructor opens first and checks the type on the open
 * descriptor, so what was checked is what read() then reads. Listing keeps its folder stream in a
 * small owner while the caller's function runs. Both report through errno, which has to be read
 * before another call changes it.
 */
#include "files/input_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "common/failure.h"

namespace frustum_sync::files {
namespace {

// What kind of entry `mode` stands for, when it is not a regular file.
const char* kind_of(mode_t mode) {
    if (S_ISDIR(mode)) return "it is a folder";
    if (S_ISFIFO(mode)) return "it is a named pipe (FIFO), not a regular file";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "it is a device, not a regular file";
    if (S_ISSOCK(mode)) return "it is a socket, not a regular file";
    return "it is not a regular file";
}

// Closes the stream on every way out of a listing, including an exception thrown by the caller's
// function. Copying is off because two owners would close it twice.
class Folder {
public:
    explicit Folder(DIR* dir) : dir_(dir) {}
    ~Folder() {
        if (dir_ != nullptr) ::closedir(dir_);
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    DIR* get() const { return dir_; }

private:
    DIR* dir_;
};

} // namespace

std::string describe_last_system_error() {
    return std::strerror(errno);
}

InputFile::InputFile(const std::string& path, Links links) : path_(path) {
    // Non-blocking, so that opening a FIFO does not wait for a writer; what was
    // opened is checked before a byte is read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC |
                                            (links == Links::refuse ? O_NOFOLLOW : 0));
    if (fd < 0) {
        // O_NOFOLLOW says ELOOP for a link where it stands.
        if (links == Links::refuse && errno == ELOOP)
            throw Failure(path + ": cannot open the file for reading: it is a symbolic link, "
                                 "not a regular file");
        throw Failure(path + ": cannot open the file for reading: " + describe_last_system_error());
    }
    handle_ = fd;
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        // The reason is taken before close(), which may change errno. The close is by hand because
        // a constructor that throws never runs its destructor.
        const std::string reason = describe_last_system_error();
        ::close(fd);
        throw Failure(path + ": cannot open the file for reading: " + reason);
    }
    if (!S_ISREG(status.st_mode)) {
        ::close(fd);
        throw Failure(path + ": cannot open the file for reading: " + kind_of(status.st_mode));
    }
    size_ = static_cast<std::uint64_t>(status.st_size);
}

InputFile::~InputFile() {
    ::close(static_cast<int>(handle_));
}

// One ::read may return less than asked, so it repeats until the buffer is full or the end is
// reached. With 4 bytes left and a size of 10, the rounds get 4 and then 0, and 4 is returned.
std::size_t InputFile::read(char* buffer, std::size_t size) {
    std::size_t total = 0;
    while (total < size) {
        const ssize_t got = ::read(static_cast<int>(handle_), buffer + total, size - total);
        if (got < 0) {
            if (errno == EINTR) continue;
            throw Failure(path_ + ": cannot read the file: " + describe_last_system_error());
        }
        if (got == 0) break;
        total += static_cast<std::size_t>(got);
    }
    return total;
}

void for_each_name(const std::string& folder, std::string_view description,
                   const std::function<void(std::string_view name)>& each) {
    auto fail = [&] {
        // opendir and readdir allocate: running out of memory there is
        // reported as everywhere else.
        if (errno == ENOMEM) throw std::bad_alloc();
        throw Failure("cannot list " + std::string(description) + ": " +
                      describe_last_system_error());
    };
    Folder dir(::opendir(folder.c_str()));
    if (dir.get() == nullptr) fail();
    for (;;) {
        // readdir returns null both at the end and on failure, and only errno tells them apart. It
        // is cleared every round since `each` may have left a value there.
        errno = 0;
        const struct dirent* entry = ::readdir(dir.get());
        if (entry == nullptr) {
            if (errno != 0) fail();
            return;
        }
        const std::string_view name(entry->d_name);
        if (name == "." || name == "..") continue;
        // The name points into the stream's own entry, which the next readdir may overwrite, so
        // `each` must copy what it keeps.
        each(name);
    }
}

} // namespace frustum_sync::files
