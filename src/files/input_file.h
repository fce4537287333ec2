// Reading files and listing folders through the platform.
//
// InputFile opens a file to read its raw bytes. Only a regular file is opened:
// a folder, a FIFO, a device or a socket fails at once with a diagnostic that
// says what it is, and opening never waits (a FIFO without a writer does not
// hold the run). The file is closed when the InputFile goes away, on every
// path. Reads are plain: `read` fills as much of the buffer as the file still
// holds.
//
// for_each_name lists one folder (every kind of entry, hidden ones included,
// not the folder itself or its parent, not recursive) and gives each name to a
// function; count_names_ending_with counts through it the names that end with
// an ASCII suffix, letter case included.
//
// Every failure throws Failure naming the path and giving the system's reason
// in the words of describe_system_error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "files/byte_source.h"

namespace frustum_sync::files {

class InputFile final : public ByteSource {
public:
    // With Links::refuse, a symbolic link (on Windows any reparse point) at
    // `path` is not followed: it fails like any other entry that is not a
    // regular file.
    enum class Links { follow, refuse };
    explicit InputFile(const std::string& path, Links links = Links::follow);
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // Reads up to `size` bytes into `buffer`; fewer only at the end of the file,
    // 0 once it is reached.
    std::size_t read(char* buffer, std::size_t size) override;

    // The file's size when it was opened.
    std::uint64_t size_at_opening() const { return size_; }

private:
    std::string path_;
    std::intptr_t handle_;
    std::uint64_t size_ = 0;
};

// Gives `each` every name in `folder`, in the order the system lists them, as
// UTF-8 (on Windows an unpaired surrogate in a name becomes U+FFFD). A failure
// reads "cannot list " + `description` + ": " + the reason, so the description
// names the folder ("the data folder C:\\rig\\data\\").
void for_each_name(const std::string& folder, std::string_view description,
                   const std::function<void(std::string_view name)>& each);

inline std::size_t count_names_ending_with(const std::string& folder, std::string_view suffix,
                                           std::string_view description) {
    std::size_t count = 0;
    for_each_name(folder, description, [&](std::string_view name) {
        if (name.ends_with(suffix)) ++count;
    });
    return count;
}

// The error code of the last failed system call (errno, or GetLastError on
// Windows), in words for the diagnostic.
std::string describe_last_system_error();

} // namespace frustum_sync::files
