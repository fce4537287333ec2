// What the POSIX pieces of the save share: a descriptor that closes itself,
// the system's errors as step results, and what the two files hold.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <string_view>

#include "files/replaceable_file.h"

namespace frustum_sync::files {

class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() { reset(-1); }
    int get() const { return fd_; }
    void reset(int fd);
    // Closes the descriptor now; close()'s result.
    int close();

private:
    int fd_;
};

// A refusal for lack of permission (EACCES, EPERM), an operation that the
// system or file system does not have, or any other failure, with the
// system's reason.
StepError system_error(int error, StepError::Part part = StepError::Part::step);

// Writes all of `piece` at the descriptor's offset. Allocates nothing unless a
// write fails.
StepError write_all(int fd, std::string_view piece);

struct ReplaceableFile::Platform {
    std::string folder_path;
    std::string name;
    Descriptor folder;
    Descriptor file;
    struct stat status {};
};

// The file is named later through /proc where it is made without a name
// (O_TMPFILE); the lock lives on a second descriptor of the same open file,
// so that closing the first one (to see its errors) keeps it.
struct TemporaryFile::Platform {
    Platform(int folder_fd, const std::string& target_name);

    // A new file that no one else has open: the lock is free. Without it (no
    // handle left, a file system without locks) a later run sees the file as
    // a leftover only after this run has ended.
    void lock_it();
    // The next name to try (temporary_names_posix.cpp).
    void next_name();
    void discard();

    int folder;
    std::string prefix;
    std::string name;
    Descriptor fd;
    Descriptor lock;
    bool named = false;
    unsigned long long counter = 0;
};

// The start of the names of this tool's temporary files beside `target_name`
// (temporary_names_posix.cpp).
std::string temporary_prefix(const std::string& target_name);

} // namespace frustum_sync::files
