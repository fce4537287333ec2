// Files and folders for tests: byte-exact reading and writing, and folders of
// their own that go away with the test.
#pragma once

#include <filesystem>
#include <string>

namespace frustum_sync::testing {

// Byte-exact file helpers; write_file makes the folders on the way.
void write_file(const std::filesystem::path& path, const std::string& bytes);
std::string read_file(const std::filesystem::path& path);

// Removes a folder and everything in it, whatever permissions a test left.
void remove_folder(const std::filesystem::path& folder);

// A new, empty folder under the system's temporary folder, with a name of its own.
std::filesystem::path make_temporary_folder();

// A temporary folder removed, with everything in it, when the object goes away.
class TemporaryFolder {
public:
    TemporaryFolder() : path_(make_temporary_folder()) {}
    ~TemporaryFolder() { remove_folder(path_); }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

} // namespace frustum_sync::testing
